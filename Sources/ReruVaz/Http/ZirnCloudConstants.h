#pragma once

#include <string_view>

// The maker's and the third parties' fixed addresses, kept in one place so that every text that
// names a host and every default endpoint agree.
namespace reruvaz::cloud {

// The account portal: its base URL, and its host as the credit messages name it (no scheme).
inline constexpr std::string_view defaultPortalURL = "https://davovav.com";
inline constexpr std::string_view portalHost = "davovav.com";

// The metered AI gateway's base URL (https, no path, no trailing slash) and its chat path.
inline constexpr std::string_view defaultGatewayURL = "https://api.davovav.com";
inline constexpr std::string_view gatewayChatPath = "/v1/ai/chat/completions";

inline constexpr std::string_view openAIChatCompletionsURL = "https://api.openai.com/v1/chat/completions";
inline constexpr std::string_view ollamaChatURL = "http://127.0.0.1:11434/api/chat";

} // namespace reruvaz::cloud
