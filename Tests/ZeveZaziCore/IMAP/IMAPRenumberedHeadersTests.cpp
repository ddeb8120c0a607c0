#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedByteStream.h"
#include "ZeveZaziCore/IMAP/IMAPRenumberedHeaders.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"

namespace zevezazi {
namespace {

using test::ScriptedSession;

// One FETCH response carrying `fields` as the header-fields literal of UID `uid`.
std::string headerResponse(int sequence, std::uint32_t uid, const std::string& fields)
{
    return "* " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid)
        + " BODY[HEADER.FIELDS (MESSAGE-ID FROM SUBJECT DATE RECEIVED)] {" + std::to_string(fields.size()) + "}\r\n"
        + fields + ")\r\n";
}

const std::string planFields
    = "Message-ID: <plan@example.net>\r\nFrom: =?UTF-8?B?w4dpxJ9kZW0=?= <cigdem@example.net>\r\n"
      "Subject: =?UTF-8?Q?B=C3=BCt=C3=A7e?= plan\r\nDate: Mon, 2 Mar 2026 09:15:00 +0100\r\n\r\n";
const std::string undatedFields = "Received: from mx.example.net; Tue, 3 Mar 2026 10:00:00 +0000\r\n"
                                  "Message-ID: <undated@example.net>\r\nFrom: robot@example.net\r\n"
                                  "Subject: Undated\r\n\r\n";
const std::string noIDFields
    = "From: robot@example.net\r\nSubject: Nightly\r\nDate: Mon, 2 Mar 2026 03:00:00 +0000\r\n\r\n";

// The records must equal what the parser reads from the whole message: the stored copies were
// read so, and any difference leaves a message unmatched.
TEST(IMAPRenumberedHeaders, RecordsCarryTheFieldsOfTheWholeMessage)
{
    const std::vector<std::uint32_t> uids { 5, 6, 7 };
    ScriptedSession s(headerResponse(1, 5, planFields) + headerResponse(2, 6, undatedFields)
        + headerResponse(3, 7, noIDFields) + "A0001 OK done\r\n");
    std::vector<MailMessage> records;
    readRenumberedHeaders(s.session, uids, {},
        [&](std::vector<MailMessage>&& got) { records.insert(records.end(), got.begin(), got.end()); });
    EXPECT_EQ(s.record->written,
        "A0001 UID FETCH 5:7 (UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID FROM SUBJECT DATE RECEIVED)])\r\n");
    // The message without a Message-ID is told again only by its text: not read here.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& [record, fields] : { std::pair { records[0], planFields }, { records[1], undatedFields } }) {
        SCOPED_TRACE(record.subject);
        const ParsedMIMEMessage whole = MIMEParserEngine::parse(fields + "Some body text\r\n", {});
        EXPECT_EQ(record.messageIDHeader, whole.messageIDHeader);
        EXPECT_EQ(record.from.email, whole.from.email);
        EXPECT_EQ(record.subject, whole.subject);
        EXPECT_EQ(record.date, whole.date);
    }
    EXPECT_EQ(records[0].uid, 5u);
    EXPECT_EQ(records[0].subject, "Bütçe plan");
    EXPECT_EQ(records[1].uid, 6u);
    EXPECT_NE(records[1].date, reruvaz::TimePoint {}); // dated by its Received field
}

// A lying or broken server names no stored message wrongly: what cannot be told apart is left out.
TEST(IMAPRenumberedHeaders, AnswersThatCannotBeTrustedAreLeftOut)
{
    struct Row {
        const char* name;
        std::string reply;
        std::vector<std::uint32_t> kept;
    };
    const std::string other = "Message-ID: <other@example.net>\r\nFrom: a@example.net\r\nSubject: Other\r\n\r\n";
    const Row rows[] = {
        { "a UID outside the range asked", headerResponse(1, 9, planFields) + headerResponse(2, 6, other), { 6 } },
        { "a UID named twice", headerResponse(1, 5, planFields) + headerResponse(2, 5, other), {} },
        { "the fields as a quoted string", "* 1 FETCH (UID 5 BODY[HEADER.FIELDS (MESSAGE-ID)] \"x\")\r\n", {} },
        { "a UID that is no number",
            "* 1 FETCH (UID x5 BODY[HEADER.FIELDS (MESSAGE-ID)] {" + std::to_string(planFields.size()) + "}\r\n"
                + planFields + ")\r\n",
            {} },
        { "whole bodies instead of the fields", "* 1 FETCH (UID 5 BODY[] {3}\r\nabc)\r\n", {} },
        { "the fetch refused", "", {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint32_t> uids { 5, 6, 7 };
        const std::string status = row.reply.empty() ? "A0001 NO [SERVERBUG] no\r\n" : "A0001 OK done\r\n";
        ScriptedSession s(row.reply + status);
        std::vector<std::uint32_t> kept;
        readRenumberedHeaders(s.session, uids, {}, [&](std::vector<MailMessage>&& got) {
            for (const MailMessage& record : got)
                kept.push_back(record.uid);
        });
        EXPECT_EQ(kept, row.kept);
    }
}

// A large folder is read in windows of bounded size, each asked as one UID range; a refusal ends
// the walk without asking for the rest.
TEST(IMAPRenumberedHeaders, ALargeFolderIsReadInBoundedWindows)
{
    std::vector<std::uint32_t> uids;
    for (std::uint32_t uid = 1; uid <= kIMAPRenumberedHeadersPerFetch + 1; ++uid)
        uids.push_back(uid * 2);
    {
        ScriptedSession s("A0001 OK done\r\nA0002 OK done\r\n");
        int windows = 0;
        readRenumberedHeaders(s.session, uids, {}, [&](std::vector<MailMessage>&&) { ++windows; });
        EXPECT_EQ(windows, 2);
        EXPECT_NE(s.record->written.find("A0001 UID FETCH 2:1000 ("), std::string::npos);
        EXPECT_NE(s.record->written.find("A0002 UID FETCH 1002 ("), std::string::npos);
    }
    {
        ScriptedSession s("A0001 BAD too much\r\n");
        int windows = 0;
        readRenumberedHeaders(s.session, uids, {}, [&](std::vector<MailMessage>&&) { ++windows; });
        EXPECT_EQ(windows, 0);
        EXPECT_EQ(s.record->written.find("A0002"), std::string::npos);
    }
}

} // namespace
} // namespace zevezazi
