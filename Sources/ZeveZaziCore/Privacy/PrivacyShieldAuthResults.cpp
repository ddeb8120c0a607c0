#include "ZeveZaziCore/Privacy/PrivacyShieldAuthResults.h"

#include <array>

#include "ReruVaz/Text/Text.h"

namespace zevezazi::PrivacyShieldEngine {

namespace {

constexpr std::array<std::string_view, 2> passWords { "pass", "bestguesspass" };
constexpr std::array<std::string_view, 6> failWords {
    "fail",
    "softfail",
    "hardfail",
    "permerror",
    "temperror",
    "policy",
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isResultWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

// The value with comments (nested, with quoted pairs) and quoted strings turned into blanks, so
// "(spf=pass from a relay)" and reason="dkim=pass" state nothing.
std::string withoutCommentsAndQuotes(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if ((depth > 0 || quoted) && c == '\\') {
            ++i;
            continue;
        }
        if (quoted) {
            if (c == '"') {
                quoted = false;
                out += ' ';
            }
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            if (--depth == 0)
                out += ' ';
        } else if (depth == 0) {
            if (c == '"')
                quoted = true;
            else
                out += c;
        }
    }
    return out;
}

void apply(MailAuthStatus& status, std::string_view word)
{
    for (const auto fail : failWords) {
        if (word == fail) {
            status = MailAuthStatus::fail;
            return;
        }
    }
    for (const auto pass : passWords) {
        if (word == pass && status != MailAuthStatus::fail) {
            status = MailAuthStatus::pass;
            return;
        }
    }
}

} // namespace

MailAuthBadge parseAuthenticationResults(std::optional<std::string_view> headerValue)
{
    MailAuthBadge badge;
    if (!headerValue || headerValue->empty())
        return badge;
    const std::string text = withoutCommentsAndQuotes(reruvaz::text::lowercased(*headerValue));
    // Tokens are "key", "key=value" or "key = value", split at blanks and ";". A method result
    // ("dkim=pass", "dkim/1=pass") has a key without a dot; properties ("header.d=",
    // "smtp.mailfrom=") have one and are skipped whatever their value looks like.
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (isSpace(text[i]) || text[i] == ';'))
            ++i;
        const std::size_t keyBegin = i;
        while (i < text.size() && !isSpace(text[i]) && text[i] != ';' && text[i] != '=')
            ++i;
        std::string_view key(text.data() + keyBegin, i - keyBegin);
        std::size_t look = i;
        while (look < text.size() && isSpace(text[look]))
            ++look;
        if (look >= text.size() || text[look] != '=')
            continue;
        i = look + 1;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        const std::size_t valueBegin = i;
        while (i < text.size() && !isSpace(text[i]) && text[i] != ';')
            ++i;
        const std::string_view value(text.data() + valueBegin, i - valueBegin);
        key = key.substr(0, key.find('/'));
        std::size_t wordEnd = 0;
        while (wordEnd < value.size() && isResultWordChar(value[wordEnd]))
            ++wordEnd;
        const std::string_view word = value.substr(0, wordEnd);
        if (key == "spf")
            apply(badge.spf, word);
        else if (key == "dkim")
            apply(badge.dkim, word);
        else if (key == "dmarc")
            apply(badge.dmarc, word);
    }
    return badge;
}

MailAuthBadge parseAuthenticationResults(std::span<const std::string> headerValuesNewestFirst)
{
    if (headerValuesNewestFirst.empty())
        return {};
    return parseAuthenticationResults(std::optional<std::string_view>(headerValuesNewestFirst.front()));
}

} // namespace zevezazi::PrivacyShieldEngine
