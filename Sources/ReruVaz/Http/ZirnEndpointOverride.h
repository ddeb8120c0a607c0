#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Choosing a web service's address among overrides: an explicit argument, an environment variable,
// a user default. Each candidate is read afresh by the caller at every use.
namespace reruvaz::endpoint {

struct Candidate {
    std::string_view source; // for log lines: "the caller", "DAVOVAV_AI_MODELS_URL", …
    std::optional<std::string> value;
};

struct Choice {
    std::string url;
    std::string_view source;
};

enum class Slashes {
    keep,
    strip, // "/" removed from both ends after trimming (a base URL that paths are appended to)
};

// `text` without the "/" at either end ("//a/b/" → "a/b").
std::string strippingSlashes(std::string_view text);

// The value of an environment variable, when it is set.
std::optional<std::string> environmentValue(const char* name);

// Receives the warnings of firstSafeCandidate, for the application log.
using Warn = std::function<void(const std::string& message)>;

// The first candidate that is not blank once trimmed of white space and line breaks (and, with
// Slashes::strip, of "/"). A candidate that is a URL for anything but https, or http to a loopback
// host, is passed over: an override must not send the service's traffic in the clear. A text that
// is no URL at all is chosen and left to fail visibly as an invalid address. None when no
// candidate is left. With `warn`, each candidate passed over ("Ignored <what> <url> from
// <source>: …") and the candidate chosen ("<What> overridden by <source>: <url>") are reported.
std::optional<Choice> firstSafeCandidate(
    std::span<const Candidate> candidates, Slashes slashes, std::string_view what = {}, const Warn& warn = {});

} // namespace reruvaz::endpoint
