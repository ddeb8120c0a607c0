#include "ZeveZaziCore/Models/MailReplyTone.h"

#include <array>

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {
constexpr std::array kAllTones { MailReplyTone::formal, MailReplyTone::friendly, MailReplyTone::brief };
} // namespace

std::string_view toRaw(MailReplyTone tone)
{
    switch (tone) {
    case MailReplyTone::formal:
        return "formal";
    case MailReplyTone::friendly:
        return "friendly";
    case MailReplyTone::brief:
        return "brief";
    }
    return "formal";
}

std::optional<MailReplyTone> mailReplyToneFromRaw(std::string_view raw)
{
    for (const auto tone : kAllTones) {
        if (toRaw(tone) == raw)
            return tone;
    }
    return std::nullopt;
}

std::span<const MailReplyTone> allMailReplyTones() { return kAllTones; }

std::string title(MailReplyTone tone, reruvaz::ZirnLanguage language)
{
    switch (tone) {
    case MailReplyTone::formal:
        return reruvaz::zirnText("Formal", "Resmi", language);
    case MailReplyTone::friendly:
        return reruvaz::zirnText("Friendly", "Samimi", language);
    case MailReplyTone::brief:
        return reruvaz::zirnText("Brief", "Kısa ve Net", language);
    }
    return {};
}

} // namespace zevezazi
