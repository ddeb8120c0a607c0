#include "ZeveZaziCore/MIME/MboxSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace zevezazi;

namespace {

struct SplitResult {
    std::vector<std::string> messages;
    std::vector<MboxOversizedMessage> oversized;
};

// Feeds the archive in chunks of `chunkSize` bytes (0: all at once).
SplitResult split(std::string_view archive, std::size_t chunkSize, std::size_t maxMessageBytes = 1 << 20)
{
    SplitResult result;
    MboxSplitter splitter([&](std::string_view message) { result.messages.emplace_back(message); },
        [&](const MboxOversizedMessage& skipped) { result.oversized.push_back(skipped); }, maxMessageBytes);
    if (chunkSize == 0) {
        splitter.step(archive);
    } else {
        for (std::size_t i = 0; i < archive.size(); i += chunkSize)
            splitter.step(archive.substr(i, chunkSize));
    }
    splitter.finish();
    return result;
}

struct MboxSplitCase {
    const char* name;
    std::string archive;
    std::vector<std::string> expected;
};

const std::vector<MboxSplitCase>& mboxSplitCases()
{
    static const std::vector<MboxSplitCase> cases {
        { "three messages in file order",
            "From alice@example.com Thu Jan  1 00:00:00 1970\nSubject: one\n\nBody one\n\n"
            "From bob@example.com Fri Jan  2 10:11:12 1970\nSubject: two\n\nBody two\n\n"
            "From carol@example.com Sat Jan  3 23:59:59 1970\nSubject: three\n\nBody three\n",
            { "Subject: one\n\nBody one", "Subject: two\n\nBody two", "Subject: three\n\nBody three" } },
        { "a paragraph opening with From after a blank line stays in the body",
            "From a@example.com Thu Jan  1 00:00:00 1970\nSubject: x\n\nHello,\n\n"
            "From my point of view, the meeting went well.\n\nBye\n",
            { "Subject: x\n\nHello,\n\nFrom my point of view, the meeting went well.\n\nBye" } },
        { "a separator-shaped line without a blank line before it stays in the body",
            "From a@example.com Thu Jan  1 00:00:00 1970\nSubject: x\n\nquoted log:\n"
            "From b@example.com Fri Jan  2 10:11:12 1970\nend\n",
            { "Subject: x\n\nquoted log:\nFrom b@example.com Fri Jan  2 10:11:12 1970\nend" } },
        // KMail wrote the next separator straight after a message's closing delimiter: the
        // second message was read as the first one's epilogue and never shown.
        { "a separator without a blank line before it opens a message when a header follows",
            "From a@example.com Thu Jan  1 00:00:00 1970\nSubject: one\n\n--b--\n"
            "From b@example.com Fri Jan  2 10:11:12 1970\nFrom: b@example.com\nSubject: two\n\nBody two\n",
            { "Subject: one\n\n--b--", "From: b@example.com\nSubject: two\n\nBody two" } },
        { "a held separator-shaped line at the very end stays in the body",
            "From a@example.com Thu Jan  1 00:00:00 1970\nSubject: x\n\ntext\nFrom b@example.com Fri Jan  2 10:11:12 "
            "1970",
            { "Subject: x\n\ntext\nFrom b@example.com Fri Jan  2 10:11:12 1970" } },
        { "quoted From lines lose one level of quoting",
            "From a@example.com Thu Jan  1 00:00:00 1970\nSubject: q\n\n>From here\n>>From there\n"
            ">>>From far\n>Fromage\n> From spaced\n",
            { "Subject: q\n\nFrom here\n>From there\n>>From far\n>Fromage\n> From spaced" } },
        { "CR LF archive comes out with LF line ends",
            "From a@example.com Thu Jan  1 00:00:00 1970\r\nSubject: one\r\n\r\nBody\r\n\r\n"
            "From b@example.com Thu Jan  1 00:00:00 1970\r\nSubject: two\r\n\r\n>From x\r\n",
            { "Subject: one\n\nBody", "Subject: two\n\nFrom x" } },
        { "empty archive", "", {} },
        { "blank archive", "\n\n  \r\n\t\n", {} },
        { "separators only",
            "From a@example.com Thu Jan  1 00:00:00 1970\n\nFrom b@example.com Thu Jan  1 00:00:00 1970\n", {} },
        { "last message without trailing line break",
            "From a@example.com Thu Jan  1 00:00:00 1970\nSubject: end\n\nno newline",
            { "Subject: end\n\nno newline" } },
        { "blank lines before the first separator are skipped",
            "\n\n\nFrom a@example.com Thu Jan  1 00:00:00 1970\nSubject: one\n\nBody\n", { "Subject: one\n\nBody" } },
        { "text before the first separator is a message of its own",
            "Subject: stray\n\nstray body\n\nFrom a@example.com Thu Jan  1 00:00:00 1970\nSubject: one\n\nBody\n",
            { "Subject: stray\n\nstray body", "Subject: one\n\nBody" } },
        { "a single message without separator", "Subject: plain\n\nJust a file\n",
            { "Subject: plain\n\nJust a file" } },
        { "blank lines inside a body are kept, trailing ones dropped",
            "From a@example.com Thu Jan  1 00:00:00 1970\nSubject: gaps\n\nA\n\n\nB\n\n\n\n",
            { "Subject: gaps\n\nA\n\n\nB" } },
        { "numeric zone and zone-last date forms",
            "From 1234@xxx Mon Jan 01 00:00:00 +0000 2021\nSubject: one\n\nA\n\n"
            "From MAILER-DAEMON Fri Jul  8 12:08:34 2011 +0200\nSubject: two\n\nB\n",
            { "Subject: one\n\nA", "Subject: two\n\nB" } },
    };
    return cases;
}

TEST(MboxSplitterTest, SplitsTheSameWhateverTheChunkSize)
{
    for (const auto& testCase : mboxSplitCases()) {
        for (std::size_t chunkSize : { 0u, 1u, 3u, 64u }) {
            SCOPED_TRACE(std::string(testCase.name) + ", chunk " + std::to_string(chunkSize));
            auto result = split(testCase.archive, chunkSize);
            EXPECT_EQ(result.messages, testCase.expected);
            EXPECT_TRUE(result.oversized.empty());
        }
    }
}

TEST(MboxSplitterTest, InvalidUtf8InOneMessageLeavesTheOthersAlone)
{
    const std::string utf8 = "Subject: Gr\xC3\xBC\xC3\x9F"
                             "e\n\n\xC5\x9F\x65ker \xC4\xB0stanbul";
    const std::string latin1 = "Subject: caf\xE9\nContent-Type: text/plain; charset=iso-8859-1\n\nd\xE9j\xE0 \xFF";
    const std::string archive = "From a@example.com Thu Jan  1 00:00:00 1970\n" + utf8 + "\n\n"
        + "From b@example.com Thu Jan  1 00:00:00 1970\n" + latin1 + "\n\n"
        + "From c@example.com Thu Jan  1 00:00:00 1970\n" + utf8 + "\n";
    for (std::size_t chunkSize : { 0u, 1u }) {
        auto result = split(archive, chunkSize);
        // Byte for byte: no message is re-encoded because another one is not UTF-8.
        EXPECT_EQ(result.messages, (std::vector<std::string> { utf8, latin1, utf8 }));
    }
}

TEST(MboxSplitterTest, MessageOverTheBoundIsReportedAndTheOthersKept)
{
    const std::string big(200, 'x');
    struct Case {
        const char* name;
        std::string archive;
    };
    const Case cases[] {
        // Many short lines, and one long line with no line break at all until the end.
        { "long body",
            "From a@example.com Thu Jan  1 00:00:00 1970\nSubject: big\n\n" + std::string(50, 'y') + "\n" + big + "\n"
                + big + "\n\n" },
        { "one long line", "From a@example.com Thu Jan  1 00:00:00 1970\n" + big + big + "\n\n" },
    };
    for (const auto& testCase : cases) {
        const std::string archive = "From s@example.com Thu Jan  1 00:00:00 1970\nSubject: small\n\nok\n\n"
            + testCase.archive + "From t@example.com Thu Jan  1 00:00:00 1970\nSubject: after\n\nfine\n";
        for (std::size_t chunkSize : { 0u, 1u, 7u }) {
            SCOPED_TRACE(std::string(testCase.name) + ", chunk " + std::to_string(chunkSize));
            auto result = split(archive, chunkSize, 128);
            EXPECT_EQ(result.messages, (std::vector<std::string> { "Subject: small\n\nok", "Subject: after\n\nfine" }));
            ASSERT_EQ(result.oversized.size(), 1u);
            EXPECT_EQ(result.oversized[0].index, 1u);
            EXPECT_GT(result.oversized[0].byteCount, 128u);
        }
    }
}

TEST(MboxSplitterTest, SeparatorShape)
{
    struct Case {
        std::string_view line;
        bool separator;
    };
    const Case cases[] {
        { "From alice@example.com Thu Jan  1 00:00:00 1970", true },
        { "From alice@example.com Thu Jan 01 00:00 1970", true },
        { "From 1234@xxx Mon Jan 01 00:00:00 +0000 2021", true },
        { "From alice@example.com Thu, 1 Jan 1970 00:00:00 +0000", true },
        { "From - Thu Jan  1 00:00:00 1970", true },
        { "From my point of view, this is fine", false },
        { "From my point of view on Mon Jan 5 at 10:30 in 2024", false },
        { "From alice@example.com", false },
        { "From alice@example.com Thu Jan", false },
        { "From alice@example.com yesterday 10:00 1970", false },
        { "from alice@example.com Thu Jan  1 00:00:00 1970", false },
        { "From: alice@example.com Thu Jan  1 00:00:00 1970", false },
        { ">From alice@example.com Thu Jan  1 00:00:00 1970", false },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(MboxSplitter::isSeparatorLine(testCase.line), testCase.separator) << testCase.line;
}

TEST(MboxSplitterTest, SplitMboxMessagesSplitsABufferInMemory)
{
    auto messages
        = MIMEParserEngine::splitMboxMessages("From a@example.com Thu Jan  1 00:00:00 1970\nSubject: one\n\n>From A\n\n"
                                              "From b@example.com Thu Jan  1 00:00:00 1970\nSubject: two\n\nB\n");
    EXPECT_EQ(messages, (std::vector<std::string> { "Subject: one\n\nFrom A", "Subject: two\n\nB" }));
}

TEST(MboxSplitterTest, SplitterIsReusableAfterFinish)
{
    std::vector<std::string> messages;
    MboxSplitter splitter([&](std::string_view message) { messages.emplace_back(message); });
    splitter.step("Subject: one\n\npartial");
    splitter.finish();
    splitter.step("From a@example.com Thu Jan  1 00:00:00 1970\nSubject: two\n\nB");
    splitter.finish();
    EXPECT_EQ(messages, (std::vector<std::string> { "Subject: one\n\npartial", "Subject: two\n\nB" }));
}

} // namespace
