#include "ReruVaz/Http/ZirnURLOrigin.h"

#include <curl/curl.h>

#include <memory>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || raw == nullptr)
        return std::nullopt;
    std::string value(raw);
    curl_free(raw);
    return value;
}

} // namespace

std::optional<ZirnURLOrigin> ZirnURLOrigin::parse(std::string_view url)
{
    // The same parser the HTTP client hands the URL to, so both agree on where a request goes.
    const std::unique_ptr<CURLU, CurlUrlFree> handle(curl_url());
    if (!handle || url.empty() || url.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    const auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->empty() || !port)
        return std::nullopt;
    const auto number = number::parseInteger(*port);
    if (!number || *number < 0 || *number > 65535)
        return std::nullopt;
    return ZirnURLOrigin { text::lowercased(*scheme), text::lowercased(*host), static_cast<std::uint16_t>(*number) };
}

bool ZirnURLOrigin::isSafeForSecrets() const
{
    return scheme == "https" || (scheme == "http" && ZirnHttpClient::isLoopbackHost(host));
}

} // namespace reruvaz
