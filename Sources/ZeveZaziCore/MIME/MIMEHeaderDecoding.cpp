#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

#include <map>
#include <string>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMETransferDecoding.h"

namespace zevezazi::MIMEParserEngine {

using detail::compiledPattern;
using detail::slice;

namespace {

std::optional<std::string> encodedWordBytes(std::string_view encoding, std::string_view payload)
{
    if (encoding == "Q" || encoding == "q") {
        std::string spaced(payload);
        for (char& c : spaced)
            if (c == '_')
                c = ' ';
        const MIMEBytes bytes = decodeQuotedPrintableToData(spaced);
        return std::string(bytes.begin(), bytes.end());
    }
    auto bytes = decodeBase64Flexible(payload);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

std::string unfoldHeaderValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        std::size_t breakLength = 0;
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            breakLength = 2;
        else if (value[i] == '\n')
            breakLength = 1;
        if (breakLength > 0 && i + breakLength < value.size()
            && (value[i + breakLength] == ' ' || value[i + breakLength] == '\t')) {
            i += breakLength - 1;
            continue;
        }
        out.push_back(value[i]);
    }
    return out;
}

std::string decodeRFC2047(std::string_view text)
{
    if (text.find("=?") == std::string_view::npos)
        return std::string(text);
    static const reruvaz::RegularExpression gap = compiledPattern(R"(\?=\s+=\?)");
    static const reruvaz::RegularExpression word = compiledPattern(R"(=\?([^?]+)\?([BbQq])\?([^?]*)\?=)");
    const std::string joined = gap.replaceAll(text, "?==?");
    const auto matches = word.allMatches(joined);
    if (matches.empty())
        return std::string(text);

    std::string out;
    std::size_t copied = 0;
    // Adjacent words of one charset are decoded together: senders split long UTF-8 or Shift_JIS
    // text between words without regard to character boundaries, and decoding each half alone
    // would turn a split character into two wrong ones.
    std::string pendingBytes;
    std::string pendingCharset;
    std::size_t pendingEnd = 0;
    const auto flush = [&] {
        if (!pendingCharset.empty() || !pendingBytes.empty())
            out += decodeString(pendingBytes, pendingCharset);
        pendingBytes.clear();
        pendingCharset.clear();
    };
    for (const auto& match : matches) {
        const std::string_view charset = slice(joined, match.groups[0]->begin, match.groups[0]->end);
        const std::string_view encoding = slice(joined, match.groups[1]->begin, match.groups[1]->end);
        const std::string_view payload = slice(joined, match.groups[2]->begin, match.groups[2]->end);
        const bool adjacent = !pendingCharset.empty() && pendingEnd == match.whole.begin;
        if (!adjacent || detail::asciiLowercased(charset) != detail::asciiLowercased(pendingCharset))
            flush();
        out += slice(joined, copied, match.whole.begin);
        copied = match.whole.end;
        auto bytes = encodedWordBytes(encoding, payload);
        if (!bytes) {
            flush();
            out += slice(joined, match.whole.begin, match.whole.end);
            continue;
        }
        if (pendingCharset.empty())
            pendingCharset = std::string(charset);
        pendingBytes += *bytes;
        pendingEnd = match.whole.end;
    }
    flush();
    out += joined.substr(copied);
    return out;
}

std::vector<std::string> parseMessageIDList(std::string_view text)
{
    std::vector<std::string> ids;
    if (text.empty())
        return ids;
    static const reruvaz::RegularExpression id = compiledPattern("<[^>]+>");
    for (const auto& match : id.allMatches(text))
        ids.emplace_back(slice(text, match.whole.begin, match.whole.end));
    return ids;
}

ListUnsubscribeTargets parseListUnsubscribe(std::optional<std::string_view> text)
{
    ListUnsubscribeTargets targets;
    if (!text || text->empty())
        return targets;
    static const reruvaz::RegularExpression entry = compiledPattern("<([^>]+)>");
    for (const auto& match : entry.allMatches(*text)) {
        std::string value
            = reruvaz::text::trimWhitespaceAndNewlines(slice(*text, match.groups[0]->begin, match.groups[0]->end));
        const std::string lower = detail::asciiLowercased(value);
        if (!targets.httpURL && (lower.starts_with("https://") || lower.starts_with("http://")))
            targets.httpURL = std::move(value);
        else if (lower.starts_with("mailto:") && !targets.mailto)
            targets.mailto = std::move(value);
    }
    return targets;
}

} // namespace zevezazi::MIMEParserEngine
