#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZeveZaziCore/Triage/SmartTriageBodyStarts.h"

namespace zevezazi::SmartTriageEngine {

// The one-time code of a message (login, verification or confirmation code) as digits only, or
// none. Looks at the subject and the first 3,000 characters of the body, and only when they hold
// a context word such as "verification code" or "doğrulama kodu"; numbers that read as years,
// prices, decimal amounts or "#" references are never taken.
std::optional<std::string> extractOTP(std::string_view subject, std::string_view body);
// The same with the body's start already measured.
std::optional<std::string> extractOTP(std::string_view subject, const BodyStarts& body);

namespace detail {

// False only where no pattern can find a valid code in `text`: the cheap first step of
// extractOTP, which then looks for a context word and runs the patterns.
bool mayHoldCode(std::string_view text);

// The code the patterns find in `text` (subject, line feed, body prefix), without either gate.
std::optional<std::string> findOTPByPatterns(std::string_view text);

} // namespace detail

} // namespace zevezazi::SmartTriageEngine
