#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

#include <map>
#include <string>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMETransferDecoding.h"

namespace zevezazi::MIMEParserEngine {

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

struct EncodedWord {
    std::string_view charset;
    std::string_view encoding;
    std::string_view payload;
    std::size_t end = 0; // just after the closing "?="
};

// encoded-word = "=?" charset "?" encoding "?" encoded-text "?=" (RFC 2047 section 2), read at
// `start`. Each part ends at the next "?", so a failed attempt never reads past the third one.
std::optional<EncodedWord> readEncodedWord(std::string_view text, std::size_t start)
{
    const std::size_t charsetEnd = text.find('?', start + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd == start + 2)
        return std::nullopt;
    if (charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?')
        return std::nullopt;
    const char encoding = text[charsetEnd + 1];
    if (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q')
        return std::nullopt;
    const std::size_t payloadStart = charsetEnd + 3;
    const std::size_t payloadEnd = text.find('?', payloadStart);
    if (payloadEnd == std::string_view::npos || payloadEnd + 1 >= text.size() || text[payloadEnd + 1] != '=')
        return std::nullopt;
    return EncodedWord { slice(text, start + 2, charsetEnd), text.substr(charsetEnd + 1, 1),
        slice(text, payloadStart, payloadEnd), payloadEnd + 2 };
}

bool isStatefulCharset(std::string_view charset)
{
    const std::string lower = detail::asciiLowercased(charset);
    return lower.starts_with("iso-2022") || lower.starts_with("csiso2022");
}

bool isBlankRun(std::string_view text)
{
    if (text.empty())
        return true;
    for (const char c : text)
        if (!detail::isBlank(c))
            return false;
    return true;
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
    std::size_t from = 0;
    while (true) {
        const std::size_t start = text.find("=?", from);
        if (start == std::string_view::npos)
            break;
        const auto word = readEncodedWord(text, start);
        auto bytes = word ? encodedWordBytes(word->encoding, word->payload) : std::nullopt;
        if (!bytes) {
            // Not an encoded-word, or one that does not decode: it stays text as written, and so
            // does the white space around it.
            from = start + 1;
            continue;
        }
        // White space between two encoded-words is no part of the text (RFC 2047 section 6.2).
        const bool adjacent = !pendingCharset.empty() && isBlankRun(slice(text, pendingEnd, start));
        // Each word of a stateful charset (ISO-2022-JP) starts and ends in ASCII, and ICU refuses
        // the escape back and forth where two meet: such words are read one by one.
        const bool joinable = adjacent && !isStatefulCharset(word->charset)
            && detail::asciiLowercased(word->charset) == detail::asciiLowercased(pendingCharset);
        if (!joinable)
            flush();
        if (!adjacent)
            out += slice(text, copied, start);
        copied = word->end;
        from = word->end;
        if (pendingCharset.empty())
            pendingCharset = std::string(word->charset);
        pendingBytes += *bytes;
        pendingEnd = word->end;
    }
    flush();
    out += text.substr(copied);
    return out;
}

// msg-id lists and List-Unsubscribe entries: each "<...>" in order, the text between the last "<"
// before a ">" and that ">". One forward pass: a "<" with no ">" after it ends the list.
template <class OnEntry> void forEachBracketed(std::string_view text, OnEntry onEntry)
{
    std::size_t from = 0;
    while (true) {
        const std::size_t close = text.find('>', from);
        if (close == std::string_view::npos)
            return;
        const std::size_t open = slice(text, from, close).rfind('<');
        if (open != std::string_view::npos && from + open + 1 < close)
            onEntry(slice(text, from + open, close + 1));
        from = close + 1;
    }
}

std::vector<std::string> parseMessageIDList(std::string_view text)
{
    std::vector<std::string> ids;
    forEachBracketed(text, [&](std::string_view id) { ids.emplace_back(id); });
    return ids;
}

ListUnsubscribeTargets parseListUnsubscribe(std::optional<std::string_view> text)
{
    ListUnsubscribeTargets targets;
    if (!text || text->empty())
        return targets;
    forEachBracketed(*text, [&](std::string_view entry) {
        std::string value = reruvaz::text::trimWhitespaceAndNewlines(entry.substr(1, entry.size() - 2));
        const std::string lower = detail::asciiLowercased(value);
        if (!targets.httpURL && (lower.starts_with("https://") || lower.starts_with("http://")))
            targets.httpURL = std::move(value);
        else if (lower.starts_with("mailto:") && !targets.mailto)
            targets.mailto = std::move(value);
    });
    return targets;
}

} // namespace zevezazi::MIMEParserEngine
