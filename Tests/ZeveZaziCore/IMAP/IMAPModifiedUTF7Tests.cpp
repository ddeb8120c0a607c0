#include <gtest/gtest.h>

#include <tuple>

#include "ZeveZaziCore/IMAP/IMAPModifiedUTF7.h"

namespace zevezazi {
namespace {

struct Utf7Case {
    const char* name;
    std::string_view utf8;
    std::string_view wire;
};

constexpr Utf7Case kRoundTrips[] = {
    { "ascii", "INBOX", "INBOX" },
    { "ampersand", "R&D", "R&-D" },
    { "only-ampersands", "&&", "&-&-" },
    { "gmail-sent-tr", "[Gmail]/Gönderilmiş Postalar", "[Gmail]/G&APY-nderilmi&AV8- Postalar" },
    { "gmail-all-mail-tr", "[Gmail]/Tüm Postalar", "[Gmail]/T&APw-m Postalar" },
    { "gmail-trash-tr", "[Gmail]/Çöp Kutusu", "[Gmail]/&AMcA9g-p Kutusu" },
    { "gmail-junk-tr", "[Gmail]/İstenmeyen", "[Gmail]/&ATA-stenmeyen" },
    { "rfc3501-example", "~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-" },
    { "outside-the-bmp", "😀", "&2D3eAA-" },
    { "run-then-ampersand", "R&D é&", "R&-D &AOk-&-" },
    { "control-character", "a\tb", "a&AAk-b" },
    { "empty", "", "" },
};

TEST(IMAPModifiedUTF7, EncodesAndDecodesExactly)
{
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IMAPModifiedUTF7::encode(c.utf8), c.wire);
        EXPECT_EQ(IMAPModifiedUTF7::decode(c.wire), std::string(c.utf8));
    }
}

TEST(IMAPModifiedUTF7, NamesThatAreNotModifiedUtf7StayAsListed)
{
    const std::pair<const char*, std::string_view> cases[] = {
        { "stray-ampersand", "R&D" },
        { "unterminated-run", "&AOk" },
        { "printable-ascii-inside-a-run", "&AEE-" },
        { "two-runs-in-a-row", "&AOk-&AOk-" },
        { "lone-high-surrogate", "&2D0-" },
        { "lone-low-surrogate", "&3gA-" },
        { "non-zero-padding-bits", "&AOl-" },
        { "bad-base64-character", "&AO/-" },
        { "raw-utf8", "Gönderilmiş" },
        { "control-byte", "a\tb" },
    };
    for (const auto& [name, wire] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IMAPModifiedUTF7::decode(wire), std::nullopt);
        EXPECT_EQ(IMAPModifiedUTF7::decodeOrKeep(wire), std::string(wire));
    }
}

// What a folder list shows for names servers list outside the canonical form: whatever still
// decodes is shown decoded, the rest as it came.
TEST(IMAPModifiedUTF7, ReadableNamesDecodeWhatDecodesAndKeepTheRest)
{
    const std::tuple<const char*, std::string_view, std::string_view> cases[] = {
        { "canonical", "[Gmail]/G&APY-nderilmi&AV8- Postalar", "[Gmail]/Gönderilmiş Postalar" },
        { "run-closed-by-the-end", "&Jjo", "\u263A" },
        { "run-closed-by-another-character", "&Jjo/Notes", "\u263A/Notes" },
        { "ascii-written-as-a-run", "&AGE-", "a" },
        { "two-runs-in-a-row", "&AOk-&AOk-", "éé" },
        { "zero-bits-left-over", "&AGEA-", "a" },
        { "non-zero-bits-left-over", "&AOl-", "&AOl-" },
        { "lone-high-surrogate", "x&2D0-y", "x&2D0-y" },
        { "control-character", "a&AAk-b&AOk", "a&AAk-bé" },
        { "stray-ampersand", "R&D", "R&D" },
        { "ampersand-at-the-end", "Notes&", "Notes&" },
        { "escaped-ampersand", "R&-D", "R&D" },
        { "raw-utf8", "Gönderilmiş", "Gönderilmiş" },
    };
    for (const auto& [name, wire, shown] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IMAPModifiedUTF7::readable(wire), shown);
    }
}

TEST(IMAPModifiedUTF7, IllFormedUtf8IsSentAsReplacementCharacter)
{
    EXPECT_EQ(IMAPModifiedUTF7::encode("a\xff"
                                       "b"),
        "a&,,0-b");
}

} // namespace
} // namespace zevezazi
