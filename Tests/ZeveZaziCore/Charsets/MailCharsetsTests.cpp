#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ZeveZaziCore/Charsets/MailCharsets.h"

using zevezazi::MIMEParserEngine::decodeString;
using zevezazi::MIMEParserEngine::decodeUnlabelledBytes;

namespace {

struct CharsetCase {
    const char* name;
    std::optional<std::string_view> label;
    std::string bytes;
    std::string expected;
};

class CharsetDecoding : public testing::TestWithParam<CharsetCase> { };

TEST_P(CharsetDecoding, DecodesLabelledBytes)
{
    const CharsetCase& row = GetParam();
    EXPECT_EQ(decodeString(row.bytes, row.label), row.expected);
}

// "ğüşıöç" in the single-byte Turkish charsets: ğ 0xF0, ü 0xFC, ş 0xFE, ı 0xFD, ö 0xF6, ç 0xE7.
const std::string turkishLatin5 = "\xF0\xFC\xFE\xFD\xF6\xE7";

std::string repeated(std::string_view text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

INSTANTIATE_TEST_SUITE_P(Labels, CharsetDecoding,
    testing::Values(CharsetCase { "AbsentLabelIsUtf8", std::nullopt, "G\xC3\xBCn", "G\u00FCn" },
        CharsetCase { "Latin5UpperCase", "ISO-8859-9", turkishLatin5, "\u011F\u00FC\u015F\u0131\u00F6\u00E7" },
        CharsetCase { "QuotedLabel", "\"iso-8859-9\"", turkishLatin5, "\u011F\u00FC\u015F\u0131\u00F6\u00E7" },
        CharsetCase {
            "ApostropheQuotedLabel", " 'windows-1254' ", turkishLatin5, "\u011F\u00FC\u015F\u0131\u00F6\u00E7" },
        // The same bytes in Latin-1 are other letters: the label must decide, not a guess.
        CharsetCase { "Latin1", "latin1", turkishLatin5, "\u00F0\u00FC\u00FE\u00FD\u00F6\u00E7" },
        CharsetCase { "Windows1252Euro", "cp1252", "\x80 5", "\u20AC 5" },
        CharsetCase { "Koi8r", "koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\u041F\u0440\u0438\u0432\u0435\u0442" },
        CharsetCase { "ShiftJis", "Shift_JIS", "\x82\xA0\x82\xA2", "\u3042\u3044" },
        CharsetCase { "Gb18030", "gb18030", "\xC4\xE3\xBA\xC3", "\u4F60\u597D" },
        CharsetCase { "Big5", "big5", "\xA4\xA4\xA4\xE5", "\u4E2D\u6587" },
        CharsetCase { "Latin2", "iso-8859-2", "\xB1\xE6", "\u0105\u0107" },
        CharsetCase { "Windows1251", "windows-1251", "\xCF\xF0\xE8", "\u041F\u0440\u0438" },
        // Fallback chain: unknown label, then UTF-8, then Windows-1254, then ISO 8859-1.
        CharsetCase { "UnknownLabelValidUtf8", "x-no-such-charset",
            "\xC3\xA7"
            "ay",
            "\u00E7ay" },
        CharsetCase {
            "UnknownLabelInvalidUtf8", "x-no-such-charset", turkishLatin5, "\u011F\u00FC\u015F\u0131\u00F6\u00E7" },
        CharsetCase { "EmptyLabelIsUnknownNotTheProcessDefault", "", "\xFD", "\u0131" },
        CharsetCase { "AsciiWithHighByteFallsBack", "us-ascii", "caf\xC3\xA9", "caf\u00E9" },
        CharsetCase { "InvalidUtf8LabelledUtf8", "utf-8", "\xFE\xFF", "\u015F\u00FF" },
        // 0x81 is undefined in Windows-1254, so only ISO 8859-1 can take these bytes.
        CharsetCase { "Undefined1254ByteEndsInLatin1", std::nullopt, "\x81\xFD", "\u0081\u00FD" },
        CharsetCase { "InvalidShiftJisFallsBack", "shift_jis", "\x82", "\u201A" },
        CharsetCase { "EmptyBytes", "koi8-r", "", "" },
        // No label, or only US-ASCII, over Chinese, Japanese or Korean text: the detector tells
        // their multi-byte charsets apart; Turkish and other single-byte text keeps the chain.
        CharsetCase { "UnlabelledBig5IsDetected", std::nullopt,
            "\xA7\x41\xA6n\xA1\x41\xA4\xB5\xA4\xD1\xA4\xD1\xAE\xF0\xAB\xDC\xA6n\xA1\x43\xA7\xDA\xAD\xCC\xA9\xFA\xA4\xD1"
            "\xA8\xA3\xA1\x43",
            "\u4F60\u597D\uFF0C\u4ECA\u5929\u5929\u6C23\u5F88\u597D\u3002\u6211\u5011\u660E\u5929\u898B\u3002" },
        CharsetCase { "AsciiLabelledShiftJisIsDetected", "us-ascii",
            "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x8D\xA1\x93\xFA\x82\xCD\x82\xA2\x82\xA2\x93V\x8B\x43\x82"
            "\xC5\x82\xB7\x82\xCB\x81\x42",
            "\u3053\u3093\u306B\u3061\u306F\u3001\u4ECA\u65E5\u306F\u3044\u3044\u5929\u6C17\u3067\u3059\u306D\u3002" },
        CharsetCase { "UnlabelledTurkishIsNoGuess", std::nullopt,
            "G\xFCnayd\xFDn! Bug\xFCn \xF6\xF0leden sonra toplant\xFD var m\xFD?",
            "G\u00FCnayd\u0131n! Bug\u00FCn \u00F6\u011Fleden sonra toplant\u0131 var m\u0131?" },
        // Capitals dense in \u015E, \u00DC and \u011E: each pairs with the next ASCII letter into a
        // GB18030 ideograph, which ICU rates at 100.
        CharsetCase { "UnlabelledTurkishCapitalsIsNoGuess", std::nullopt,
            "I\xDEIK M\xDC\xDETERI I\xD0NE G\xD6R\xDC\xDEME \xC7"
            "ALI\xDEMA YARIN G\xD6\xD0\xDCS G\xD6\xD0\xDCS",
            "I\u015EIK M\u00DC\u015ETERI I\u011ENE G\u00D6R\u00DC\u015EME \u00C7ALI\u015EMA YARIN "
            "G\u00D6\u011E\u00DCS G\u00D6\u011E\u00DCS" },
        // One byte a single-byte charset leaves undefined costs one character, not the text.
        CharsetCase { "Windows1251UndefinedByte", "windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \x98 \xEC\xE8\xF0",
            "\u041F\u0440\u0438\u0432\u0435\u0442 \uFFFD \u043C\u0438\u0440" },
        CharsetCase { "Iso8859_7UndefinedByte", "iso-8859-7",
            "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xD2 \xEA\xFC\xF3\xEC\xE5",
            "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \uFFFD \u03BA\u03CC\u03C3\u03BC\u03B5" },
        CharsetCase { "Windows1255UndefinedByte", "windows-1255", "\xF9\xEC\xE5\xED \xF2\xE5\xEC\xED \xD9 !",
            "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \uFFFD !" },
        CharsetCase { "Windows1252UndefinedByte", "cp1252", "\x80 5 and \x81 more", "\u20AC 5 and \uFFFD more" },
        CharsetCase { "Utf7", "utf-7", "Caf+AOk- ok", "Caf\u00E9 ok" },
        CharsetCase { "Utf7DamagedSequence", "UTF-7", "Caf+AOk- and +B- here", "Caf\u00E9 and \uFFFD here" },
        // Bytes 0x80 to 0x9F under these labels are Windows text, as browsers read it.
        CharsetCase {
            "Latin1LabelWindowsQuotes", "iso-8859-1", "\x93Hi\x94 \x96 5\x80", "\u201CHi\u201D \u2013 5\u20AC" },
        CharsetCase { "AsciiLabelWindowsApostrophe", "us-ascii", "It\x92s", "It\u2019s" },
        // Long texts whose UTF-8 is two and three times their bytes: the output grows while
        // converting, strictly and with a replacement.
        CharsetCase {
            "Windows1252EurosThreeTimesTheirBytes", "cp1252", repeated("\x80", 200), repeated("\u20AC", 200) },
        CharsetCase { "Windows1254LongTextWithAnUndefinedByte", "windows-1254", repeated(turkishLatin5, 50) + "\x8E",
            repeated("\u011F\u00FC\u015F\u0131\u00F6\u00E7", 50) + "\uFFFD" }),
    [](const testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

// Whether a UTF-8 text holds a character from U+3000 on (CJK punctuation, kana, ideographs,
// Hangul) other than U+FFFD; the single-byte charsets of the chain give none.
bool hasCharacterFromU3000On(std::string_view text)
{
    for (std::size_t at = 0; at + 2 < text.size(); ++at) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead >= 0xE3 && lead <= 0xEF && text.substr(at, 3) != "\uFFFD")
            return true;
    }
    return false;
}

struct SingleByteCase {
    const char* name;
    std::string bytes;
};

// Short Cyrillic and Turkish texts that ICU's detector rates as GB18030, Big5 or EUC-KR at 50 to
// 100, without a label or labelled US-ASCII.
const SingleByteCase kSingleByteCases[] = {
    // "Москва привет счёт доставка"
    { "Iso8859_5Russian",
        "\xBC\xDE\xE1\xDA\xD2\xD0 \xDF\xE0\xD8\xD2\xD5\xE2 \xE1\xE7\xF1\xE2 \xD4\xDE\xE1\xE2\xD0\xD2\xDA\xD0" },
    { "Cp866Russian", // the same words
        "\x8C\xAE\xE1\xAA\xA2\xA0 \xAF\xE0\xA8\xA2\xA5\xE2 \xE1\xE7\xF1\xE2 \xA4\xAE\xE1\xE2\xA0\xA2\xAA\xA0" },
    // "SAYIN TEŞEKKÜR ÇALIŞMA ŞIRKET GÖĞÜS TEŞEKKÜR ÖDEME IŞIK"
    { "Windows1254TurkishCapitals",
        "SAYIN TE\xDE"
        "EKK\xDCR \xC7"
        "ALI\xDEMA \xDEIRKET G\xD6\xD0\xDCS TE\xDE"
        "EKK\xDCR \xD6"
        "DEME I\xDEIK" },
};

TEST(UnlabelledBytes, SingleByteTextIsNeverReadAsChineseJapaneseOrKorean)
{
    for (const auto& row : kSingleByteCases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(hasCharacterFromU3000On(decodeString(row.bytes)));
        EXPECT_FALSE(hasCharacterFromU3000On(decodeString(row.bytes, "us-ascii")));
    }
}

TEST(UnlabelledBytes, ValidUtf8IsKeptAndAnythingElseIsLatin1)
{
    EXPECT_EQ(decodeUnlabelledBytes("Merhaba \xC4\xB1"), "Merhaba \u0131");
    // Windows-1254 is for labelled text only: unlabelled bytes are Latin-1.
    EXPECT_EQ(decodeUnlabelledBytes("Merhaba \xFD"), "Merhaba \u00FD");
    EXPECT_EQ(decodeUnlabelledBytes(std::string("a\0b", 3)), std::string("a\0b", 3));
}

} // namespace
