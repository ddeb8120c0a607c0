#pragma once

#include <string>
#include <string_view>

namespace reruvaz {

// Hides credentials in a log message before it reaches the system log or the log file:
// bearer credentials of 8 or more characters, OpenAI-compatible secret keys ("sk-…"),
// Google API keys ("AIza…"), named secrets (api key, token, secret, password) written as
// name=value, name: value, in single or double quotes or as JSON members, and SASL XOAUTH2 or
// PLAIN credentials in raw or base64 form. Names, blanks, separators and quotes stay; only
// the value becomes "[REDACTED]" (or "[REDACTED_KEY]" for a vendor key). Throws
// std::runtime_error when a pathological message exhausts the expression engine, so that such a
// message is never passed on half-checked.
std::string redactLogSecrets(std::string_view message);

} // namespace reruvaz
