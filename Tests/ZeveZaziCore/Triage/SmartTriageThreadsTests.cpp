#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Support/ProcessMemory.h"
#include "TriageTestMessages.h"
#include "ZeveZaziCore/Triage/ThreadJoinKeyRegistry.h"

using namespace zevezazi;
using namespace zevezazi::SmartTriageEngine;
using triagetest::at;
using triagetest::message;
using triagetest::uuid;

namespace {

struct SubjectCase {
    const char* name;
    std::string_view subject;
    std::string_view normalized;
};

// ASCII rows take the hand-written path, rows with other letters the regular expressions; both
// must agree with the same rules.
constexpr SubjectCase kSubjectCases[] = {
    { "several-prefixes-any-case", "RE: Fwd:  re[2]:   Budget   plan ", "budget plan" },
    { "several-prefixes-turkish-text", "RE: Fwd:  re[2]:   Bütçe   PLANI ",
        "bütçe plani" }, // locale-independent: I becomes i
    { "count-with-blanks", "Re [3] : Hello", "hello" },
    { "turkish-and-nordic-prefixes", "YNT: Ilt: AW: SV: VS: Toplantı Notları", "toplantı notları" },
    { "fw-and-fwd", "FW: FWD:x", "x" },
    { "prefix-in-the-middle-stays", "Budget Re: plan", "budget re: plan" },
    { "word-starting-like-a-prefix", "Review notes", "review notes" },
    { "empty-brackets-are-no-count", "Re[]: x", "re[]: x" },
    { "only-prefixes", " Re: Fwd: ", "" },
    { "white-space-runs", "Re:\tweekly\n\n report\v now", "weekly report now" },
    { "unicode-blanks", "Re:\u00A0Fatura\u2003Ekim", "fatura ekim" },
    { "long-s-matches-s-without-case", "\u017Fv: Hej", "hej" },
    { "non-ascii-digits-in-count", "Re[\u0663]: Merhaba", "merhaba" },
    { "turkish-capitals-after-prefix", "YNT: ÇOK ÖNEMLİ", "çok önemli\u0307" },
    { "control-characters-are-kept", "a\x1F b", "a\x1F b" },
    { "empty", "", "" },
};

} // namespace

TEST(SmartTriageThreads, NormalizesSubjects)
{
    for (const auto& c : kSubjectCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizeSubjectForThreading(c.subject), c.normalized);
    }
}

TEST(SmartTriageThreads, ComputesThreadIDs)
{
    const auto withHeaders = [](std::string subject, std::vector<std::string> references,
                                 std::optional<std::string> inReplyTo, std::string messageID) {
        MailMessage m = message(7, std::move(subject), "2026-01-01T00:00:00Z");
        m.references = std::move(references);
        m.inReplyTo = std::move(inReplyTo);
        m.messageIDHeader = std::move(messageID);
        return m;
    };
    struct Case {
        const char* name;
        MailMessage message;
        std::string expected;
    };
    const Case cases[] = {
        { "first-reference-wins", withHeaders("Hi", { "<A@X>", "<B@x>" }, "<C@x>", "<M@x>"), "rfc:<a@x>" },
        { "empty-first-reference-falls-to-in-reply-to", withHeaders("Hi", { "", "<B@x>" }, "<C@X>", ""), "rfc:<c@x>" },
        { "headers-used-untrimmed", withHeaders("Hi", {}, " <C@X> ", ""), "rfc: <c@x> " },
        { "empty-in-reply-to-falls-to-subject", withHeaders("Re: Hello  World", {}, "", "<M@x>"), "subj:hello world" },
        { "prefix-only-subject-uses-own-id", withHeaders("Re: Fwd:", {}, std::nullopt, "<M@Host>"), "rfc:<m@host>" },
        { "nothing-uses-uuid", withHeaders("Re:", {}, std::nullopt, ""), "msg:" + uuid(7).string() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(computeThreadID(c.message), c.expected);
    }
}

namespace {

// The messages of each thread, by UUID, so expectations do not depend on thread order.
std::set<std::set<reruvaz::Uuid>> membership(const std::vector<MailThread>& threads)
{
    std::set<std::set<reruvaz::Uuid>> result;
    for (const auto& thread : threads) {
        std::set<reruvaz::Uuid> ids;
        for (const auto& m : thread.messages)
            ids.insert(m->id);
        result.insert(ids);
    }
    return result;
}

} // namespace

TEST(SmartTriageThreads, GroupsByHeadersAndBySubjectWithinOneAccount)
{
    EXPECT_TRUE(groupThreads({}, {}, {}, {}).empty());

    std::vector<MailMessage> input;
    auto add = [&](std::uint8_t n, std::string subject) -> MailMessage& {
        input.push_back(message(n, std::move(subject), "2026-03-01T10:00:00Z"));
        input.back().date += std::chrono::minutes(n);
        return input.back();
    };
    // A reply's header joins whatever its subject; case and blanks of the id do not matter.
    // The reply comes first in the input: the parent is entered before any link is followed.
    add(2, "Something else").inReplyTo = " <ROOT@x> ";
    add(1, "Quarterly numbers").messageIDHeader = "<root@x>";
    add(3, "Unrelated").references = { "<unknown@x>", "<Root@X>" };
    // Same normalised subject in one account, no headers.
    add(4, "Re: Lunch");
    add(5, "lunch");
    // The same subject in another account stays apart.
    add(6, "Lunch").accountID = uuid(2, 0xAC);
    // Placeholder and prefix-only subjects never join.
    add(7, "(No Subject)");
    add(8, "(no subject)");
    add(9, "Re:");
    add(10, "Fwd:");
    // One message stored twice (inbox and archive).
    add(11, "Copy A").messageIDHeader = "<dup@x>";
    MailMessage& copy = add(12, "Copy B");
    copy.messageIDHeader = " <DUP@x>";
    copy.mailbox = MailMailboxKind::archive;

    const std::set<std::set<reruvaz::Uuid>> expected {
        { uuid(1), uuid(2), uuid(3) },
        { uuid(4), uuid(5) },
        { uuid(6) },
        { uuid(7) },
        { uuid(8) },
        { uuid(9) },
        { uuid(10) },
        { uuid(11), uuid(12) },
    };
    EXPECT_EQ(membership(groupThreads(input, {}, {}, {})), expected);
}

TEST(SmartTriageThreads, JoinsOnlyEqualKeys)
{
    // The first message carries `messageID`, the second answers `inReplyTo`; each has its subject.
    struct Case {
        const char* name;
        std::string messageID;
        std::string inReplyTo;
        std::string firstSubject;
        std::string secondSubject;
        bool joined;
    };
    const Case cases[] = {
        { "id-blanks-and-case", " <Root@Example.ORG>\t", "<root@example.org>", "A", "B", true },
        { "id-one-byte-apart", "<root@example.org>", "<root@example.orh>", "A", "B", false },
        { "id-a-prefix-of-the-other", "<root@example.org>", "<root@example.org.x>", "A", "B", false },
        // Stored before the reader took the id alone: the words around it join as the id.
        { "id-with-a-comment-after", "<root@example.org>", "<root@example.org> (Bob's message of Mon)", "A", "B",
            true },
        { "id-with-words-before", "<root@example.org>", "Bob's message of 7 April 2007 <Root@example.org>", "A", "B",
            true },
        { "id-closing-bracket-missing", "<root@example.org", "<root@example.org>", "A", "B", true },
        { "id-words-and-unicode", "<kök@örnek.tr> (Ayşe'nin iletisi)", "<kök@örnek.tr>", "A", "B", true },
        { "id-unicode-blanks-and-case", "\u00A0<Kök@Örnek.TR>", "<kök@örnek.tr>\u2003", "A", "B", true },
        { "blank-ids-join-nothing", "  ", "\t", "A", "B", false },
        { "subject-prefixes-blanks-and-case", "", "", "Re: Budget  Plan", "budget plan", true },
        { "subject-a-prefix-of-the-other", "", "", "Budget", "Budget plan", false },
        { "subject-turkish-capitals", "", "", "YNT: ÇOK ÖNEMLİ", "çok önemli\u0307", true },
        { "subject-never-meets-an-id", "<budget>", "", "A", "<budget>", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailMessage first = message(1, c.firstSubject, "2026-03-01T10:00:00Z");
        first.messageIDHeader = c.messageID;
        MailMessage second = message(2, c.secondSubject, "2026-03-01T11:00:00Z");
        if (!c.inReplyTo.empty())
            second.inReplyTo = c.inReplyTo;
        EXPECT_EQ(groupThreads({ first, second }, {}, {}, {}).size(), c.joined ? 1u : 2u);
    }
}

TEST(SmartTriageThreads, KeepsInputOrderForEqualDatesAtAnySize)
{
    // Dates a few hours either side of 1970 with many ties; every third message answers the one
    // before it. Small and large inputs must order alike.
    for (const std::size_t size : { std::size_t { 7 }, std::size_t { 700 }, std::size_t { 7000 } }) {
        SCOPED_TRACE(size);
        std::vector<MailMessage> input;
        std::map<std::string, std::size_t> indexOf;
        for (std::size_t i = 0; i < size; ++i) {
            MailMessage m = message(1, "", "1970-01-01T00:00:00Z");
            m.date += std::chrono::hours(static_cast<int>((i * 7) % 5) - 2);
            m.messageIDHeader = "<" + std::to_string(i) + "@x>";
            if (i % 3 == 1)
                m.inReplyTo = "<" + std::to_string(i - 1) + "@x>";
            indexOf[m.messageIDHeader] = i;
            input.push_back(std::move(m));
        }
        const auto threads = groupThreads(input, {}, {}, {});
        std::size_t seen = 0;
        std::size_t previousFirst = 0;
        for (std::size_t t = 0; t < threads.size(); ++t) {
            const MailThread& thread = threads[t];
            seen += thread.messages.size();
            for (std::size_t m = 1; m < thread.messages.size(); ++m) {
                const MailMessage& before = *thread.messages[m - 1];
                const MailMessage& after = *thread.messages[m];
                ASSERT_TRUE(before.date < after.date
                    || (before.date == after.date && indexOf[before.messageIDHeader] < indexOf[after.messageIDHeader]))
                    << "thread " << t;
            }
            ASSERT_EQ(thread.latestDate, thread.messages.back()->date);
            std::size_t first = size;
            for (const auto& m : thread.messages)
                first = std::min(first, indexOf[m->messageIDHeader]);
            if (t > 0) {
                ASSERT_TRUE(threads[t - 1].latestDate > thread.latestDate
                    || (threads[t - 1].latestDate == thread.latestDate && previousFirst < first))
                    << "thread " << t;
            }
            previousFirst = first;
        }
        EXPECT_EQ(seen, size);
        EXPECT_EQ(threads.size(), size - (size + 1) / 3);
    }
}

// The newest few alone are the first few of all, ties in the input's order included.
TEST(SmartTriageThreads, TheNewestFewAreTheFirstOfAll)
{
    std::vector<SharedMailMessage> input;
    for (std::size_t i = 0; i < 40; ++i) {
        MailMessage m
            = message(static_cast<std::uint8_t>(i), "Topic " + std::to_string(i % 29), "1970-01-01T00:00:00Z");
        m.date += std::chrono::hours(static_cast<int>((i * 7) % 5));
        m.messageIDHeader = "<" + std::to_string(i) + "@x>";
        if (i % 4 == 1)
            m.inReplyTo = "<" + std::to_string(i - 1) + "@x>";
        input.push_back(std::make_shared<const MailMessage>(std::move(m)));
    }
    const auto all = groupSharedThreads(input, {}, {}, {});
    ASSERT_GT(all.size(), 5u);
    for (const std::size_t limit :
        { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 5 }, all.size(), all.size() + 1 }) {
        SCOPED_TRACE(limit);
        const auto newest = groupNewestSharedThreads(input, limit, {}, {}, {});
        ASSERT_EQ(newest.size(), std::min(limit, all.size()));
        for (std::size_t t = 0; t < newest.size(); ++t) {
            EXPECT_EQ(newest[t].id, all[t].id);
            EXPECT_EQ(newest[t].messages, all[t].messages);
        }
    }
}

TEST(SmartTriageThreads, FillsTheThreadFromItsMessages)
{
    const auto now = at("2026-03-10T12:00:00Z");
    MailMessage oldest = message(1, "", "2026-03-01T08:00:00Z");
    oldest.messageIDHeader = "<Root@Example.COM>";
    oldest.from = MailAddress("Ayşe", "Ayse@Example.com");
    oldest.isRead = true;
    oldest.extractedOTP = "111111";
    oldest.labelIDs = { uuid(2, 0x1A), uuid(1, 0x1A) };
    oldest.privacyReport = MailPrivacyReport({ "t1", "t2", "t3" }, 1, 0, 0, {});
    oldest.snoozedUntil = now - std::chrono::hours(1); // in the past: ignored

    MailMessage middle = message(2, "Re: Plan", "2026-03-02T08:00:00Z");
    middle.inReplyTo = "<root@example.com>";
    middle.from = MailAddress("Ayse again", "ayse@example.com");
    middle.isStarred = true;
    middle.threadID = "rfc:<root@example.com>";
    middle.labelIDs = { uuid(1, 0x1A), uuid(3, 0x1A) };
    middle.privacyReport = MailPrivacyReport({}, 4, 0, 0, {});
    middle.attachments.emplace_back();
    middle.pluginBadges = { { "b1", "Paid", "bolt.fill", MailPluginTone::accent, "" } };
    middle.snoozedUntil = now + std::chrono::hours(5);
    MailInvoiceInfo invoice;
    invoice.vendor = "Türk Telekom";
    middle.extractedInvoice = invoice;

    // Same date as `middle`, later in the input: stays after it.
    MailMessage sameDate = message(3, "Re: Plan", "2026-03-02T08:00:00Z");
    sameDate.references = { "<root@example.com>" };
    sameDate.from = MailAddress("Bob", "BOB@corp.example");
    sameDate.isRead = true;
    sameDate.snoozedUntil = now + std::chrono::hours(2);

    MailMessage latest = message(4, "Re: Plan (final)", "2026-03-03T08:00:00Z");
    latest.references = { "<root@example.com>" };
    latest.from = MailAddress("Ayşe", "ayse@example.com");
    latest.isRead = true;
    latest.category = SmartSplitCategory::receipts;

    const std::vector<MailMessage> input { latest, sameDate, oldest, middle };
    const auto threads = groupThreads(input, { "bob@CORP.example" }, { "rfc:<root@example.com>" }, now);
    ASSERT_EQ(threads.size(), 1u);
    const MailThread& t = threads[0];
    EXPECT_EQ(t.id, "<Root@Example.COM>"); // as stored, not the lower-cased key
    EXPECT_EQ(t.subject, "Re: Plan (final)"); // the oldest subject is empty
    ASSERT_EQ(t.messages.size(), 4u);
    EXPECT_EQ(t.messages[0]->id, uuid(1));
    EXPECT_EQ(t.messages[1]->id, uuid(3));
    EXPECT_EQ(t.messages[2]->id, uuid(2));
    EXPECT_EQ(t.messages[3]->id, uuid(4));
    const std::vector<MailAddress> participants { oldest.from, sameDate.from };
    EXPECT_EQ(t.participants, participants);
    EXPECT_EQ(t.latestDate, latest.date);
    EXPECT_TRUE(t.hasUnread);
    EXPECT_TRUE(t.isStarred);
    EXPECT_EQ(t.category, SmartSplitCategory::receipts);
    EXPECT_EQ(t.latestOTP, "111111"); // the latest message that has one
    EXPECT_EQ(t.primaryInvoice, invoice);
    EXPECT_EQ(t.totalBlockedTrackers, 3 + 4); // larger of pixels and labels, per message
    EXPECT_TRUE(t.hasAttachments);
    EXPECT_TRUE(t.hasPluginBadges); // one message's is enough
    const std::vector<reruvaz::Uuid> labels { uuid(2, 0x1A), uuid(1, 0x1A), uuid(3, 0x1A) };
    EXPECT_EQ(t.labelIDs, labels);
    EXPECT_TRUE(t.isMuted); // through a message's threadID
    EXPECT_TRUE(t.hasVIP);
    EXPECT_TRUE(t.isSnoozed);
    EXPECT_EQ(t.snoozedUntil, now + std::chrono::hours(5));
}

TEST(SmartTriageThreads, ThreadIdentityAndFlagsFallBack)
{
    const auto now = at("2026-03-10T12:00:00Z");
    MailMessage byThreadID = message(1, "One", "2026-03-01T08:00:00Z");
    byThreadID.threadID = "subj:one";
    byThreadID.isRead = true;
    byThreadID.snoozedUntil = now - std::chrono::seconds(1);
    MailMessage byUuid = message(2, "Two", "2026-03-02T08:00:00Z");
    byUuid.isRead = true;

    const auto threads = groupThreads(std::vector { byThreadID, byUuid }, {}, { uuid(2).string() }, now);
    ASSERT_EQ(threads.size(), 2u);
    // Newest first.
    EXPECT_EQ(threads[0].id, uuid(2).string());
    EXPECT_TRUE(threads[0].isMuted); // the muted set names the thread's id
    EXPECT_EQ(threads[1].id, "subj:one");
    EXPECT_FALSE(threads[1].isMuted);
    EXPECT_FALSE(threads[1].hasUnread);
    EXPECT_FALSE(threads[1].isSnoozed);
    EXPECT_EQ(threads[1].snoozedUntil, std::nullopt);
    EXPECT_EQ(threads[1].latestOTP, std::nullopt);
    EXPECT_FALSE(threads[1].hasVIP);
    EXPECT_FALSE(threads[1].hasPluginBadges);
}

TEST(SmartTriageThreads, SortsStably)
{
    const auto thread = [](std::string id, std::string_view date, bool unread, bool attachments) {
        MailThread t;
        t.id = std::move(id);
        t.latestDate = at(date);
        t.hasUnread = unread;
        t.hasAttachments = attachments;
        return t;
    };
    const std::vector<MailThread> input {
        thread("a", "2026-01-02T00:00:00Z", false, true), thread("b", "2026-01-04T00:00:00Z", true, false),
        thread("c", "2026-01-01T00:00:00Z", true, true), thread("d", "2026-01-03T00:00:00Z", false, false),
        thread("e", "2026-01-03T00:00:00Z", true, false), // same date as d, after it in the input
    };
    struct Case {
        MailSortOrder order;
        std::string ids;
    };
    const Case cases[] = {
        { MailSortOrder::newestFirst, "bdeac" },
        { MailSortOrder::oldestFirst, "cadeb" },
        { MailSortOrder::unreadFirst, "becda" },
        { MailSortOrder::attachmentsFirst, "acbde" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toRaw(c.order)));
        std::string ids;
        for (const auto& t : sortThreads(input, c.order))
            ids += t.id;
        EXPECT_EQ(ids, c.ids);
    }
}

namespace {

// The join keys of `thread` as a grouping should leave them (see ThreadJoinKeyHashes): each hash
// once, with the first of its messages that has it, ascending.
std::vector<std::pair<std::uint64_t, std::uint32_t>> joinKeysOf(const MailThread& thread)
{
    std::map<std::uint64_t, std::uint32_t> first;
    ThreadJoinKeyRoom room;
    for (std::uint32_t at = 0; at < thread.messages.size(); ++at) {
        forEachThreadJoinKey(*thread.messages[at], room, [&](ThreadJoinKind kind, std::string_view key) {
            first.emplace(threadJoinKeyHash(kind, std::hash<std::string_view> {}(key)), at);
        });
    }
    return { first.begin(), first.end() };
}

// The keys a grouping handed to the table of places for its `thread`th conversation, as
// joinKeysOf gives them.
std::vector<std::pair<std::uint64_t, std::uint32_t>> keysHandedTo(const ThreadJoinKeyHashes& keys, std::size_t thread)
{
    std::vector<std::pair<std::uint64_t, std::uint32_t>> made;
    for (std::uint32_t k = keys.firstKey[thread]; k < keys.firstKey[thread + 1]; ++k)
        made.emplace_back(keys.keys[k].hash, keys.keys[k].message);
    return made;
}

} // namespace

// The messages are read once, from the last of the input to the first, and a name of a Message-ID
// not entered yet is looked up at the end: the conversations and their keys are the same whichever
// comes first, the answer or what it answers.
TEST(SmartTriageThreads, JoinsAlikeWhicheverMessageComesFirst)
{
    struct Sent {
        std::uint8_t n;
        std::string messageID;
        std::optional<std::string> inReplyTo;
        std::vector<std::string> references;
        std::string subject;
    };
    struct Case {
        const char* name;
        std::vector<Sent> messages; // oldest first
        std::set<std::set<std::uint8_t>> threads;
    };
    std::vector<std::string> manyAbsentNames;
    for (int i = 0; i < 40; ++i)
        manyAbsentNames.push_back("<absent-" + std::to_string(i) + "@x>");
    manyAbsentNames.push_back("<b@x>");
    const Case cases[] = {
        { "reply-names-its-parent", { { 1, "<a@x>", {}, {}, "One" }, { 2, "<b@x>", "<A@x>", {}, "Two" } },
            { { 1, 2 } } },
        // Two names of one absent message join nothing: only a message's own id is entered.
        { "past-a-missing-middle",
            { { 1, "<a@x>", {}, {}, "One" }, { 2, "<c@x>", "<b@x>", { "<a@x>", "<b@x>" }, "Two" },
                { 3, "<d@x>", "<b@x>", {}, "Three" } },
            { { 1, 2 }, { 3 } } },
        { "names-only-absent-mail",
            { { 1, "<a@x>", "<gone@x>", {}, "One" }, { 2, "<b@x>", {}, { "<lost@x>" }, "Two" } }, { { 1 }, { 2 } } },
        { "answers-a-newer-message", { { 1, "<a@x>", "<b@x>", {}, "One" }, { 2, "<b@x>", {}, {}, "Two" } },
            { { 1, 2 } } },
        { "copies-of-one-message-and-a-reply",
            { { 1, "<dup@x>", {}, {}, "One" }, { 2, "<DUP@x>", {}, {}, "Copy" }, { 3, "<r@x>", "<dup@x>", {}, "Three" },
                { 4, "<e@x>", {}, {}, "Four" } },
            { { 1, 2, 3 }, { 4 } } },
        { "names-itself", { { 1, "<a@x>", "<a@x>", { "<a@x>" }, "One" }, { 2, "<b@x>", {}, {}, "Two" } },
            { { 1 }, { 2 } } },
        { "subject-and-headers-meet",
            { { 1, "<a@x>", {}, {}, "Budget" }, { 2, "", {}, {}, "Re: budget" }, { 3, "<c@x>", "<z@x>", {}, "Other" },
                { 4, "<z@x>", {}, {}, "Re: Budget" } },
            { { 1, 2, 3, 4 } } },
        // More names than the table was made for: it grows.
        { "many-names-of-absent-mail", { { 1, "<a@x>", {}, manyAbsentNames, "One" }, { 2, "<b@x>", {}, {}, "Two" } },
            { { 1, 2 } } },
        { "no-keys-at-all", { { 1, "", {}, {}, "" }, { 2, "", {}, {}, "(no subject)" } }, { { 1 }, { 2 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SharedMailMessage> oldestFirst;
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const Sent& sent = c.messages[i];
            MailMessage m = message(sent.n, sent.subject, "2026-03-01T10:00:00Z");
            m.date += std::chrono::minutes(static_cast<int>(i));
            m.messageIDHeader = sent.messageID;
            m.inReplyTo = sent.inReplyTo;
            m.references = sent.references;
            oldestFirst.push_back(std::make_shared<const MailMessage>(std::move(m)));
        }
        std::set<std::set<reruvaz::Uuid>> expected;
        for (const auto& thread : c.threads) {
            std::set<reruvaz::Uuid> ids;
            for (const std::uint8_t n : thread)
                ids.insert(uuid(n));
            expected.insert(ids);
        }
        std::vector<SharedMailMessage> newestFirst(oldestFirst.rbegin(), oldestFirst.rend());
        std::vector<SharedMailMessage> rotated = oldestFirst;
        std::rotate(rotated.begin(), rotated.begin() + 1, rotated.end());
        for (const auto& [order, input] : { std::pair { "oldest-first", &oldestFirst },
                 std::pair { "newest-first", &newestFirst }, std::pair { "rotated", &rotated } }) {
            SCOPED_TRACE(order);
            ThreadJoinKeyHashes keys;
            const auto threads = groupSharedThreads(*input, {}, {}, {}, &keys);
            EXPECT_EQ(membership(threads), expected);
            ASSERT_EQ(keys.firstKey.size(), threads.size() + 1);
            for (std::size_t t = 0; t < threads.size(); ++t) {
                EXPECT_EQ(keysHandedTo(keys, t), joinKeysOf(threads[t])) << "thread " << t;
            }
        }
    }
}

namespace {

// The messages of `sent` (n, Message-ID, In-Reply-To, subject), oldest first, a minute apart.
std::vector<SharedMailMessage> sentMessages(
    std::initializer_list<std::tuple<std::uint8_t, std::string, std::optional<std::string>, std::string>> sent)
{
    std::vector<SharedMailMessage> messages;
    int minute = 0;
    for (const auto& [n, messageID, inReplyTo, subject] : sent) {
        MailMessage m = message(n, subject, "2026-03-01T10:00:00Z");
        m.date += std::chrono::minutes(minute++);
        m.messageIDHeader = messageID;
        m.inReplyTo = inReplyTo;
        messages.push_back(std::make_shared<const MailMessage>(std::move(m)));
    }
    return messages;
}

std::set<std::set<reruvaz::Uuid>> threadsOf(std::initializer_list<std::set<std::uint8_t>> threads)
{
    std::set<std::set<reruvaz::Uuid>> result;
    for (const auto& thread : threads) {
        std::set<reruvaz::Uuid> ids;
        for (const std::uint8_t n : thread)
            ids.insert(uuid(n));
        result.insert(ids);
    }
    return result;
}

} // namespace

// A message keeps the keys its first grouping made; a change is a new version of it (a copy,
// edited) or a change of the list, and each grouping after one joins as a grouping of messages
// never grouped before.
TEST(SmartTriageThreads, KeptKeysFollowEachVersionOfAMessage)
{
    struct Case {
        const char* name;
        // The list after the change, from the list grouped before (newest first).
        std::function<std::vector<SharedMailMessage>(const std::vector<SharedMailMessage>&)> change;
        std::set<std::set<reruvaz::Uuid>> threads;
    };
    // Newest first: 3 stands alone, 2 answers 1.
    const auto edited = [](const std::vector<SharedMailMessage>& before, std::uint8_t n,
                            const std::function<void(MailMessage&)>& edit) {
        std::vector<SharedMailMessage> after = before;
        for (SharedMailMessage& m : after) {
            if (m->id == uuid(n)) {
                MailMessage copy = *m;
                edit(copy);
                m = std::make_shared<const MailMessage>(std::move(copy));
            }
        }
        return after;
    };
    const Case cases[] = {
        { "nothing-changed", [](const auto& before) { return before; }, threadsOf({ { 1, 2 }, { 3 } }) },
        { "edited-to-answer-another",
            [&](const auto& before) { return edited(before, 3, [](MailMessage& m) { m.inReplyTo = "<a@x>"; }); },
            threadsOf({ { 1, 2, 3 } }) },
        { "edited-to-answer-nothing",
            [&](const auto& before) {
                return edited(before, 2, [](MailMessage& m) {
                    m.inReplyTo.reset();
                    m.subject = "Elsewhere";
                });
            },
            threadsOf({ { 1 }, { 2 }, { 3 } }) },
        { "subject-edited-to-meet-another",
            [&](const auto& before) { return edited(before, 3, [](MailMessage& m) { m.subject = "Re: Budget"; }); },
            threadsOf({ { 1, 2, 3 } }) },
        { "own-id-edited-away-from-what-names-it",
            [&](const auto& before) {
                return edited(before, 1, [](MailMessage& m) {
                    m.messageIDHeader = "<other@x>";
                    m.subject = "Other";
                });
            },
            threadsOf({ { 1 }, { 2 }, { 3 } }) },
        { "moved-to-another-folder",
            [&](const auto& before) {
                return edited(before, 2, [](MailMessage& m) { m.mailbox = MailMailboxKind::archive; });
            },
            threadsOf({ { 1, 2 }, { 3 } }) },
        { "parent-removed",
            [](const auto& before) {
                std::vector<SharedMailMessage> after;
                std::copy_if(before.begin(), before.end(), std::back_inserter(after),
                    [](const SharedMailMessage& m) { return m->id != uuid(1); });
                return after;
            },
            threadsOf({ { 2 }, { 3 } }) },
        { "reply-arrives-after-its-parent",
            [](const auto& before) {
                std::vector<SharedMailMessage> after = sentMessages({ { 4, "<d@x>", "<c@x>", "Fresh" } });
                after.insert(after.end(), before.begin(), before.end());
                return after;
            },
            threadsOf({ { 1, 2 }, { 3, 4 } }) },
        { "reply-arrived-before-its-parent",
            [](const auto& before) {
                std::vector<SharedMailMessage> after = before;
                after.push_back(sentMessages({ { 5, "<e@x>", {}, "Earlier" } }).front());
                after.insert(after.begin(), sentMessages({ { 6, "<f@x>", "<g@x>", "Late" } }).front());
                after.push_back(sentMessages({ { 7, "<g@x>", {}, "Parent" } }).front());
                return after;
            },
            threadsOf({ { 1, 2 }, { 3 }, { 5 }, { 6, 7 } }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SharedMailMessage> oldestFirst = sentMessages(
            { { 1, "<a@x>", {}, "Budget" }, { 2, "<b@x>", "<A@x>", "Re: budget" }, { 3, "<c@x>", {}, "Lunch" } });
        const std::vector<SharedMailMessage> before(oldestFirst.rbegin(), oldestFirst.rend());
        ASSERT_EQ(membership(groupSharedThreads(before, {}, {}, {})), threadsOf({ { 1, 2 }, { 3 } }));
        const std::vector<SharedMailMessage> after = c.change(before);
        ThreadJoinKeyHashes keys;
        const auto threads = groupSharedThreads(after, {}, {}, {}, &keys);
        EXPECT_EQ(membership(threads), c.threads);
        for (std::size_t t = 0; t < threads.size(); ++t) {
            EXPECT_EQ(keysHandedTo(keys, t), joinKeysOf(threads[t])) << "thread " << t;
        }
    }
}

// Keys whose texts differ never join, even where their hashes agree: every text here hashes
// alike, and the conversations and the keys handed out are those of hashes that differ.
TEST(SmartTriageThreads, KeysWhoseHashesAgreeStayApart)
{
    const ThreadJoinKeyRegistry::ScopedForTesting sameHash([](std::string_view) { return std::uint64_t { 42 }; });
    const std::vector<SharedMailMessage> messages = sentMessages({ { 1, "<a@x>", {}, "Budget" },
        { 2, "<b@x>", "<a@x>", "Re: budget" }, { 3, "<c@x>", {}, "Lunch" }, { 4, "<d@x>", "<c@x>", "Re: Lunch" },
        { 5, "<e@x>", "<gone@x>", "Alone" }, { 6, "<f@x>", {}, "Re: Alone" }, { 7, "<g@x>", {}, "Quiet" } });
    for (const auto& [order, input] : { std::pair { "oldest-first", messages },
             std::pair { "newest-first", std::vector<SharedMailMessage>(messages.rbegin(), messages.rend()) } }) {
        SCOPED_TRACE(order);
        ThreadJoinKeyHashes keys;
        const auto threads = groupSharedThreads(input, {}, {}, {}, &keys);
        EXPECT_EQ(membership(threads), threadsOf({ { 1, 2 }, { 3, 4 }, { 5, 6 }, { 7 } }));
        for (std::size_t t = 0; t < threads.size(); ++t) {
            EXPECT_EQ(keysHandedTo(keys, t), joinKeysOf(threads[t])) << "thread " << t;
        }
    }
}

// A grouping whose key tables, join keys and tables of each message come from a room a grouping
// of other mail used before joins exactly as one with fresh memory: nothing of the earlier mail's
// keys, joins or groups is found.
TEST(SmartTriageThreads, GroupsAlikeInARoomUsedBefore)
{
    // Large enough that the room keeps even a table of four bytes a message. In the earlier mail
    // every message answers the one before and shares a subject with a hundred others; in the
    // later one the same Message-IDs stand alone but for every seventh, which answers the one
    // after it.
    constexpr std::size_t size = 70'000;
    const auto mailbox = [](bool earlier) {
        std::vector<SharedMailMessage> messages;
        for (std::size_t i = 0; i < size; ++i) {
            MailMessage m = message(
                1, earlier ? "topic " + std::to_string(i % 100) : "own " + std::to_string(i), "2026-03-01T10:00:00Z");
            m.date += std::chrono::seconds(static_cast<int>(i));
            m.messageIDHeader = "<" + std::to_string(i) + "@x>";
            if (earlier && i > 0)
                m.inReplyTo = "<" + std::to_string(i - 1) + "@x>";
            if (!earlier && i % 7 == 0)
                m.references = { "<" + std::to_string(i + 1) + "@x>" };
            messages.push_back(std::make_shared<const MailMessage>(std::move(m)));
        }
        return messages;
    };
    const auto earlier = mailbox(true);
    const auto later = mailbox(false);
    auto room = std::make_shared<ThreadGroupingRoom>();
    room->fitTo(size);
    ThreadJoinKeyHashes earlierKeys;
    EXPECT_EQ(groupSharedThreads(earlier, {}, {}, {}, &earlierKeys, room).size(), 1u);
    earlierKeys = {};
    ASSERT_GT(room->keptBytes(), 0u);

    ThreadJoinKeyHashes inRoom;
    ThreadJoinKeyHashes fresh;
    const auto grouped = groupSharedThreads(later, {}, {}, {}, &inRoom, room);
    const auto expected = groupSharedThreads(later, {}, {}, {}, &fresh);
    EXPECT_EQ(expected.size(), size - (size + 6) / 7);
    ASSERT_EQ(grouped.size(), expected.size());
    for (std::size_t t = 0; t < grouped.size(); ++t)
        ASSERT_EQ(grouped[t].messages, expected[t].messages) << "thread " << t;
    EXPECT_EQ(inRoom.firstKey, fresh.firstKey);
    ASSERT_EQ(inRoom.keys.size(), fresh.keys.size());
    for (std::size_t k = 0; k < fresh.keys.size(); ++k) {
        ASSERT_EQ(inRoom.keys[k].hash, fresh.keys[k].hash) << "key " << k;
        ASSERT_EQ(inRoom.keys[k].message, fresh.keys[k].message) << "key " << k;
    }
}

// A long list's records come from a heap backed by 2 MiB pages as it grows: in 4 KiB pages a label's
// list of a million that outgrew the heap of the thread grouping took each page of it in a fault of
// its own.
TEST(SmartTriageThreads, LongListsRecordsLieInHugePages)
{
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this system has no huge pages to give";
    if (reruvaz::test::builtWithSanitizers)
        GTEST_SKIP() << "the sanitizers' allocator has no per-thread heaps";
    // Each message a thread of its own: some megabytes of records.
    constexpr std::size_t size = 20'000;
    std::vector<SharedMailMessage> messages;
    messages.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        MailMessage m = message(1, "own " + std::to_string(i), "2026-03-01T10:00:00Z");
        m.date += std::chrono::seconds(static_cast<int>(i));
        messages.push_back(std::make_shared<const MailMessage>(std::move(m)));
    }
    std::optional<reruvaz::test::MappingSeen> heap;
    std::size_t threads = 0;
    // On a thread of its own, whose heap is one of the allocator's per-thread heaps.
    std::thread([&] {
        const auto grouped = groupSharedThreadsHeldShared(messages, {}, {}, {}, nullptr, nullptr, nullptr);
        threads = grouped.size();
        // A thread from the middle of the list, built once the heap had grown by some megabytes.
        heap = reruvaz::test::mappingHolding(grouped[size / 2].get());
    }).join();
    EXPECT_EQ(threads, size);
    ASSERT_TRUE(heap);
    EXPECT_NE(heap->flags.find(" hg"), std::string::npos) << heap->flags;
}
