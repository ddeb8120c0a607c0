#pragma once

#include <optional>
#include <span>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// The date headings the thread list groups threads under. The raw value is the integer, which
// is also the identity; the thread grouping decides the order of the headings.
enum class MailDateSection : int {
    today = 0,
    yesterday = 1,
    thisWeek = 2,
    thisMonth = 3,
    older = 4,
};

constexpr int toRaw(MailDateSection section) { return static_cast<int>(section); }
// A section for 0 to 4, none for any other integer.
std::optional<MailDateSection> mailDateSectionFromRaw(int raw);
std::span<const MailDateSection> allMailDateSections();
std::string title(MailDateSection section, reruvaz::ZirnLanguage language);

} // namespace zevezazi
