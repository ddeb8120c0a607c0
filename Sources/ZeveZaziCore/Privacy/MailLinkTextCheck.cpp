#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

#include <algorithm>

#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace zevezazi::MailLinkTextCheck {

namespace {

// No link text names an address longer than this; a longer one is read as prose.
constexpr std::size_t kMaxAddressTextBytes = 2048;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Dot-separated labels of letters, digits, hyphens or non-ASCII letters, ending in a label of two
// letters or more, or four decimal labels (an IPv4 address).
bool looksLikeHost(std::string_view host)
{
    std::size_t labels = 0;
    std::size_t digitLabels = 0;
    std::string_view last;
    for (std::size_t start = 0; start <= host.size();) {
        const auto end = std::min(host.find('.', start), host.size());
        const auto label = host.substr(start, end - start);
        if (label.empty())
            return false;
        const bool valid = std::all_of(label.begin(), label.end(), [](char c) {
            return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || static_cast<unsigned char>(c) >= 0x80;
        });
        if (!valid)
            return false;
        ++labels;
        digitLabels += std::all_of(label.begin(), label.end(), isAsciiDigit) ? 1 : 0;
        last = label;
        start = end + 1;
    }
    if (labels == 4 && digitLabels == 4)
        return true;
    return labels >= 2 && last.size() >= 2 && std::all_of(last.begin(), last.end(), isAsciiLetter);
}

std::string_view withoutWWW(std::string_view host) { return host.starts_with("www.") ? host.substr(4) : host; }

// Moves a cut in UTF-8 text back to the start of the character it falls in.
std::size_t characterStart(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

} // namespace

std::optional<std::string> hostNamedByText(std::string_view raw)
{
    const auto trimmed = reruvaz::text::trimWhitespaceAndNewlines(raw);
    if (trimmed.empty() || trimmed.size() > kMaxAddressTextBytes
        || trimmed.find_first_of(" \t\r\n\f\v") != std::string::npos)
        return std::nullopt;
    std::string_view text = trimmed;
    if (text.starts_with('<') && text.ends_with('>'))
        text = text.substr(1, text.size() - 2);
    const auto lower = reruvaz::text::lowercased(text);
    std::string_view rest = lower;
    if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else if (rest.find("://") != std::string_view::npos)
        return std::nullopt;
    auto host = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos && !host.starts_with('[')) {
        const auto port = host.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), isAsciiDigit))
            return std::nullopt;
        host = host.substr(0, colon);
    }
    if (host.ends_with('.'))
        host.remove_suffix(1);
    if (!looksLikeHost(host))
        return std::nullopt;
    return std::string(host);
}

std::optional<std::string> hostOfURL(std::string_view url)
{
    const auto origin = reruvaz::ZirnURLOrigin::parse(url);
    if (!origin || !origin->isHTTP() || origin->host.empty())
        return std::nullopt;
    auto host = origin->host; // lower-cased already
    if (host.ends_with('.'))
        host.pop_back();
    return host;
}

namespace {

std::optional<MailLinkMismatch> lineMismatch(std::string_view line, const std::string& target)
{
    auto shown = hostNamedByText(line);
    if (!shown)
        return std::nullopt;
    const auto named = withoutWWW(*shown);
    const auto reached = withoutWWW(target);
    // The named host itself, or a host inside its domain ("example.com" leading to
    // "links.example.com"): both belong to whoever holds the name the reader sees.
    if (reached == named
        || (reached.size() > named.size() && reached.ends_with(named)
            && reached[reached.size() - named.size() - 1] == '.'))
        return std::nullopt;
    return MailLinkMismatch { std::move(*shown), target };
}

} // namespace

std::optional<MailLinkMismatch> mismatch(std::string_view linkText, std::string_view targetURL)
{
    auto target = hostOfURL(targetURL);
    if (!target)
        return std::nullopt;
    // Each line on its own: a link can read as several (a button's title over its address), and
    // the view adds the words drawn where the link was clicked, one per line.
    for (std::size_t start = 0; start <= linkText.size();) {
        const auto end = std::min(linkText.find('\n', start), linkText.size());
        if (auto found = lineMismatch(linkText.substr(start, end - start), *target))
            return found;
        start = end + 1;
    }
    return std::nullopt;
}

std::string question(const MailLinkMismatch& mismatch, reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText("The link\u2019s text reads \u201c" + mismatch.shownHost + "\u201d, but it leads to "
            + mismatch.targetHost + ". Open it only if you trust " + mismatch.targetHost + ".",
        "Ba\u011flant\u0131n\u0131n metninde \u201c" + mismatch.shownHost + "\u201d yaz\u0131yor, ama "
            + mismatch.targetHost + " adresine gidiyor. Yaln\u0131zca " + mismatch.targetHost
            + " adresine g\u00fcveniyorsan\u0131z a\u00e7\u0131n.",
        language);
}

std::string hoverText(std::string_view targetURL, std::size_t maxAddressCharacters)
{
    std::string address(targetURL);
    if (address.size() > maxAddressCharacters && maxAddressCharacters >= 2) {
        const auto head = characterStart(targetURL, maxAddressCharacters / 2);
        const auto tail
            = characterStart(targetURL, targetURL.size() - (maxAddressCharacters - maxAddressCharacters / 2 - 1));
        address = std::string(targetURL.substr(0, head)) + "\u2026" + std::string(targetURL.substr(tail));
    }
    const auto host = hostOfURL(targetURL);
    return host ? *host + "\n" + address : address;
}

} // namespace zevezazi::MailLinkTextCheck
