#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zevezazi::SmartTriageEngine {

// The one-time code of a message (login, verification or confirmation code) as digits only, or
// none. Looks at the subject and the first 3,000 characters of the body, and only when they hold
// a context word such as "verification code" or "doğrulama kodu"; numbers that read as years,
// prices, decimal amounts or "#" references are never taken.
std::optional<std::string> extractOTP(std::string_view subject, std::string_view body);

} // namespace zevezazi::SmartTriageEngine
