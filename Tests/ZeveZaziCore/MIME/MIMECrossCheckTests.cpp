// Checks the MIME parser against Python's email package: a script composes varied messages
// (Turkish, Cyrillic and CJK text in legacy charsets, quoted-printable and base64, nested
// multiparts, inline images, RFC 2231 file names) and records what Python reads back from each
// file; every field must come out the same here. Both sides agree on which leaves are attachments,
// so a mismatch points at structure, header decoding, charset or transfer decoding.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Text/Text.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"

using namespace zevezazi;

namespace {

// The messages all carry a Date; a different `now` would show up as a date mismatch.
const reruvaz::TimePoint parseTime = std::chrono::sys_days { std::chrono::year { 2000 } / 1 / 1 };

// Line endings vary on purpose (half the files use bare LF); what matters is the text.
std::string normalized(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return reruvaz::text::trimWhitespaceAndNewlines(out);
}

nlohmann::json composeMessages(const std::filesystem::path& folder)
{
    const std::string script = std::string(ZEVEZAZI_TEST_SUPPORT_DIR) + "/compose_messages.py";
    const auto result = reruvaz::ZirnProcessRunner::run("/usr/bin/env", { "python3", script, folder.string() });
    if (result.exitCode != 0)
        ADD_FAILURE() << "compose_messages.py failed: " << result.stderrString();
    return nlohmann::json::parse(reruvaz::test::readAll(folder / "manifest.json"));
}

void expectAddress(const MailAddress& actual, const nlohmann::json& expected)
{
    EXPECT_EQ(actual.name, expected.at("name").get<std::string>());
    EXPECT_EQ(actual.email, expected.at("email").get<std::string>());
}

void expectSameAsPython(const ParsedMIMEMessage& message, const nlohmann::json& expected)
{
    EXPECT_EQ(message.subject, expected.at("subject").get<std::string>());
    expectAddress(message.from, expected.at("from").at(0));
    const auto& to = expected.at("to");
    ASSERT_EQ(message.to.size(), to.size());
    for (std::size_t i = 0; i < to.size(); ++i)
        expectAddress(message.to[i], to[i]);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(message.date.time_since_epoch()).count(),
        expected.at("date").get<std::int64_t>());

    // Without a plain-text part the text is derived from the HTML, which Python does not do.
    if (!expected.at("text").is_null()) {
        EXPECT_EQ(normalized(message.plainTextBody), normalized(expected.at("text").get<std::string>()));
    }
    if (expected.at("html").is_null()) {
        EXPECT_FALSE(message.htmlBody.has_value());
    } else {
        ASSERT_TRUE(message.htmlBody.has_value());
        EXPECT_EQ(normalized(*message.htmlBody), normalized(expected.at("html").get<std::string>()));
    }

    const auto& attachments = expected.at("attachments");
    ASSERT_EQ(message.attachments.size(), attachments.size());
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        EXPECT_EQ(message.attachments[i].filename, attachments[i].at("name").get<std::string>());
        EXPECT_EQ(message.attachments[i].data.size(), attachments[i].at("size").get<std::size_t>());
        EXPECT_EQ(message.attachments[i].sha256, attachments[i].at("sha256").get<std::string>());
    }
}

} // namespace

TEST(MIMECrossCheck, EveryComposedMessageReadsAsPythonReadsIt)
{
    const reruvaz::test::TempDir folder;
    const nlohmann::json manifest = composeMessages(folder.path());
    // Every language, structure and transfer encoding appears at least twice.
    ASSERT_GE(manifest.size(), 60U);
    for (const auto& expected : manifest) {
        const std::string file = expected.at("file").get<std::string>();
        SCOPED_TRACE(file);
        expectSameAsPython(MIMEParserEngine::parse(reruvaz::test::readAll(folder.path() / file), parseTime), expected);
    }
}
