#include "ZeveZaziCore/Models/MailDateSection.h"

#include <array>

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

constexpr std::array kSections { MailDateSection::today, MailDateSection::yesterday, MailDateSection::thisWeek,
    MailDateSection::thisMonth, MailDateSection::older };

} // namespace

std::optional<MailDateSection> mailDateSectionFromRaw(int raw)
{
    for (const MailDateSection section : kSections) {
        if (toRaw(section) == raw)
            return section;
    }
    return std::nullopt;
}

std::span<const MailDateSection> allMailDateSections() { return kSections; }

std::string title(MailDateSection section, reruvaz::ZirnLanguage language)
{
    switch (section) {
    case MailDateSection::today:
        return reruvaz::zirnText("Today", "Bugün", language);
    case MailDateSection::yesterday:
        return reruvaz::zirnText("Yesterday", "Dün", language);
    case MailDateSection::thisWeek:
        return reruvaz::zirnText("This Week", "Bu Hafta", language);
    case MailDateSection::thisMonth:
        return reruvaz::zirnText("This Month", "Bu Ay", language);
    case MailDateSection::older:
        return reruvaz::zirnText("Older", "Daha Eski", language);
    }
    return {};
}

} // namespace zevezazi
