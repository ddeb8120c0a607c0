#include "ZeveZaziCore/Models/MailTLSMode.h"

#include <array>

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {
constexpr std::array kAllModes { MailTLSMode::implicitTLS, MailTLSMode::startTLS, MailTLSMode::plainLocal };
} // namespace

std::string_view toRaw(MailTLSMode mode)
{
    switch (mode) {
    case MailTLSMode::implicitTLS:
        return "implicitTLS";
    case MailTLSMode::startTLS:
        return "startTLS";
    case MailTLSMode::plainLocal:
        return "plainLocal";
    }
    return "implicitTLS";
}

std::optional<MailTLSMode> mailTLSModeFromRaw(std::string_view raw)
{
    for (const auto mode : kAllModes) {
        if (toRaw(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

std::span<const MailTLSMode> allMailTLSModes() { return kAllModes; }

std::string displayName(MailTLSMode mode, reruvaz::ZirnLanguage language)
{
    switch (mode) {
    case MailTLSMode::implicitTLS:
        return reruvaz::zirnText("SSL/TLS (Implicit)", "SSL/TLS (Doğrudan)", language);
    case MailTLSMode::startTLS:
        return "STARTTLS";
    case MailTLSMode::plainLocal:
        return reruvaz::zirnText("Local Plain (127.0.0.1)", "Yerel Düz (127.0.0.1)", language);
    }
    return {};
}

} // namespace zevezazi
