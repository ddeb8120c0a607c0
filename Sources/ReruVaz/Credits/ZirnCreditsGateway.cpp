#include "ReruVaz/Credits/ZirnCreditsGateway.h"

#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Http/ZirnEndpointOverride.h"

namespace reruvaz::creditsgateway {

std::string resolvedURL(std::optional<std::string_view> override)
{
    // An override that names a plain-http gateway elsewhere than on this machine would have every
    // request carry the account token in the clear.
    const endpoint::Candidate candidates[] = {
        { "the caller", override ? std::optional<std::string>(*override) : std::nullopt },
        { environmentVariable, endpoint::environmentValue(environmentVariable.data()) },
        { "the user defaults", ZirnDefaults::standard().string(defaultsKey) },
    };
    if (auto chosen = endpoint::firstSafeCandidate(candidates, endpoint::Slashes::strip))
        return std::move(chosen->url);
    return std::string(cloud::defaultGatewayURL);
}

} // namespace reruvaz::creditsgateway
