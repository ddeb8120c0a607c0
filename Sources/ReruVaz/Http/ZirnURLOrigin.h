#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reruvaz {

// The origin of an absolute URL (RFC 6454): scheme and host in lower case, port made explicit.
// Credentials may go only where the origin says they belong, so comparing whole URL texts
// ("https://API.example.com:443" against "https://api.example.com") is not enough.
struct ZirnURLOrigin {
    std::string scheme;
    std::string host; // IPv6 addresses keep their brackets
    std::uint16_t port = 0;

    // None for a text that is not an absolute URL with a host (an empty text included).
    static std::optional<ZirnURLOrigin> parse(std::string_view url);

    bool isHTTP() const { return scheme == "http" || scheme == "https"; }
    // https anywhere, or http to a loopback host: the only places a key or token may travel to.
    bool isSafeForSecrets() const;

    friend bool operator==(const ZirnURLOrigin&, const ZirnURLOrigin&) = default;
};

} // namespace reruvaz
