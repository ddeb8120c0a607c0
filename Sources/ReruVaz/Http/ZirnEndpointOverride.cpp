#include "ReruVaz/Http/ZirnEndpointOverride.h"

#include <cstdlib>

#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz::endpoint {

std::optional<std::string> environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string strippingSlashes(std::string_view text)
{
    const auto first = text.find_first_not_of('/');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of('/');
    return std::string(text.substr(first, last - first + 1));
}

std::optional<Choice> firstSafeCandidate(
    std::span<const Candidate> candidates, Slashes slashes, std::string_view what, const Warn& warn)
{
    for (const auto& candidate : candidates) {
        if (!candidate.value)
            continue;
        auto trimmed = text::trimWhitespaceAndNewlines(*candidate.value);
        if (trimmed.empty())
            continue;
        if (slashes == Slashes::strip)
            trimmed = strippingSlashes(trimmed);
        const auto origin = ZirnURLOrigin::parse(trimmed);
        if (origin && !origin->isSafeForSecrets()) {
            if (warn) {
                warn("Ignored " + std::string(what) + " " + trimmed + " from " + std::string(candidate.source)
                    + ": only https, or http to this machine, is used");
            }
            continue;
        }
        if (warn) {
            std::string label(what);
            if (!label.empty() && label.front() >= 'a' && label.front() <= 'z')
                label.front() = static_cast<char>(label.front() - 'a' + 'A');
            warn(label + " overridden by " + std::string(candidate.source) + ": " + trimmed);
        }
        return Choice { std::move(trimmed), candidate.source };
    }
    return std::nullopt;
}

} // namespace reruvaz::endpoint
