#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/AI/ZirnAIProvider.h"

namespace zevezazi {

// The host the stored AI key was entered for. The key goes to that host only: an endpoint typed
// or picked from the model catalog afterwards (another provider's address) would otherwise be
// handed the key. The settings window's AI card lets the person allow another host.
namespace MailAIKeyHost {

// The host of an endpoint address, in lower case; none when it is not an absolute URL.
std::optional<std::string> endpointHost(std::string_view endpointURL);

// The recorded host; a key stored before hosts were recorded was entered for OpenAI's own.
std::string bound();
void bind(const std::string& host);
void forget();

// The endpoint host a key would be withheld from: for the OpenAI-compatible provider, an endpoint
// whose host is not the bound one; none otherwise.
std::optional<std::string> withheldFrom(const reruvaz::ZirnAIConfig& config);

} // namespace MailAIKeyHost

} // namespace zevezazi
