#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

struct MailPendingWriteBack;

// What a person is told when a mail server refuses a change for good, as one or two plain
// sentences in their language: which change, to how many of their messages, the server's reason
// in its own words, and that the list now shows what the server holds. "The mail server refused
// to move 3 messages to the Trash: Permission denied. The list shows what the server holds."
// `serverAnswer` is the refusal as the server sent it ("NO [NOPERM] Permission denied"): only
// its words are shown, cleaned of anything that is no plain text and cut at a length a person
// reads (reruvaz::text::asPlainLine); the whole answer belongs in the log.
std::string writeBackRefusalNotice(const MailPendingWriteBack& change, std::size_t messages,
    std::string_view serverAnswer, reruvaz::ZirnLanguage language);

// The sentence added to the notice when `more` changes of the same round were refused too, which
// only the log names.
std::string moreWriteBackRefusalsNotice(std::size_t more, reruvaz::ZirnLanguage language);

} // namespace zevezazi
