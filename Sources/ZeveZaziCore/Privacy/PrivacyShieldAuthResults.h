#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ZeveZaziCore/Models/MailAuthBadge.h"

// The SPF, DKIM and DMARC badge of a received message, read from its Authentication-Results
// header (RFC 8601).
namespace zevezazi::PrivacyShieldEngine {

// The badge from the Authentication-Results fields of one message, given as their values in the
// order they stand in the header block (the order received: the newest, topmost field first).
// Only the first is read: it is the one the receiving server added, while any below it may have
// been written by the sender to forge a "pass" (RFC 8601 section 5). So a message parser must
// hand over the fields one by one, never joined into one text.
MailAuthBadge parseAuthenticationResults(std::span<const std::string> headerValuesNewestFirst);

// The badge from one Authentication-Results field value. Results are read only where the field
// states them (a method name, "=" and a result word at the start of a result or beside another
// result), never from comments, quoted strings or property values such as smtp.mailfrom=, which
// carry text the sender chose. A failing result wins over a passing one for the same method:
// "pass", "bestguesspass" give pass; "fail", "softfail", "hardfail", "permerror", "temperror",
// "policy" give fail; other words change nothing. Missing or empty: none three times.
MailAuthBadge parseAuthenticationResults(std::optional<std::string_view> headerValue);

} // namespace zevezazi::PrivacyShieldEngine
