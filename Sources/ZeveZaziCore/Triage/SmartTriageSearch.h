#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Models/MailThread.h"
#include "ZeveZaziCore/Models/SmartSplitCategory.h"

namespace zevezazi::SmartTriageEngine {

// One token of the search bar, classified once.
struct SearchToken {
    enum class Kind {
        from,
        to,
        subject,
        label,
        before,
        after,
        hasAttachment,
        hasOTP,
        isUnread,
        isRead,
        isStarred,
        isVIP,
        isSnoozed,
        isMuted,
        hasTracker,
        category,
        freeText,
        passes, // a date or category filter whose value names none: it does not restrict the list
    };
    Kind kind = Kind::freeText;
    std::string needle; // folded; for the text kinds
    reruvaz::TimePoint day; // start of the day, for before and after
    std::vector<reruvaz::Uuid> labelIDs; // the labels whose name contains the needle, for label
    SmartSplitCategory category = SmartSplitCategory::primary;
};

// The text typed in the search bar, parsed once so that testing many threads does not repeat the
// work. Every token must pass. Field forms: from:, to:, subject:, label: or tag:, before: and
// after: (yyyy-MM-dd in `timeZoneID`), cat:, has:attachment, has:otp, is:unread, is:read,
// is:starred, is:vip, is:snoozed, is:muted, tracker:blocked or has:tracker; double quotes keep
// blanks inside one token. Anything else is free text, folded so that "fatura" finds "FATURA"
// and "Fatura" and "invoice" finds "INVOICE". There is no negation or alternation.
class SearchQuery {
public:
    static SearchQuery parse(std::string_view query, std::span<const MailLabel> labels,
        const std::unordered_set<std::string>& vipEmails, reruvaz::TimePoint now, std::string_view timeZoneID);

    const std::vector<SearchToken>& tokens() const { return m_tokens; }
    // Whether a token searches text (from:, to:, subject: or free text), not only flags and dates.
    bool readsText() const;
    const std::unordered_set<std::string>& vipEmails() const { return m_vipEmails; } // lower-cased
    reruvaz::TimePoint now() const { return m_now; }

private:
    std::vector<SearchToken> m_tokens;
    std::unordered_set<std::string> m_vipEmails;
    reruvaz::TimePoint m_now;
};

// Which byte values occur in some texts, so a needle holding any other byte is ruled out without
// reading them.
struct ByteSet {
    std::array<std::uint64_t, 4> bits {};

    void add(std::string_view text);
    void add(const ByteSet& other);
    bool containsAll(std::string_view needle) const;
};

// Which runs of three bytes occur in some texts, each hashed to one of a fixed number of bits, so a
// needle with a run whose bit is clear is ruled out without reading them; a needle of fewer than
// three bytes is never ruled out. The texts of a conversation of a few messages of a few KiB hold
// some hundreds of distinct runs, which set about a third of the bits: a needle of two distinct
// runs (a number such as "500000") still rules out nine conversations in ten, a word more. A scan
// of every conversation's texts reads some KiB a message, and its first pass over a large mailbox
// cost more per byte than a small one's; the set is read instead, and the texts of the few
// conversations it keeps.
struct TrigramSet {
    static constexpr std::size_t bitCount = 1024;
    std::array<std::uint64_t, bitCount / 64> bits {};

    void add(std::string_view text);
    void add(const TrigramSet& other);
    bool containsAll(std::string_view needle) const;
    // The bit of the run of three bytes of `text` that ends at `end` (at least 2).
    static std::size_t bitOfRunEndingAt(std::string_view text, std::size_t end);
};

// The folded texts of one message that queries search, built once per message and reusable for
// every query while the message is unchanged. Each field holds its pieces separated by the byte
// 0xFF, which no folded needle contains, so a hit never spans two pieces.
// The fields point into `bytes`, which the texts made together share: a search that reads the
// texts of one message after another then streams through one block instead of jumping between
// four strings a message scattered over the heap (at a million messages each byte of those cost
// three times what it did at a hundred thousand). A copy is cheap and points into the same block.
struct MessageSearchText {
    std::string_view subject; // the message's subject
    std::string_view senders; // from.email, from.name
    std::string_view recipients; // per recipient in `to`: e-mail, name
    std::string_view freeText; // sender, body, snippet, code, invoice vendor and amount
    ByteSet freeTextBytes; // the bytes of `freeText`
    TrigramSet freeTextTrigrams; // the runs of three bytes of `freeText`
    std::shared_ptr<const std::string> bytes; // what the fields point into
};

// Reads the plain-text body from the store's file when it was left there; one that can no longer
// be read there is left out. Safe on any thread.
MessageSearchText makeMessageSearchText(const MailMessage& message);
// The same for each of `messages`, in order, in one block they share, the plain-text bodies left
// in a file read ahead first in one sweep (see MailStoredText::readAhead). The block lives while
// any of the texts does.
std::vector<MessageSearchText> makeMessageSearchTexts(std::span<const SharedMailMessage> messages);

// The folded texts of one thread: its subject and its messages' texts, in message order.
struct ThreadSearchText {
    std::string subject;
    std::vector<MessageSearchText> messages;
};

ThreadSearchText makeThreadSearchText(const MailThread& thread);

// Whether `thread` passes every token. `foldedSubject` is the thread's subject folded, and
// `messageTexts` holds makeMessageSearchText of each of its messages, in order; free text is
// found in the subject or in any message, a field in any message.
bool matches(const MailThread& thread, std::string_view foldedSubject,
    std::span<const MessageSearchText* const> messageTexts, const SearchQuery& query);
// The same with `text` = makeThreadSearchText(thread).
bool matches(const MailThread& thread, const ThreadSearchText& text, const SearchQuery& query);
bool matches(const MailThread& thread, const SearchQuery& query);
// The search bar's test in one call; `now` decides is:snoozed, `timeZoneID` the days of
// before: and after:. An empty or blank query matches every thread.
bool matches(const MailThread& thread, std::string_view query, std::span<const MailLabel> labels,
    const std::unordered_set<std::string>& vipEmails, reruvaz::TimePoint now, std::string_view timeZoneID);

// False when a thread whose folded subject and messages' free texts hold only the bytes of
// `subjectAndFreeText` cannot pass `query`'s free-text tokens (whatever its other tokens); true
// says nothing.
bool mayPassFreeText(const SearchQuery& query, const ByteSet& subjectAndFreeText);
// The same with the runs of three bytes of the folded subject and of each free text as well.
bool mayPassFreeText(
    const SearchQuery& query, const ByteSet& subjectAndFreeText, const TrigramSet& subjectAndFreeTextTrigrams);
// Whether mayPassFreeText's answer is the whole answer of matches: every token is free text of a
// single byte (the first letter typed into the search field), which the subject or a free text
// holds exactly when their set of bytes does.
bool isDecidedByBytes(const SearchQuery& query);

// Whether every thread that passes `narrower` also passes `wider`, as the tokens alone show it: each
// token of `wider` has one of the same kind in `narrower` that is at least as strict (a needle
// that contains its needle, a subset of its labels, the same flag, a day no later for before:, no
// earlier for after:). Typing on at the end of a query gives such a narrower one, so the threads
// the earlier query kept are the only ones to test again. False does not mean the opposite.
bool refines(const SearchQuery& narrower, const SearchQuery& wider);

// The search bar's text cut into tokens: blanks separate tokens outside double quotes; the quotes
// themselves are dropped; an unclosed quote runs to the end.
std::vector<std::string> tokenizeQuery(std::string_view query);

} // namespace zevezazi::SmartTriageEngine
