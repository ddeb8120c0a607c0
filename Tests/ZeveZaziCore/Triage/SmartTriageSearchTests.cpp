#include "ZeveZaziCore/Triage/SmartTriageSearch.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "TriageTestMessages.h"

using namespace zevezazi;
using namespace zevezazi::SmartTriageEngine;
using triagetest::at;
using triagetest::message;
using triagetest::uuid;

namespace {

constexpr std::string_view kZone = "Europe/Istanbul";
const reruvaz::TimePoint kNow = at("2026-06-15T12:00:00+03:00");

MailLabel label(std::uint8_t n, std::string name)
{
    MailLabel result;
    result.id = uuid(n, 0x1A);
    result.name = std::move(name);
    return result;
}

// Three conversations: a Turkish receipt, an English newsletter, and an empty muted thread.
std::vector<MailThread> fixtureThreads()
{
    MailThread receipt;
    receipt.id = "receipt";
    receipt.subject = "Fatura: Ekim ayı";
    MailMessage r = message(1, receipt.subject, "2026-06-15T01:00:00+03:00");
    r.from = MailAddress("Şükrü Yılmaz", "sukru@firma.com.tr");
    r.to = { MailAddress("Ayşe Demir", "ayse@ornek.com") };
    r.plainTextBody = "Ödemeniz ALINMIŞTIR.";
    r.snippet = "Özet satırı";
    r.extractedOTP = "482913";
    MailInvoiceInfo invoice;
    invoice.vendor = "Türk Telekom";
    invoice.formattedAmount = "₺149.90";
    r.extractedInvoice = invoice;
    r.snoozedUntil = kNow - std::chrono::hours(1);
    receipt.messages = { std::make_shared<const MailMessage>(r) };
    receipt.participants = { r.from };
    receipt.latestDate = r.date; // 2026-06-14T22:00Z: "today" only in Istanbul
    receipt.hasUnread = true;
    receipt.category = SmartSplitCategory::receipts;
    receipt.latestOTP = r.extractedOTP;
    receipt.primaryInvoice = invoice;
    receipt.labelIDs = { uuid(1, 0x1A) };

    MailThread newsletter;
    newsletter.id = "newsletter";
    newsletter.subject = "Weekly INVOICE summary";
    MailMessage n = message(2, newsletter.subject, "2026-06-10T10:00:00+03:00");
    n.from = MailAddress("Bob Stone", "BOB@corp.example");
    n.plainTextBody = "See the attached file.";
    n.snoozedUntil = kNow + std::chrono::hours(1);
    newsletter.messages = { std::make_shared<const MailMessage>(n) };
    newsletter.participants = { n.from };
    newsletter.latestDate = n.date;
    newsletter.isStarred = true;
    newsletter.category = SmartSplitCategory::newsletters;
    newsletter.totalBlockedTrackers = 2;
    newsletter.hasAttachments = true;

    MailThread empty;
    empty.id = "empty";
    empty.subject = "Boş";
    empty.latestDate = at("2026-06-01T10:00:00+03:00");
    empty.isMuted = true;
    return { receipt, newsletter, empty };
}

struct SearchCase {
    const char* query;
    const char* found; // initials of the threads that match: r, n, e
};

constexpr SearchCase kSearchCases[] = {
    { "", "rne" },
    { "  \t ", "rne" },
    { "\"\"", "rne" },
    // Free text, folded on both sides.
    { "invoice", "n" },
    { "Invoice", "n" },
    { "FATURA", "r" },
    { "sukru", "r" },
    { "odemeniz alinmistir", "r" },
    { "ozet", "r" },
    { "482913", "r" },
    { "telekom", "r" },
    { "149.90", "r" },
    { "fatura ekim", "r" },
    { "\"ekim ayi\"", "r" },
    { "\"ayı ekim\"", "" },
    { "fatura invoice", "" },
    { "-invoice", "" },
    { "invoice or fatura", "" },
    // Field prefixes, in any case; quoted values keep their blanks.
    { "FROM:sukru", "r" },
    { "from:\"bob stone\"", "n" },
    { "from:\"stone bob\"", "" },
    { "from:corp.example", "n" },
    { "from:", "rn" },
    { "to:AYSE", "r" },
    { "to:", "r" },
    { "subject:weekly", "n" },
    { "subject:bos", "e" },
    { "label:fin", "r" },
    { "TAG:FİN", "r" },
    { "label:nothing", "" },
    { "before:2026-06-15", "ne" },
    { "after:2026-06-15", "r" },
    { "after:2026-06-10", "rn" },
    { "before:yesterday", "rne" },
    { "after:2026-13-40", "rne" },
    { "after:2026-06-15x", "rne" },
    { "has:attachment", "n" },
    { "has:attachments", "n" },
    { "has:otp", "r" },
    { "is:unread", "r" },
    { "is:read", "ne" },
    { "is:read is:unread", "" },
    { "is:starred", "n" },
    { "is:vip", "n" },
    { "is:snoozed", "n" },
    { "is:muted", "e" },
    { "tracker:blocked", "n" },
    { "HAS:TRACKER", "n" },
    { "cat:bulten", "n" },
    { "CAT:Faturalar", "r" },
    { "cat:onemli", "e" }, // the empty thread keeps the default category
    { "cat:whatever", "rne" },
    { "cat:fatura is:unread sukru", "r" },
    // Single letters, which the bytes of a thread's texts decide alone.
    { "b", "ne" },
    { "Z", "r" },
    { "b z", "" },
    { "Ş", "rne" },
    { "₺", "r" },
    { "b is:starred", "n" },
};

} // namespace

// The bytes of a thread's folded subject and of its messages' free texts.
ByteSet threadBytes(const ThreadSearchText& text)
{
    ByteSet bytes;
    bytes.add(text.subject);
    for (const MessageSearchText& message : text.messages)
        bytes.add(message.freeTextBytes);
    return bytes;
}

// The same for their runs of three bytes.
TrigramSet threadTrigrams(const ThreadSearchText& text)
{
    TrigramSet trigrams;
    trigrams.add(text.subject);
    for (const MessageSearchText& message : text.messages)
        trigrams.add(message.freeTextTrigrams);
    return trigrams;
}

TEST(SmartTriageSearch, MatchesQueriesAgainstThreads)
{
    const auto threads = fixtureThreads();
    const std::vector<MailLabel> labels { label(1, "Finans"), label(2, "Aile") };
    const std::unordered_set<std::string> vip { "bob@CORP.example" };
    std::vector<ThreadSearchText> texts;
    for (const auto& thread : threads)
        texts.push_back(makeThreadSearchText(thread));

    for (const auto& c : kSearchCases) {
        SCOPED_TRACE(c.query);
        const auto query = SearchQuery::parse(c.query, labels, vip, kNow, kZone);
        std::string found;
        std::string foundPrefolded;
        std::string foundPrefiltered; // what passes the byte test first: it must drop no match
        std::string foundByTrigrams; // the same with the runs of three bytes
        std::string foundByBytes;
        for (std::size_t i = 0; i < threads.size(); ++i) {
            if (matches(threads[i], c.query, labels, vip, kNow, kZone))
                found += threads[i].id.front();
            if (matches(threads[i], texts[i], query))
                foundPrefolded += threads[i].id.front();
            if (mayPassFreeText(query, threadBytes(texts[i])) && matches(threads[i], texts[i], query))
                foundPrefiltered += threads[i].id.front();
            if (mayPassFreeText(query, threadBytes(texts[i]), threadTrigrams(texts[i]))
                && matches(threads[i], texts[i], query))
                foundByTrigrams += threads[i].id.front();
            if (isDecidedByBytes(query) && mayPassFreeText(query, threadBytes(texts[i])))
                foundByBytes += threads[i].id.front();
        }
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(foundPrefolded, c.found);
        EXPECT_EQ(foundPrefiltered, c.found);
        EXPECT_EQ(foundByTrigrams, c.found);
        // Where the bytes alone decide, they give the same threads.
        if (isDecidedByBytes(query)) {
            EXPECT_EQ(foundByBytes, c.found);
        }
    }
}

// A byte set holds exactly the bytes of the texts added to it, short or long, high bytes too.
TEST(SmartTriageSearch, ByteSetHoldsExactlyTheBytesAdded)
{
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte.push_back(static_cast<char>(byte));
    std::string longWithoutSome;
    while (longWithoutSome.size() < 1000)
        longWithoutSome += "invoice \xC3\xA7 \xFF 0123";
    struct Case {
        const char* name;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        { "empty", { "" } },
        { "short", { "Fatura" } },
        { "every-byte", { everyByte } },
        { "long-without-some", { longWithoutSome } },
        { "long-then-short", { longWithoutSome, "Z\x01" } },
        { "every-byte-reversed", { std::string(everyByte.rbegin(), everyByte.rend()) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSet set;
        std::array<bool, 256> expected {};
        for (const std::string& text : c.texts) {
            set.add(text);
            for (const char byte : text)
                expected[static_cast<unsigned char>(byte)] = true;
        }
        for (int byte = 0; byte < 256; ++byte) {
            const char one[] = { static_cast<char>(byte) };
            EXPECT_EQ(set.containsAll(std::string_view(one, 1)), expected[static_cast<std::size_t>(byte)]) << byte;
        }
    }
}

// A trigram set never rules out a needle its texts hold, wherever it starts, short or long, across
// accented letters and the separators of the pieces; it rules out needles with runs none of them
// has, a run that only spans two texts added apart among them.
TEST(SmartTriageSearch, TrigramSetRulesOutOnlyMissingRuns)
{
    std::string longText;
    for (int i = 0; longText.size() < 4000; ++i)
        longText += "fatura \xC3\xB6"
                    "deme #"
            + std::to_string(i % 10) + "\xFF";
    const std::vector<std::string> texts { "Fatura",
        "\xC3\xB6"
        "deme al\xC4\xB1"
        "nd\xC4\xB1",
        longText, "ab" };
    TrigramSet set;
    for (const std::string& text : texts)
        set.add(text);
    for (const std::string& text : texts) {
        for (std::size_t from = 0; from < text.size(); from += 3) {
            for (std::size_t size = 0; from + size <= text.size() && size <= 12; ++size) {
                const std::string_view needle = std::string_view(text).substr(from, size);
                ASSERT_TRUE(set.containsAll(needle)) << needle;
            }
        }
    }
    struct Case {
        const char* name;
        std::string_view needle;
        bool mayHold;
    };
    const Case cases[] = {
        { "empty", "", true },
        { "shorter-than-a-run", "zq", true },
        { "word-in-no-text", "invoice", false },
        { "number-in-no-text", "500000", false },
        { "run-across-two-texts", "turaöd", false },
        { "one-run-missing", "faturaq", false },
        { "whole-text", "Fatura", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set.containsAll(c.needle), c.mayHold);
    }
    TrigramSet merged;
    merged.add(set);
    EXPECT_EQ(merged.bits, set.bits);
    EXPECT_FALSE(TrigramSet {}.containsAll("abc"));
}

// Runs are taken four a step from one read of eight bytes: a text of any length must set exactly
// the bits of its runs, as the runs added one at a time do, high bytes and the last few included.
TEST(SmartTriageSearch, TrigramSetOfATextIsItsRunsOneByOne)
{
    std::string text;
    for (int i = 0; text.size() < 300; ++i)
        text += "Fatura \xC3\xB6"
                "deme #"
            + std::to_string(i * 7919 % 1000) + "\xFF\x01 ";
    for (std::size_t size = 0; size <= text.size(); size += size < 16 ? 1 : 37) {
        SCOPED_TRACE(size);
        const std::string_view whole = std::string_view(text).substr(0, size);
        TrigramSet oneByOne;
        for (std::size_t from = 0; from + 3 <= whole.size(); ++from)
            oneByOne.add(whole.substr(from, 3));
        TrigramSet set;
        set.add(whole);
        EXPECT_EQ(set.bits, oneByOne.bits);
    }
}

// The byte test rules a thread out only for a free-text needle with a byte none of its subject and
// free texts holds; fields, flags and needles spread over several messages are left to the search.
TEST(SmartTriageSearch, ByteTestRulesOutOnlyMissingFreeTextBytes)
{
    MailThread thread;
    thread.subject = "Fatura";
    MailMessage first = message(1, thread.subject, "2026-06-15T01:00:00+03:00");
    first.from = MailAddress("Ann", "ann@example.org");
    first.plainTextBody = "Ödeme";
    MailMessage second = message(2, thread.subject, "2026-06-15T02:00:00+03:00");
    second.from = MailAddress("Ann", "ann@example.org");
    second.plainTextBody = "zq";
    thread.messages = { std::make_shared<const MailMessage>(first), std::make_shared<const MailMessage>(second) };
    const ByteSet bytes = threadBytes(makeThreadSearchText(thread));
    struct Case {
        const char* name;
        std::string_view query;
        bool mayPass;
        bool decided; // whether the bytes alone answer the query
    };
    const Case cases[] = {
        { "letter-in-subject", "f", true, true },
        { "letters-from-two-messages", "qzdme", true, false }, // the search itself then says no
        { "folded-capital-of-body", "ÖDEME", true, false },
        { "folded-capital-letter", "Ö", true, true },
        { "missing-letter", "w", false, true },
        { "two-letters", "f z", true, true },
        { "one-term-missing", "fatura w", false, false },
        { "field-is-not-tested", "from:xyz", true, false },
        { "one-letter-field", "from:x", true, false },
        { "flag-is-not-tested", "is:unread", true, false },
        { "empty-query", "", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto query = SearchQuery::parse(c.query, {}, {}, kNow, kZone);
        EXPECT_EQ(mayPassFreeText(query, bytes), c.mayPass);
        EXPECT_EQ(isDecidedByBytes(query), c.decided);
    }
}

// Texts made together share one block: each must still hold its own message's fields and no byte
// of its neighbours', or a search would find a conversation by the next one's words.
TEST(SmartTriageSearch, TextsMadeTogetherKeepEachMessagesOwnFields)
{
    struct Row {
        const char* name;
        std::string subject;
        std::string body;
        bool recipient;
        std::optional<std::string> code;
    };
    const Row rows[] = {
        { "plain", "Fatura", "Ödeme alındı", true, std::nullopt },
        { "empty-subject-and-body", "", "", false, std::nullopt },
        { "code-and-no-recipient", "Kod", "giriş kodu", false, "482913" },
        { "last", "Son", "bitti", true, std::nullopt },
    };
    std::vector<SharedMailMessage> messages;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        MailMessage m = message(static_cast<std::uint8_t>(i + 1), rows[i].subject, "2026-06-15T01:00:00+03:00");
        m.plainTextBody = rows[i].body;
        if (rows[i].recipient)
            m.to = { MailAddress("Ayşe", "ayse@ornek.com") };
        m.extractedOTP = rows[i].code;
        messages.push_back(std::make_shared<const MailMessage>(std::move(m)));
    }
    // A copy taken from the batch outlives it.
    std::vector<MessageSearchText> together;
    {
        const std::vector<MessageSearchText> made = makeMessageSearchTexts(messages);
        together.assign(made.begin(), made.end());
    }
    ASSERT_EQ(together.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const MessageSearchText alone = makeMessageSearchText(*messages[i]);
        EXPECT_EQ(together[i].subject, alone.subject);
        EXPECT_EQ(together[i].senders, alone.senders);
        EXPECT_EQ(together[i].recipients, alone.recipients);
        EXPECT_EQ(together[i].freeText, alone.freeText);
        EXPECT_EQ(together[i].freeTextBytes.bits, alone.freeTextBytes.bits);
        EXPECT_EQ(together[i].freeTextTrigrams.bits, alone.freeTextTrigrams.bits);
        EXPECT_EQ(together[i].bytes, together.front().bytes);
    }
    // The next message's texts, which follow the first one's in the block, are no hit for it.
    MailThread first;
    first.subject = rows[0].subject;
    first.messages = { messages[0] };
    const MessageSearchText* const firstTexts[] = { &together[0] };
    const auto spanning = SearchQuery::parse("sender2", {}, {}, kNow, kZone);
    EXPECT_FALSE(matches(first, "fatura", firstTexts, spanning));
    EXPECT_TRUE(matches(first, "fatura", firstTexts, SearchQuery::parse("alındı", {}, {}, kNow, kZone)));
}

TEST(SmartTriageSearch, DayFiltersUseTheGivenZone)
{
    const auto threads = fixtureThreads();
    // The receipt's latest message is 01:00 on 15 June in Istanbul, still 14 June in UTC.
    EXPECT_TRUE(matches(threads[0], "after:2026-06-15", {}, {}, kNow, "Europe/Istanbul"));
    EXPECT_FALSE(matches(threads[0], "after:2026-06-15", {}, {}, kNow, "UTC"));
}

TEST(SmartTriageSearch, TokenizesWithQuotes)
{
    struct Case {
        const char* name;
        std::string_view query;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        { "blank-runs", "  a \t b\n", { "a", "b" } },
        { "quoted-phrase-keeps-blanks", "from:\"Ali  Veli\" x", { "from:Ali  Veli", "x" } },
        { "quotes-inside-a-word", "ab\"cd ef\"gh", { "abcd efgh" } },
        { "unclosed-quote-runs-to-the-end", "x \"open phrase  here", { "x", "open phrase  here" } },
        { "only-quotes", "\"\" \"\"", {} },
        { "no-break-space-separates", "a\u00A0b", { "a", "b" } },
        { "turkish-letters-kept", "İSTANBUL şehir", { "İSTANBUL", "şehir" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokenizeQuery(c.query), c.tokens);
    }
}

// A narrower query may be answered from the threads a wider one kept; a "true" that is wrong
// would drop threads from the list, so every false row is a case where that would happen.
TEST(SmartTriageSearch, RefinesOnlyWhereEveryThreadOfTheNarrowerPassesTheWider)
{
    const std::vector<MailLabel> labels { label(1, "Work"), label(2, "Workshop"), label(3, "Home") };
    const auto parse = [&](std::string_view text, reruvaz::TimePoint now = kNow) {
        return SearchQuery::parse(text, labels, { "vip@example.com" }, now, kZone);
    };
    struct Case {
        const char* name;
        std::string_view narrower;
        std::string_view wider;
        bool refines;
    };
    const Case cases[] = {
        { "letter-typed-on", "fatu", "fat", true },
        { "letter-taken-back", "fat", "fatu", false },
        { "anything-refines-empty", "is:starred", "", true },
        { "turkish-capitals-fold-alike", "İSTANBUL", "ist", true },
        { "dotless-joins-i", "ıs", "is", true },
        { "second-term", "fatura ekim", "fatura", true },
        { "term-dropped", "fatura", "fatura ekim", false },
        { "free-text-becomes-flag", "is:unread", "is:un", false },
        { "field-needle-grows", "from:sukru", "from:suk", true },
        { "field-is-not-free-text", "from:sukru", "sukru", false },
        { "free-text-is-not-field", "sukru", "from:sukru", false },
        { "label-name-narrows-labels", "label:works", "label:work", true },
        { "label-name-widens", "label:wor", "label:work", true }, // both name Work and Workshop
        { "label-other-name", "label:home", "label:work", false },
        { "before-earlier-day", "before:2026-01-01", "before:2026-02-01", true },
        { "before-later-day", "before:2026-03-01", "before:2026-02-01", false },
        { "after-later-day", "after:2026-03-01", "after:2026-02-01", true },
        { "after-earlier-day", "after:2026-01-01", "after:2026-02-01", false },
        { "unparsed-day-passes", "fatura", "before:2026", true },
        { "same-flag", "is:starred fatura", "is:starred", true },
        { "other-flag", "is:read", "is:unread", false },
        { "category", "cat:receipts", "cat:receipt", true },
        { "other-category", "cat:primary", "cat:receipts", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refines(parse(c.narrower), parse(c.wider)), c.refines);
    }
    // Snoozed until after a later moment is snoozed until after an earlier one, not the reverse.
    EXPECT_TRUE(refines(parse("is:snoozed", kNow + std::chrono::hours(1)), parse("is:snoozed")));
    EXPECT_FALSE(refines(parse("is:snoozed"), parse("is:snoozed", kNow + std::chrono::hours(1))));
}
