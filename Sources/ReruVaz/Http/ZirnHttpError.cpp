#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

namespace {

std::string_view kindName(ZirnHttpError::Kind kind)
{
    using Kind = ZirnHttpError::Kind;
    switch (kind) {
    case Kind::invalidURL:
        return "invalidURL";
    case Kind::insecureTransport:
        return "insecureTransport";
    case Kind::invalidHeader:
        return "invalidHeader";
    case Kind::couldNotConnect:
        return "couldNotConnect";
    case Kind::tlsFailure:
        return "tlsFailure";
    case Kind::timedOut:
        return "timedOut";
    case Kind::cancelled:
        return "cancelled";
    case Kind::responseTooLarge:
        return "responseTooLarge";
    case Kind::transport:
        return "transport";
    }
    return "transport";
}

std::string whatText(ZirnHttpError::Kind kind, const std::string& detail)
{
    std::string text(kindName(kind));
    if (!detail.empty())
        text.append(": ").append(detail);
    return text;
}

bool equalsAsciiCaseInsensitive(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

ZirnHttpError::ZirnHttpError(Kind kind, std::string detail)
    : std::runtime_error(whatText(kind, detail))
    , m_kind(kind)
    , m_detail(std::move(detail))
{
}

std::string ZirnHttpError::description(ZirnLanguage language) const
{
    switch (m_kind) {
    case Kind::invalidURL:
        return zirnText("Invalid address.", "Geçersiz adres.", language);
    case Kind::insecureTransport:
        return zirnText("A key or token can only be sent over HTTPS.",
            "Anahtar veya jeton yalnızca HTTPS üzerinden gönderilebilir.", language);
    case Kind::invalidHeader:
        return zirnText("Invalid request header.", "Geçersiz istek başlığı.", language);
    case Kind::couldNotConnect:
        return zirnText("Could not connect to the server.", "Sunucuya bağlanılamadı.", language);
    case Kind::tlsFailure:
        return zirnText(
            "The server's certificate could not be verified.", "Sunucunun sertifikası doğrulanamadı.", language);
    case Kind::timedOut:
        return zirnText("The request timed out.", "İstek zaman aşımına uğradı.", language);
    case Kind::cancelled:
        return zirnText("The request was cancelled.", "İstek iptal edildi.", language);
    case Kind::responseTooLarge:
        return zirnText("The server's reply is too large.", "Sunucunun yanıtı çok büyük.", language);
    case Kind::transport:
        return zirnText("Network error: ", "Ağ hatası: ", language) + m_detail;
    }
    return m_detail;
}

std::optional<std::string> ZirnHttpResponse::header(std::string_view name) const
{
    for (const auto& header : headers) {
        if (equalsAsciiCaseInsensitive(header.name, name))
            return header.value;
    }
    return std::nullopt;
}

bool ZirnHttpClient::isLoopbackHost(std::string_view host)
{
    if (equalsAsciiCaseInsensitive(host, "localhost"))
        return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // inet_pton accepts only the strict forms (dotted quad; IPv6 without a zone), so "127.1",
    // "0x7f.0.0.1" or "::1%eth0" are not taken for loopback here even if a resolver might be.
    if (host.find('\0') != std::string_view::npos)
        return false;
    const std::string text(host);
    in_addr v4 {};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1)
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

} // namespace reruvaz
