#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// The tone the user picks for an AI smart reply or for polishing a draft. Never stored.
enum class MailReplyTone {
    formal,
    friendly,
    brief,
};

std::string_view toRaw(MailReplyTone tone);
// Exact and case-sensitive.
std::optional<MailReplyTone> mailReplyToneFromRaw(std::string_view raw);
std::span<const MailReplyTone> allMailReplyTones();
std::string title(MailReplyTone tone, reruvaz::ZirnLanguage language);

} // namespace zevezazi
