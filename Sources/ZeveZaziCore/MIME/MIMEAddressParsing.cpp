#include <string>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi::MIMEParserEngine {

namespace {

using reruvaz::text::trimWhitespaceAndNewlines;

std::string displayName(std::string_view raw)
{
    std::string name = trimWhitespaceAndNewlines(raw);
    if (name.size() > 1 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    std::string unescaped;
    unescaped.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '"')
            continue;
        unescaped.push_back(name[i]);
    }
    return trimWhitespaceAndNewlines(decodeRFC2047(unescaped));
}

} // namespace

// The structure is found on the text as received and only the display name is decoded
// afterwards (RFC 2047 section 5): decoding first would let an encoded-word that spells
// "<ceo@bank.example>" stand in for the real address after the angle brackets.
std::optional<MailAddress> parseSingleAddress(std::string_view text)
{
    const std::string trimmed = trimWhitespaceAndNewlines(text);
    if (trimmed.empty())
        return std::nullopt;

    const std::size_t open = trimmed.rfind('<');
    const std::size_t close = open == std::string::npos ? std::string::npos : trimmed.find('>', open);
    if (close != std::string::npos) {
        const std::string email = trimWhitespaceAndNewlines(detail::slice(trimmed, open + 1, close));
        if (email.empty())
            return std::nullopt;
        return MailAddress(displayName(std::string_view(trimmed).substr(0, open)), email);
    }

    const std::size_t paren = trimmed.find('(');
    const std::size_t parenClose = trimmed.rfind(')');
    if (paren != std::string::npos && parenClose != std::string::npos && paren < parenClose) {
        const std::string email = trimWhitespaceAndNewlines(std::string_view(trimmed).substr(0, paren));
        if (email.find('@') != std::string::npos)
            return MailAddress(
                trimWhitespaceAndNewlines(decodeRFC2047(detail::slice(trimmed, paren + 1, parenClose))), email);
    }

    if (trimmed.find('@') != std::string::npos)
        return MailAddress("", trimmed);
    return std::nullopt;
}

// Commas split addresses only outside quoted strings, angle brackets and comments; a backslash
// inside quotes escapes the next character. A ":" at the top level closes a group's display name
// and a ";" its member list (RFC 5322 section 3.4), so "Team: a@x, b@y;" gives the two members
// and "undisclosed-recipients:;" gives none.
std::vector<MailAddress> parseAddressList(std::string_view text)
{
    std::vector<MailAddress> addresses;
    const std::string trimmed = trimWhitespaceAndNewlines(text);
    if (trimmed.empty())
        return addresses;

    std::string token;
    const auto closeToken = [&] {
        if (!trimWhitespaceAndNewlines(token).empty())
            if (auto address = parseSingleAddress(token))
                addresses.push_back(std::move(*address));
        token.clear();
    };
    bool inQuotes = false;
    int angleDepth = 0;
    int commentDepth = 0;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (inQuotes) {
            token.push_back(c);
            if (c == '\\' && i + 1 < trimmed.size())
                token.push_back(trimmed[++i]);
            else if (c == '"')
                inQuotes = false;
            continue;
        }
        const bool topLevel = angleDepth == 0 && commentDepth == 0;
        if (c == '"' && commentDepth == 0)
            inQuotes = true;
        else if (c == '(' && angleDepth == 0)
            ++commentDepth;
        else if (c == ')' && commentDepth > 0)
            --commentDepth;
        else if (c == '<' && commentDepth == 0)
            ++angleDepth;
        else if (c == '>' && angleDepth > 0)
            --angleDepth;
        if (topLevel && (c == ',' || c == ';')) {
            closeToken();
            continue;
        }
        if (topLevel && c == ':') {
            token.clear();
            continue;
        }
        token.push_back(c);
    }
    closeToken();
    return addresses;
}

} // namespace zevezazi::MIMEParserEngine
