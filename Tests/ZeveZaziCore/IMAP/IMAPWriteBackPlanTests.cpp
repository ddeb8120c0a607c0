// How the changes waiting for a server become commands: the fewest UID STOREs for a run of flag
// changes, sets of ranges that a COPYUID answer can name whole, and the whole list sent in order
// over one conversation with a real Dovecot.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Support/DovecotServer.h"
#include "Support/IMAPFaultProxy.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/IMAP/IMAPWriteBackPlan.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {
namespace {

IMAPMessageLocation at(std::string folder, std::uint32_t uid, std::uint32_t validity = 7)
{
    return { MailMailboxKind::inbox, uid, validity, std::move(folder) };
}

IMAPWriteBackChange flags(std::optional<bool> read, std::optional<bool> starred, std::vector<IMAPMessageLocation> at)
{
    return { read, starred, std::nullopt, std::move(at) };
}

std::string describe(const IMAPFlagStore& store)
{
    std::string text = store.folder + " " + (store.add ? "+" : "-") + (store.seen ? "Seen" : "Flagged") + " ";
    for (const std::uint32_t uid : store.uids)
        text += std::to_string(uid) + ",";
    text += " by";
    for (const std::size_t change : store.changes)
        text += " " + std::to_string(change);
    return text;
}

TEST(IMAPWriteBackPlan, ARunOfFlagChangesBecomesTheFewestStores)
{
    struct Case {
        const char* name;
        std::vector<IMAPWriteBackChange> run;
        std::vector<std::string> stores;
    };
    const Case cases[] = {
        { "one-star", { flags(std::nullopt, true, { at("INBOX", 4) }) }, { "INBOX +Flagged 4, by 0" } },
        { "stars-of-many-changes-share-one-store",
            { flags(std::nullopt, true, { at("INBOX", 4) }), flags(std::nullopt, true, { at("INBOX", 2) }),
                flags(std::nullopt, true, { at("INBOX", 3) }) },
            { "INBOX +Flagged 2,3,4, by 0 1 2" } },
        // The server ends as after each change in turn: the unstar after the star wins.
        { "star-then-unstar-leaves-the-unstar",
            { flags(std::nullopt, true, { at("INBOX", 4), at("INBOX", 5) }),
                flags(std::nullopt, false, { at("INBOX", 4) }) },
            { "INBOX +Flagged 5, by 0", "INBOX -Flagged 4, by 1" } },
        { "read-and-star-are-told-apart",
            { flags(true, std::nullopt, { at("INBOX", 1) }), flags(std::nullopt, false, { at("INBOX", 1) }),
                flags(false, true, { at("INBOX", 2) }) },
            { "INBOX +Seen 1, by 0", "INBOX -Seen 2, by 2", "INBOX +Flagged 2, by 2", "INBOX -Flagged 1, by 1" } },
        { "folders-in-the-order-first-named", { flags(true, std::nullopt, { at("Sent", 9), at("INBOX", 1) }) },
            { "Sent +Seen 9, by 0", "INBOX +Seen 1, by 0" } },
        // The same name under another UIDVALIDITY names other messages: never one store.
        { "a-recreated-folder-is-another-folder",
            { flags(true, std::nullopt, { at("INBOX", 1, 7), at("INBOX", 1, 8) }) },
            { "INBOX +Seen 1, by 0", "INBOX +Seen 1, by 0" } },
        { "a-move-is-not-a-flag-change", { { std::nullopt, std::nullopt, MailMailboxKind::trash, { at("INBOX", 1) } } },
            {} },
        { "no-uid-no-store", { flags(true, std::nullopt, { at("INBOX", 0) }) }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> stores;
        for (const IMAPFlagStore& store : planFlagStores(c.run))
            stores.push_back(describe(store));
        EXPECT_EQ(stores, c.stores);
    }
}

TEST(IMAPWriteBackPlan, UIDsBecomeRangesThatACopyUIDAnswerNamesWhole)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> uids;
        std::size_t maxUIDs;
        std::vector<std::string> sets;
    };
    const Case cases[] = {
        { "none", {}, 10, {} },
        { "one", { 5 }, 10, { "5" } },
        { "a-run", { 1, 2, 3, 7, 9, 10, 11, 12 }, 100, { "1:3,7,9:12" } },
        { "at-the-bound", { 1, 2, 3, 4 }, 4, { "1:4" } },
        { "past-the-bound-a-run-is-cut", { 1, 2, 3, 4, 5 }, 4, { "1:4", "5" } },
        { "past-the-bound-singles", { 2, 4, 6, 8, 10 }, 2, { "2,4", "6,8", "10" } },
        { "the-largest-uid", { 4294967294u, 4294967295u }, 10, { "4294967294:4294967295" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uidRangeSets(c.uids, c.maxUIDs), c.sets);
    }
}

// RFC 5530's codes tell a refusal that may pass (the server busy, over quota) from one that
// will not (no right, a read-only folder); a NO without a code is tried again a few times.
TEST(IMAPWriteBackPlan, ARefusalIsTemporaryOnlyWhereItsCodeSaysSo)
{
    struct Case {
        const char* name;
        std::string_view line;
        bool temporary;
        std::string_view code;
    };
    constexpr Case cases[] = {
        { "unavailable", "A7 NO [UNAVAILABLE] Try again later", true, "UNAVAILABLE" },
        { "in-use", "A7 NO [INUSE] Mailbox in use", true, "INUSE" },
        { "server-bug", "A7 no [serverbug] oops", true, "SERVERBUG" },
        { "over-quota", "A7 NO [OVERQUOTA] Quota exceeded", true, "OVERQUOTA" },
        { "limit-with-argument", "A7 NO [LIMIT 5] Too many", true, "LIMIT" },
        { "no-without-code", "A7 NO Something failed", true, "" },
        { "no-permission", "A7 NO [NOPERM] Permission denied", false, "NOPERM" },
        { "cannot", "A7 NO [CANNOT] Read-only folder", false, "CANNOT" },
        { "read-only", "A7 NO [READ-ONLY] Mailbox is read-only", false, "READ-ONLY" },
        { "try-create", "A7 NO [TRYCREATE] No such folder", false, "TRYCREATE" },
        { "bad", "A7 BAD Error in IMAP command", false, "" },
        { "bad-with-code", "A7 BAD [CLIENTBUG] what", false, "CLIENTBUG" },
        { "no-tag-text", "A7", false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IMAPRefusal refusal = classifyRefusal(c.line);
        EXPECT_EQ(refusal.temporary, c.temporary);
        EXPECT_EQ(refusal.code, c.code);
        EXPECT_EQ(refusal.text, std::string(c.line.size() > 3 ? c.line.substr(3) : ""));
    }
}

// A Sent copy the server refuses for good is not tried at every start and sync: only the
// server's own refusal, by its code, ends it; a broken line or a refusal for now does not.
TEST(IMAPWriteBackPlan, OnlyTheServersRefusalForGoodEndsACommand)
{
    const struct {
        const char* name;
        MailNetworkError error;
        bool forGood;
    } rows[] = {
        { "cannot", MailNetworkError::protocolError("IMAP APPEND failed: NO [CANNOT] Sent is read-only"), true },
        { "bad", MailNetworkError::protocolError("IMAP APPEND rejected: BAD Message too large"), true },
        { "over-quota", MailNetworkError::protocolError("IMAP APPEND failed: NO [OVERQUOTA] Quota exceeded"), false },
        { "no-without-code", MailNetworkError::protocolError("IMAP APPEND failed: NO Try later"), false },
        { "out-of-grammar", MailNetworkError::protocolError("The server's answer is out of grammar"), false },
        { "cut", MailNetworkError::unexpectedEOF(), false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isRefusedForGood(row.error), row.forGood);
    }
}

// What a person reads of a refusal. Before, the notice quoted "NO [NOPERM] Permission denied
// (0.001 + 0.000 secs)." as it came.
TEST(IMAPWriteBackPlan, ARefusalIsToldInTheServersWordsAlone)
{
    struct Row {
        const char* name;
        std::string_view response;
        std::string_view spoken;
    };
    constexpr Row rows[] = {
        { "dovecot-refusal", "NO [NOPERM] Permission denied (0.001 + 0.000 secs).", "Permission denied." },
        { "dovecot-lock-wait", "NO [INUSE] Mailbox is locked (0.001 + 0.000 + 2.001 secs).", "Mailbox is locked." },
        { "no-timing", "NO [TRYCREATE] Mailbox doesn't exist: Trash", "Mailbox doesn't exist: Trash" },
        { "no-code", "NO Permission denied", "Permission denied" },
        { "bad-lower-case", "bad [CLIENTBUG] Invalid arguments.", "Invalid arguments." },
        { "code-with-arguments", "NO [LIMIT 5] Too many messages", "Too many messages" },
        { "code-alone", "NO [NOPERM]", "NOPERM" },
        { "code-and-timing-alone", "NO [NOPERM] (0.001 + 0.000 secs).", "NOPERM" },
        { "status-alone", "NO", "" },
        { "unclosed-bracket-stays", "NO [NOPERM denied", "[NOPERM denied" },
        { "parenthesis-of-words-stays", "NO Quota exceeded (mailbox full).", "Quota exceeded (mailbox full)." },
        { "word-beginning-like-a-status", "NOPE, not today", "NOPE, not today" },
        { "extra-blanks", "  NO   [NOPERM]   Denied  ", "Denied" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(imapText::spokenText(row.response), row.spoken);
    }
}

// ---- against Dovecot ----

using reruvaz::test::DovecotServer;

std::string mail(int n)
{
    return "From: Bob <bob@example.test>\r\nTo: alice@example.test\r\nSubject: Mail " + std::to_string(n)
        + "\r\nMessage-ID: <wb-" + std::to_string(n)
        + "@example.test>\r\nDate: 3 Nov 2023 10:00:00 +0000\r\n\r\nHi.\r\n";
}

bool hasFlag(const DovecotServer& server, std::string_view folder, std::uint32_t uid, std::string_view flag)
{
    for (const auto& message : server.messages(folder)) {
        if (message.uid == uid)
            return std::find(message.flags.begin(), message.flags.end(), flag) != message.flags.end();
    }
    return false;
}

class IMAPWriteBackDovecot : public ::testing::Test {
protected:
    void SetUp() override
    {
        trust = std::make_unique<reruvaz::test::ScopedEnv>("SSL_CERT_FILE", server.caFile().c_str());
        account = server.account(MailTLSMode::plainLocal);
        for (int n = 1; n <= 6; ++n)
            uids.push_back(server.append("INBOX", mail(n), {}, internalDateOf(n)));
        validity = server.uidValidity("INBOX");
    }

    IMAPMessageLocation inbox(std::size_t n) const { return at("INBOX", uids[n], validity); }

    // Sends the changes and tells what became of each, in order.
    std::vector<std::string> send(const std::vector<IMAPWriteBackChange>& changes)
    {
        std::vector<std::string> told;
        IMAPWriteBackReport report;
        report.done = [&](std::size_t change) { told.push_back("done " + std::to_string(change)); };
        report.moved = [&](std::size_t change, const IMAPMovedMessage& moved) {
            told.push_back("moved " + std::to_string(change) + ":" + std::to_string(moved.index) + " to " + moved.folder
                + (moved.uid ? "" : " without a UID"));
        };
        report.dropped
            = [&](std::size_t change, const std::string&) { told.push_back("dropped " + std::to_string(change)); };
        report.refused = [&](std::size_t change, const IMAPRefusal& refusal) {
            told.push_back("refused " + std::to_string(change) + " " + refusal.code);
        };
        report.waiting
            = [&](std::size_t change, const std::string&) { told.push_back("waiting " + std::to_string(change)); };
        NativeIMAPClient().writeBackChanges(account, server.password(), changes, report);
        return told;
    }

    // The internal date of the mail `n` in the inbox, which a copy of it keeps.
    static std::int64_t internalDateOf(int n) { return 1'700'000'000 + n; }

    // The message `n` as the program knows it, with its Message-ID.
    IMAPMessageLocation known(std::size_t n) const
    {
        IMAPMessageLocation location = inbox(n);
        location.messageIDHeader = "<wb-" + std::to_string(n + 1) + "@example.test>";
        return location;
    }

    // Another mail program moves the message `n` from the inbox to `folder`.
    std::uint32_t movedElsewhere(std::size_t n, std::string_view folder)
    {
        const auto folders = server.listFolders();
        if (std::none_of(folders.begin(), folders.end(), [&](const auto& f) { return f.name == folder; }))
            server.createFolder(folder);
        const std::uint32_t uid = server.append(folder, mail(static_cast<int>(n) + 1));
        server.storeFlags("INBOX", uids[n], '+', { "\\Deleted" });
        server.expunge("INBOX");
        return uid;
    }

    // The client's conversations go through a proxy from now on, which counts what they say.
    void throughProxy()
    {
        proxy = std::make_unique<reruvaz::test::IMAPFaultProxy>(server.port(MailTLSMode::plainLocal));
        account = proxy->route(account);
    }

    explicit IMAPWriteBackDovecot(DovecotServer::Options options = {})
        : server(std::move(options))
    {
    }

    DovecotServer server;
    std::unique_ptr<reruvaz::test::ScopedEnv> trust;
    std::unique_ptr<reruvaz::test::IMAPFaultProxy> proxy;
    MailAccount account;
    std::vector<std::uint32_t> uids;
    std::uint32_t validity = 0;
};

// The changes of many clicks go over one conversation, the later one over the earlier: a star set
// and taken back ends unstarred, a star set right after a move reaches the message where it lies now.
TEST_F(IMAPWriteBackDovecot, ChangesGoInTheirOrderOverOneConversation)
{
    // Counted where the client connects: the server's log may trail behind on a busy machine.
    throughProxy();
    const std::vector<IMAPWriteBackChange> changes {
        flags(std::nullopt, true, { inbox(0), inbox(1), inbox(2), inbox(3) }),
        flags(true, std::nullopt, { inbox(0), inbox(3) }), flags(std::nullopt, false, { inbox(1) }),
        { std::nullopt, std::nullopt, MailMailboxKind::archive, { inbox(2), inbox(3) } },
        flags(std::nullopt, false, { inbox(2) }), // follows the message into the archive
    };
    EXPECT_EQ(send(changes),
        (std::vector<std::string> {
            "done 0", "done 1", "done 2", "moved 3:0 to Archive", "moved 3:1 to Archive", "done 3", "done 4" }));
    EXPECT_EQ(proxy->connections(), 1u);
    EXPECT_TRUE(hasFlag(server, "INBOX", uids[0], "\\Flagged"));
    EXPECT_TRUE(hasFlag(server, "INBOX", uids[0], "\\Seen"));
    EXPECT_FALSE(hasFlag(server, "INBOX", uids[1], "\\Flagged"));
    EXPECT_EQ(server.messages("INBOX").size(), 4u);
    const auto archived = server.messages("Archive");
    ASSERT_EQ(archived.size(), 2u);
    for (const auto& message : archived) {
        const bool wasTwo = message.uid == archived.front().uid;
        EXPECT_EQ(std::find(message.flags.begin(), message.flags.end(), "\\Flagged") != message.flags.end(), !wasTwo)
            << "the unstar after the move missed the message in the archive";
    }
}

// A moved message is told by the index it has in the change as given, also where a message before
// it is left out (one without a UID and without a Message-ID, which waits, told so): told by its
// place in what was sent, the next message's new place went to the one before it.
TEST_F(IMAPWriteBackDovecot, AMoveIsToldByTheIndexItsMessageHasInTheChange)
{
    const std::vector<IMAPWriteBackChange> changes {
        { std::nullopt, std::nullopt, MailMailboxKind::archive, { at("INBOX", 0, validity), inbox(2) } },
    };
    EXPECT_EQ(send(changes), (std::vector<std::string> { "waiting 0", "moved 0:1 to Archive" }));
    EXPECT_EQ(server.messages("Archive").size(), 1u);
}

// What the server cannot take is dropped, told once, and the rest goes on: a message expunged
// meanwhile, a folder gone, a folder made anew under another UIDVALIDITY.
TEST_F(IMAPWriteBackDovecot, WhatTheServerCannotTakeIsDroppedAndTheRestGoesOn)
{
    server.storeFlags("INBOX", uids[4], '+', { "\\Deleted" });
    server.expunge("INBOX");
    const std::vector<IMAPWriteBackChange> changes {
        flags(std::nullopt, true, { inbox(4) }), // gone from the server: nothing to change
        flags(std::nullopt, true, { at("Gone", 3, 5) }),
        flags(std::nullopt, true, { at("INBOX", uids[5], validity + 1) }),
        { std::nullopt, std::nullopt, MailMailboxKind::trash, { inbox(4) } },
        flags(true, std::nullopt, { inbox(5) }),
    };
    const auto told = send(changes);
    EXPECT_EQ(std::count(told.begin(), told.end(), "dropped 1"), 1);
    EXPECT_EQ(std::count(told.begin(), told.end(), "dropped 2"), 1);
    for (const char* done : { "done 0", "done 1", "done 2", "done 3", "done 4" })
        EXPECT_EQ(std::count(told.begin(), told.end(), done), 1) << done;
    EXPECT_FALSE(hasFlag(server, "INBOX", uids[5], "\\Flagged"));
    EXPECT_TRUE(hasFlag(server, "INBOX", uids[5], "\\Seen"));
    EXPECT_TRUE(server.messages("Trash").empty());
}

// A move the server carried out whose answer never arrived (a kill, a quit's deadline, a cut
// line) is sent again: the server answers OK naming nothing, and the message is found in the
// archive by its Message-ID, once, under the UID it has there.
TEST_F(IMAPWriteBackDovecot, AMoveWhoseAnswerWasLostIsFoundWhereTheServerPutIt)
{
    const std::vector<IMAPWriteBackChange> changes {
        { std::nullopt, std::nullopt, MailMailboxKind::archive, { known(0) } },
    };
    ASSERT_EQ(send(changes), (std::vector<std::string> { "moved 0:0 to Archive", "done 0" }));
    std::vector<std::string> told;
    std::optional<std::uint32_t> foundUID;
    IMAPWriteBackReport report;
    report.done = [&](std::size_t change) { told.push_back("done " + std::to_string(change)); };
    report.moved = [&](std::size_t, const IMAPMovedMessage& moved) {
        told.push_back("moved to " + moved.folder);
        foundUID = moved.uid;
    };
    report.dropped = [&](std::size_t, const std::string& why) { told.push_back("dropped: " + why); };
    NativeIMAPClient().writeBackChanges(account, server.password(), changes, report);
    EXPECT_EQ(told, (std::vector<std::string> { "moved to Archive", "done 0" }));
    const auto archived = server.messages("Archive");
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_EQ(foundUID, archived.front().uid);
}

// A bulk move the server carried out in part (cut between its commands, its answers lost) is
// sent again: the messages the source no longer holds are found in the target all in one search,
// not one search each, and the rest is moved; each once, under the UID it has there.
TEST_F(IMAPWriteBackDovecot, ABulkMoveCutBetweenItsCommandsIsFoundAgainInOneSearch)
{
    for (std::size_t n = 0; n < 4; ++n)
        movedElsewhere(n, "Archive");
    throughProxy();
    IMAPWriteBackChange archive { std::nullopt, std::nullopt, MailMailboxKind::archive, {} };
    for (std::size_t n = 0; n < 6; ++n)
        archive.messages.push_back(known(n));
    const auto told = send({ archive });
    for (std::size_t n = 0; n < 6; ++n)
        EXPECT_EQ(std::count(told.begin(), told.end(), "moved 0:" + std::to_string(n) + " to Archive"), 1) << n;
    EXPECT_EQ(std::count(told.begin(), told.end(), "done 0"), 1);
    EXPECT_EQ(proxy->countCommands("UID SEARCH"), 1u);
    EXPECT_TRUE(server.messages("INBOX").empty());
    EXPECT_EQ(server.messages("Archive").size(), 6u);
}

// A move whose target is where the message's place says it lies is not taken as done on that
// word alone: a move whose answer was lost (or another program) may have taken it on since. Read
// back, the UID is gone; the message is found in the trash and the move goes from there next.
TEST_F(IMAPWriteBackDovecot, AMoveToWhereItsPlaceSaysItLiesIsCheckedFirst)
{
    movedElsewhere(1, "Trash");
    const std::vector<IMAPWriteBackChange> changes {
        { std::nullopt, std::nullopt, MailMailboxKind::inbox, { known(1) } },
    };
    EXPECT_EQ(send(changes), (std::vector<std::string> { "moved 0:0 to Trash" }));
}

// A star for a UID another program moved away: the OK of the STORE proves nothing, the flags read
// back show the UID gone, and the message is found in the trash by its Message-ID. The change is
// not done: it goes there next, and lands.
TEST_F(IMAPWriteBackDovecot, AFlagForAMessageMovedElsewhereFollowsItThere)
{
    const std::uint32_t inTrash = movedElsewhere(1, "Trash");
    EXPECT_EQ(send({ flags(std::nullopt, true, { known(1) }) }), (std::vector<std::string> { "moved 0:0 to Trash" }));
    IMAPMessageLocation there = known(1);
    there.remoteFolderName = "Trash";
    there.uid = inTrash;
    there.uidValidity = server.uidValidity("Trash");
    EXPECT_EQ(send({ flags(std::nullopt, true, { there }) }), (std::vector<std::string> { "done 0" }));
    EXPECT_TRUE(hasFlag(server, "Trash", inTrash, "\\Flagged"));
}

// A message bearing the Message-ID of the one looked for lies in the trash as well (a copy filed
// there, mail sent again). Where the message lies in the folder it was known in, it is taken
// there; moved elsewhere meanwhile, either could be it, so neither is changed and the change waits.
TEST_F(IMAPWriteBackDovecot, ALookAlikeInAnotherFolderIsNeverTakenForTheMessage)
{
    server.createFolder("Trash");
    const std::uint32_t lookAlike = server.append("Trash", mail(2));
    // Its UID unknown (another UIDVALIDITY), still in the inbox.
    IMAPMessageLocation unknown = known(1);
    unknown.uid = 0;
    // Found (the star goes there next), not left waiting.
    EXPECT_EQ(send({ flags(std::nullopt, true, { unknown }) }), (std::vector<std::string> { "moved 0:0 to INBOX" }));

    // Moved (by another program, which leaves the star behind) to the archive.
    const std::uint32_t archived = movedElsewhere(1, "Archive");
    EXPECT_EQ(send({ flags(std::nullopt, true, { known(1) }) }), (std::vector<std::string> { "waiting 0" }));
    EXPECT_FALSE(hasFlag(server, "Archive", archived, "\\Flagged"));
    EXPECT_FALSE(hasFlag(server, "Trash", lookAlike, "\\Flagged"));
}

// A message whose UID is unknown (0) is looked for by its Message-ID before its change goes.
TEST_F(IMAPWriteBackDovecot, AMessageWithoutAKnownUIDIsFoundByItsMessageID)
{
    const std::uint32_t archived = movedElsewhere(2, "Archive");
    IMAPMessageLocation unknown = known(2);
    unknown.uid = 0;
    std::vector<std::string> told;
    IMAPWriteBackReport report;
    report.done = [&](std::size_t change) { told.push_back("done " + std::to_string(change)); };
    report.moved = [&](std::size_t, const IMAPMovedMessage& moved) {
        told.push_back("found in " + moved.folder + (moved.uid == archived ? " under its UID" : " under another UID"));
    };
    report.dropped = [&](std::size_t, const std::string& why) { told.push_back("dropped: " + why); };
    NativeIMAPClient().writeBackChanges(account, server.password(),
        std::vector<IMAPWriteBackChange> { { std::nullopt, std::nullopt, std::nullopt, { unknown } } }, report);
    EXPECT_EQ(told, (std::vector<std::string> { "found in Archive under its UID", "done 0" }));
}

// Many messages whose UIDs are unknown (a folder's UIDVALIDITY lost or changed) are looked for
// together: one search in each folder for them all, each found under its own UID.
TEST_F(IMAPWriteBackDovecot, MessagesWithoutKnownUIDsAreFoundInOneSearchAFolder)
{
    std::map<std::size_t, std::uint32_t> archived;
    for (std::size_t n = 0; n < 4; ++n)
        archived[n] = movedElsewhere(n, "Archive");
    IMAPWriteBackChange star = flags(std::nullopt, true, {});
    for (std::size_t n = 0; n < 6; ++n) {
        star.messages.push_back(known(n));
        star.messages.back().uid = 0;
    }
    throughProxy();
    std::vector<std::pair<std::size_t, std::string>> found;
    IMAPWriteBackReport report;
    report.done = [](std::size_t) {};
    report.moved = [&](std::size_t, const IMAPMovedMessage& moved) {
        found.emplace_back(moved.index, moved.folder + " " + std::to_string(moved.uid.value_or(0)));
    };
    report.dropped = [](std::size_t, const std::string&) {};
    NativeIMAPClient().writeBackChanges(account, server.password(), std::vector<IMAPWriteBackChange> { star }, report);
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::size_t, std::string>> expected;
    for (std::size_t n = 0; n < 6; ++n)
        expected.emplace_back(n, n < 4 ? "Archive " + std::to_string(archived[n]) : "INBOX " + std::to_string(uids[n]));
    EXPECT_EQ(found, expected);
    EXPECT_EQ(proxy->countCommands("UID SEARCH"), 2u) << "one in the inbox, one in the archive";
}

// A server without MOVE: a copy an earlier conversation made before it was cut (the original
// still in the inbox, not yet expunged) is taken as the moved message instead of copying again,
// with the read and star the original has now.
class IMAPWriteBackWithoutMove : public IMAPWriteBackDovecot {
protected:
    IMAPWriteBackWithoutMove()
        : IMAPWriteBackDovecot({ .moveCapability = false })
    {
    }
};

TEST_F(IMAPWriteBackWithoutMove, ACopyThatLandedBeforeIsNotCopiedAgain)
{
    const auto capabilities = server.capabilities();
    ASSERT_TRUE(std::find(capabilities.begin(), capabilities.end(), "MOVE") == capabilities.end());
    server.createFolder("Archive");
    // Copied while read; since, marked unread and starred (changes that reached the original).
    const std::uint32_t copied = server.append("Archive", mail(1), { "\\Seen" }, internalDateOf(1));
    server.storeFlags("INBOX", uids[0], '+', { "\\Flagged" });
    IMAPWriteBackChange move { std::nullopt, std::nullopt, MailMailboxKind::archive, { known(0) } };
    move.mayHaveBeenSent = true;
    EXPECT_EQ(send({ move }), (std::vector<std::string> { "moved 0:0 to Archive", "done 0" }));
    const auto archived = server.messages("Archive");
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_EQ(archived.front().uid, copied);
    EXPECT_TRUE(hasFlag(server, "Archive", copied, "\\Flagged"));
    EXPECT_FALSE(hasFlag(server, "Archive", copied, "\\Seen"));
    for (const auto& message : server.messages("INBOX"))
        EXPECT_NE(message.uid, uids[0]) << "the original stayed in the inbox";
}

// Mail in the target that only looks like the message is never taken for its copy: the original
// is moved (copied, then expunged) and the look-alike left as it was. A HEADER search matches a
// part of a Message-ID; two messages may share one.
struct LookAlike {
    const char* name;
    std::string mail; // put in the archive before the move
    std::optional<std::int64_t> internalDate;
};

TEST_F(IMAPWriteBackWithoutMove, ALookAlikeInTheTargetIsNeverTakenForTheCopy)
{
    const std::string same = mail(1);
    std::string wider = same;
    wider.replace(wider.find("<wb-1@"), 6, "<xwb-1@");
    std::string longer = same;
    longer.replace(longer.find("Hi."), 3, "Hi there, a longer body.");
    const LookAlike rows[] = {
        { "a-message-id-that-holds-it", wider, internalDateOf(1) },
        { "the-same-message-id-another-size", longer, internalDateOf(1) },
        { "the-same-message-id-another-date", same, internalDateOf(1) + 3600 },
    };
    for (const LookAlike& row : rows) {
        SCOPED_TRACE(row.name);
        const auto folders = server.listFolders();
        if (std::any_of(folders.begin(), folders.end(), [](const auto& f) { return f.name == "Archive"; }))
            server.deleteFolder("Archive");
        server.createFolder("Archive");
        const std::uint32_t decoy = server.append("Archive", row.mail, {}, row.internalDate);
        const std::uint32_t original = server.append("INBOX", mail(1), {}, internalDateOf(1));
        IMAPMessageLocation message = known(0);
        message.uid = original;
        IMAPWriteBackChange move { std::nullopt, std::nullopt, MailMailboxKind::archive, { message } };
        move.mayHaveBeenSent = true;
        const auto told = send({ move });
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told.back(), "done 0");
        const auto archived = server.messages("Archive");
        ASSERT_EQ(archived.size(), 2u) << "the look-alike was taken for the copy and the original expunged";
        EXPECT_EQ(archived.front().uid, decoy);
        for (const auto& left : server.messages("INBOX"))
            EXPECT_NE(left.uid, original);
    }
}

} // namespace
} // namespace zevezazi
