#include "ZeveZaziCore/Models/MailAuthMethod.h"

#include <array>

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {
constexpr std::array kAllMethods { MailAuthMethod::password, MailAuthMethod::oauth2XOAUTH2 };
} // namespace

std::string_view toRaw(MailAuthMethod method)
{
    switch (method) {
    case MailAuthMethod::password:
        return "password";
    case MailAuthMethod::oauth2XOAUTH2:
        return "oauth2XOAUTH2";
    }
    return "password";
}

std::optional<MailAuthMethod> mailAuthMethodFromRaw(std::string_view raw)
{
    for (const auto method : kAllMethods) {
        if (toRaw(method) == raw)
            return method;
    }
    return std::nullopt;
}

std::span<const MailAuthMethod> allMailAuthMethods() { return kAllMethods; }

std::string title(MailAuthMethod method, reruvaz::ZirnLanguage language)
{
    switch (method) {
    case MailAuthMethod::password:
        return reruvaz::zirnText("Password / App Password", "Parola / Uygulama Şifresi", language);
    case MailAuthMethod::oauth2XOAUTH2:
        return reruvaz::zirnText("OAuth2 (XOAUTH2 Token)", "OAuth2 (XOAUTH2 Jetonu)", language);
    }
    return {};
}

} // namespace zevezazi
