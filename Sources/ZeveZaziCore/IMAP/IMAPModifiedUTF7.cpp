#include "ZeveZaziCore/IMAP/IMAPModifiedUTF7.h"

#include <cstdint>
#include <vector>

namespace zevezazi::IMAPModifiedUTF7 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
constexpr char32_t kReplacement = 0xFFFD;

bool isDirect(char32_t c) { return c >= 0x20 && c <= 0x7E; }

int sextetValue(char c)
{
    const auto at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Reads one scalar from the front of `text` and advances past it; ill-formed sequences give
// U+FFFD for their first byte.
char32_t readUtf8Scalar(std::string_view& text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        text.remove_prefix(1);
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    }
    if (length == 0 || text.size() < length) {
        text.remove_prefix(1);
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) {
            text.remove_prefix(1);
            return kReplacement;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        text.remove_prefix(1);
        return kReplacement;
    }
    text.remove_prefix(length);
    return value;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendBase64Run(std::string& out, const std::vector<std::uint16_t>& units)
{
    out.push_back('&');
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (const std::uint16_t unit : units) {
        bits = (bits << 16) | unit;
        bitCount += 16;
        while (bitCount >= 6) {
            bitCount -= 6;
            out.push_back(kAlphabet[(bits >> bitCount) & 0x3F]);
        }
        bits &= (1u << bitCount) - 1;
    }
    if (bitCount > 0) {
        out.push_back(kAlphabet[(bits << (6 - bitCount)) & 0x3F]);
    }
    out.push_back('-');
}

// The UTF-16 units of one base64 run (without "&" and "-"), or none when the run is not
// well-formed: its leftover bits must be fewer than six and zero.
std::optional<std::vector<std::uint16_t>> decodeBase64Run(std::string_view run)
{
    std::vector<std::uint16_t> units;
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (const char c : run) {
        const int value = sextetValue(c);
        if (value < 0) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 16) {
            bitCount -= 16;
            units.push_back(static_cast<std::uint16_t>(bits >> bitCount));
            bits &= (1u << bitCount) - 1;
        }
    }
    if (bitCount >= 6 || bits != 0 || units.empty()) {
        return std::nullopt;
    }
    return units;
}

// The scalars of a lenient run: whole units, paired surrogates, no control characters, and any
// bits left over zero. None when the run gives none of that.
std::optional<std::u32string> decodeLenientRun(std::string_view run)
{
    std::u32string scalars;
    std::uint32_t bits = 0;
    int bitCount = 0;
    char32_t high = 0; // a high surrogate waiting for its low one
    for (const char c : run) {
        bits = (bits << 6) | static_cast<std::uint32_t>(sextetValue(c));
        bitCount += 6;
        if (bitCount < 16)
            continue;
        bitCount -= 16;
        const char32_t unit = bits >> bitCount;
        bits &= (1u << bitCount) - 1;
        if (high != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF)
                return std::nullopt;
            scalars.push_back(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            high = 0;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        } else if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) {
            // A control character would end up inside a one-line label.
            return std::nullopt;
        } else {
            scalars.push_back(unit);
        }
    }
    if (high != 0 || bits != 0 || scalars.empty())
        return std::nullopt;
    return scalars;
}

} // namespace

std::string encode(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::vector<std::uint16_t> pending;
    while (!utf8.empty()) {
        const char32_t c = readUtf8Scalar(utf8);
        if (isDirect(c)) {
            if (!pending.empty()) {
                appendBase64Run(out, pending);
                pending.clear();
            }
            out.push_back(static_cast<char>(c));
            if (c == '&') {
                out.push_back('-');
            }
        } else if (c >= 0x10000) {
            const char32_t offset = c - 0x10000;
            pending.push_back(static_cast<std::uint16_t>(0xD800 + (offset >> 10)));
            pending.push_back(static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            pending.push_back(static_cast<std::uint16_t>(c));
        }
    }
    if (!pending.empty()) {
        appendBase64Run(out, pending);
    }
    return out;
}

std::optional<std::string> decode(std::string_view wire)
{
    std::string out;
    out.reserve(wire.size());
    bool previousWasRun = false;
    while (!wire.empty()) {
        const char c = wire.front();
        if (!isDirect(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        if (c != '&') {
            out.push_back(c);
            wire.remove_prefix(1);
            previousWasRun = false;
            continue;
        }
        const auto end = wire.find('-');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        if (end == 1) {
            out.push_back('&');
            wire.remove_prefix(2);
            previousWasRun = false;
            continue;
        }
        // Two runs in a row would have been written as one.
        if (previousWasRun) {
            return std::nullopt;
        }
        const auto units = decodeBase64Run(wire.substr(1, end - 1));
        if (!units) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < units->size(); ++i) {
            const char32_t unit = (*units)[i];
            char32_t scalar = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 1 >= units->size() || (*units)[i + 1] < 0xDC00 || (*units)[i + 1] > 0xDFFF) {
                    return std::nullopt;
                }
                scalar = 0x10000 + ((unit - 0xD800) << 10) + ((*units)[i + 1] - 0xDC00);
                ++i;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return std::nullopt;
            } else if (isDirect(unit)) {
                // Printable ASCII must stand for itself.
                return std::nullopt;
            }
            appendUtf8(out, scalar);
        }
        wire.remove_prefix(end + 1);
        previousWasRun = true;
    }
    return out;
}

std::string decodeOrKeep(std::string_view wire)
{
    auto decoded = decode(wire);
    return decoded ? std::move(*decoded) : std::string(wire);
}

std::string readable(std::string_view wire)
{
    if (auto decoded = decode(wire))
        return std::move(*decoded);
    std::string out;
    out.reserve(wire.size());
    while (!wire.empty()) {
        const auto amp = wire.find('&');
        out.append(wire.substr(0, amp));
        if (amp == std::string_view::npos)
            break;
        wire.remove_prefix(amp + 1);
        if (wire.starts_with('-')) {
            out.push_back('&');
            wire.remove_prefix(1);
            continue;
        }
        std::size_t runLength = 0;
        while (runLength < wire.size() && sextetValue(wire[runLength]) >= 0)
            ++runLength;
        const bool closed = runLength < wire.size() && wire[runLength] == '-';
        const std::size_t taken = runLength + (closed ? 1 : 0);
        if (const auto scalars = decodeLenientRun(wire.substr(0, runLength))) {
            for (const char32_t scalar : *scalars)
                appendUtf8(out, scalar);
        } else {
            out.push_back('&');
            out.append(wire.substr(0, taken));
        }
        wire.remove_prefix(taken);
    }
    return out;
}

} // namespace zevezazi::IMAPModifiedUTF7
