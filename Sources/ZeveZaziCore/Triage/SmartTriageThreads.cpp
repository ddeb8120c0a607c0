#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ReruVaz/Text/RegularExpression.h"
#include "ReruVaz/Text/Text.h"

namespace zevezazi::SmartTriageEngine {

namespace {

const reruvaz::RegularExpression* replyPrefixPattern()
{
    static const auto compiled = reruvaz::RegularExpression::compile(
        R"(^(?:(?:re|fwd|fw|ynt|ilt|aw|sv|vs)\s*(?:\[\d+\])?\s*:\s*)+)", reruvaz::RegularExpression::caseInsensitive);
    return compiled ? &compiled.value() : nullptr;
}

const reruvaz::RegularExpression* whiteSpaceRunPattern()
{
    static const auto compiled = reruvaz::RegularExpression::compile(R"(\s+)");
    return compiled ? &compiled.value() : nullptr;
}

// ---- Subjects without the regular expressions: the same steps as the two patterns above,
// scanning bytes. ICU's \s is the White_Space property, which in ASCII is tab to carriage return
// and the space. Only a few non-ASCII characters can take part in a match, and a subject holding
// one of them goes to the patterns (see needsPatterns).

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t skipSpaces(std::string_view text, std::size_t at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// One "word [n] :" prefix at `at`; the position after it and its trailing blanks, or none.
std::optional<std::size_t> asciiPrefixEnd(std::string_view text, std::size_t at)
{
    static constexpr std::string_view words[] = { "re", "fwd", "fw", "ynt", "ilt", "aw", "sv", "vs" };
    for (const std::string_view word : words) {
        if (text.size() - at < word.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i)
            same = lowerAscii(text[at + i]) == word[i];
        if (!same)
            continue;
        std::size_t p = skipSpaces(text, at + word.size());
        if (p < text.size() && text[p] == '[') {
            std::size_t digitsEnd = p + 1;
            while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9')
                ++digitsEnd;
            if (digitsEnd > p + 1 && digitsEnd < text.size() && text[digitsEnd] == ']')
                p = skipSpaces(text, digitsEnd + 1);
        }
        if (p < text.size() && text[p] == ':')
            return skipSpaces(text, p + 1);
    }
    return std::nullopt;
}

// Non-ASCII white space (\s), non-ASCII decimal digits (\d in a count) and the long s, which
// matches "s" without case ("ſv:"), are what the byte scanner would miss; ill-formed UTF-8 goes
// to the patterns too, which return it repaired.
bool needsPatterns(std::string_view subject)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(subject.data());
    const auto length = static_cast<std::int64_t>(subject.size());
    for (std::int64_t index = 0; index < length;) {
        if (bytes[index] < 0x80) {
            ++index;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c < 0 || c == 0x017F || u_isUWhiteSpace(c) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER)
            return true;
    }
    return false;
}

std::string normalizeWithoutPatterns(std::string_view subject)
{
    std::size_t begin = skipSpaces(subject, 0);
    while (const auto next = asciiPrefixEnd(subject, begin))
        begin = *next;
    std::string result;
    result.reserve(subject.size() - begin);
    bool pendingBlank = false;
    for (std::size_t i = begin; i < subject.size(); ++i) {
        const char c = subject[i];
        if (isSpace(c)) {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank && !result.empty())
            result.push_back(' ');
        pendingBlank = false;
        result.push_back(lowerAscii(c));
    }
    return reruvaz::text::lowercased(result);
}

std::string normalizeWithPatterns(std::string_view subject)
{
    std::string text = reruvaz::text::trimWhitespaceAndNewlines(subject);
    if (const auto* prefix = replyPrefixPattern()) {
        if (const auto match = prefix->firstMatch(text); match && match->whole.begin == 0)
            text.erase(0, match->whole.end);
    }
    if (const auto* spaces = whiteSpaceRunPattern())
        text = spaces->replaceAll(text, " ");
    return reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(text));
}

// Union-find over message positions with path compression, so grouping stays close to linear
// without comparing messages pairwise. `unite(a, b)` hangs b's root under a's; callers pass the
// position found in a map as a and the current message as b.
class Forest {
public:
    explicit Forest(std::size_t size)
        : m_parent(size)
    {
        std::iota(m_parent.begin(), m_parent.end(), std::size_t { 0 });
    }

    std::size_t root(std::size_t at)
    {
        std::size_t top = at;
        while (m_parent[top] != top)
            top = m_parent[top];
        while (m_parent[at] != top) {
            const std::size_t next = m_parent[at];
            m_parent[at] = top;
            at = next;
        }
        return top;
    }

    void unite(std::size_t a, std::size_t b)
    {
        const std::size_t rootA = root(a);
        const std::size_t rootB = root(b);
        if (rootA != rootB)
            m_parent[rootB] = rootA;
    }

private:
    std::vector<std::size_t> m_parent;
};

bool contains(const std::unordered_set<std::string>& set, const std::string& key) { return set.find(key) != set.end(); }

// `group` holds the positions of one conversation's messages in date order.
MailThread buildThread(std::span<const SharedMailMessage> messages, const std::vector<std::size_t>& group,
    const std::unordered_set<std::string>& vip, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now)
{
    const MailMessage& oldest = *messages[group.front()];
    const MailMessage& latest = *messages[group.back()];

    MailThread thread;
    if (!oldest.messageIDHeader.empty())
        thread.id = oldest.messageIDHeader;
    else if (!oldest.threadID.empty())
        thread.id = oldest.threadID;
    else
        thread.id = oldest.id.string();
    thread.subject = oldest.subject.empty() ? latest.subject : oldest.subject;
    thread.latestDate = latest.date;
    thread.category = latest.category;
    thread.isMuted = contains(mutedThreadIDs, thread.id);

    std::vector<std::string> participantKeys;
    thread.messages.reserve(group.size());
    for (const std::size_t position : group) {
        const MailMessage& message = *messages[position];
        std::string key = reruvaz::text::lowercased(message.from.email);
        if (std::find(participantKeys.begin(), participantKeys.end(), key) == participantKeys.end()) {
            thread.hasVIP = thread.hasVIP || contains(vip, key);
            participantKeys.push_back(std::move(key));
            thread.participants.push_back(message.from);
        }
        thread.hasUnread = thread.hasUnread || !message.isRead;
        thread.isStarred = thread.isStarred || message.isStarred;
        thread.totalBlockedTrackers += message.privacyReport.totalBlockedCount();
        thread.hasAttachments = thread.hasAttachments || !message.attachments.empty();
        for (const reruvaz::Uuid& label : message.labelIDs) {
            if (std::find(thread.labelIDs.begin(), thread.labelIDs.end(), label) == thread.labelIDs.end())
                thread.labelIDs.push_back(label);
        }
        thread.isMuted = thread.isMuted || message.isMuted || contains(mutedThreadIDs, message.threadID);
        if (message.snoozedUntil && *message.snoozedUntil > now
            && (!thread.snoozedUntil || *message.snoozedUntil > *thread.snoozedUntil))
            thread.snoozedUntil = message.snoozedUntil;
        // Later messages overwrite: the newest code and invoice win.
        if (message.extractedOTP)
            thread.latestOTP = message.extractedOTP;
        if (message.extractedInvoice)
            thread.primaryInvoice = message.extractedInvoice;
        thread.messages.push_back(messages[position]);
    }
    thread.isSnoozed = thread.snoozedUntil.has_value();
    return thread;
}

} // namespace

std::string normalizeSubjectForThreading(std::string_view subject)
{
    return needsPatterns(subject) ? normalizeWithPatterns(subject) : normalizeWithoutPatterns(subject);
}

std::string computeThreadID(const MailMessage& message)
{
    if (!message.references.empty() && !message.references.front().empty())
        return "rfc:" + reruvaz::text::lowercased(message.references.front());
    if (message.inReplyTo && !message.inReplyTo->empty())
        return "rfc:" + reruvaz::text::lowercased(*message.inReplyTo);
    if (std::string subject = normalizeSubjectForThreading(message.subject); !subject.empty())
        return "subj:" + subject;
    if (!message.messageIDHeader.empty())
        return "rfc:" + reruvaz::text::lowercased(message.messageIDHeader);
    return "msg:" + message.id.string();
}

std::vector<MailThread> groupThreads(std::vector<MailMessage> messages,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now)
{
    std::vector<SharedMailMessage> shared;
    shared.reserve(messages.size());
    for (MailMessage& message : messages)
        shared.push_back(std::make_shared<const MailMessage>(std::move(message)));
    return groupSharedThreads(shared, vipEmails, mutedThreadIDs, now);
}

std::vector<MailThread> groupSharedThreads(std::span<const SharedMailMessage> messages,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now)
{
    std::vector<MailThread> threads;
    if (messages.empty())
        return threads;
    const std::size_t count = messages.size();

    std::unordered_set<std::string> vip;
    vip.reserve(vipEmails.size());
    for (const std::string& email : vipEmails)
        vip.insert(reruvaz::text::lowercased(email));

    Forest forest(count);
    std::unordered_map<std::string, std::size_t> byMessageID;
    std::unordered_map<std::string, std::size_t> bySubject;
    byMessageID.reserve(count);
    bySubject.reserve(count);

    for (std::size_t i = 0; i < count; ++i) {
        std::string key
            = reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(messages[i]->messageIDHeader));
        if (key.empty())
            continue;
        const auto [it, inserted] = byMessageID.try_emplace(std::move(key), i);
        if (!inserted)
            forest.unite(it->second, i);
    }

    std::string subjectKey;
    for (std::size_t i = 0; i < count; ++i) {
        const MailMessage& message = *messages[i];
        const auto uniteWithHeader = [&](std::string_view header) {
            const std::string key = reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(header));
            if (key.empty())
                return;
            if (const auto it = byMessageID.find(key); it != byMessageID.end())
                forest.unite(it->second, i);
        };
        if (message.inReplyTo)
            uniteWithHeader(*message.inReplyTo);
        for (const std::string& reference : message.references)
            uniteWithHeader(reference);

        const std::string subject = normalizeSubjectForThreading(message.subject);
        if (subject.empty() || subject == "(no subject)")
            continue;
        subjectKey = message.accountID.string();
        subjectKey += "::";
        subjectKey += subject;
        const auto [it, inserted] = bySubject.try_emplace(subjectKey, i);
        if (!inserted)
            forest.unite(it->second, i);
    }

    // Groups in the order of their first message in the input, each keeping input order.
    std::vector<std::size_t> groupOfRoot(count, SIZE_MAX);
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t& group = groupOfRoot[forest.root(i)];
        if (group == SIZE_MAX) {
            group = groups.size();
            groups.emplace_back();
        }
        groups[group].push_back(i);
    }

    // Conversations are ordered before their threads are built, so whole threads are never moved.
    // The sorts compare dates copied side by side: read through the messages, every comparison
    // was a few cache misses across a large mailbox.
    std::vector<reruvaz::TimePoint> dates(count);
    for (std::size_t i = 0; i < count; ++i)
        dates[i] = messages[i]->date;
    const auto byDate = [&](std::size_t a, std::size_t b) { return dates[a] < dates[b]; };
    std::vector<std::pair<reruvaz::TimePoint, std::size_t>> order;
    order.reserve(groups.size());
    for (std::size_t group = 0; group < groups.size(); ++group) {
        std::vector<std::size_t>& members = groups[group];
        if (members.size() > 1)
            std::stable_sort(members.begin(), members.end(), byDate);
        order.emplace_back(dates[members.back()], group);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    threads.reserve(groups.size());
    for (const auto& entry : order)
        threads.push_back(buildThread(messages, groups[entry.second], vip, mutedThreadIDs, now));
    return threads;
}

MailThread makeThread(std::span<const SharedMailMessage> messagesInDateOrder,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now)
{
    if (messagesInDateOrder.empty())
        return {};
    std::unordered_set<std::string> vip;
    vip.reserve(vipEmails.size());
    for (const std::string& email : vipEmails)
        vip.insert(reruvaz::text::lowercased(email));
    std::vector<std::size_t> group(messagesInDateOrder.size());
    std::iota(group.begin(), group.end(), std::size_t { 0 });
    return buildThread(messagesInDateOrder, group, vip, mutedThreadIDs, now);
}

std::vector<MailThread> sortThreads(std::vector<MailThread> threads, MailSortOrder order)
{
    // A list already in order (the grouping's newest first, filtered) is left as it is: a stable
    // sort would move every thread to the same place.
    const auto stableSort = [&threads](auto before) {
        if (!std::is_sorted(threads.begin(), threads.end(), before))
            std::stable_sort(threads.begin(), threads.end(), before);
    };
    const auto newestFirst = [](const MailThread& a, const MailThread& b) { return a.latestDate > b.latestDate; };
    switch (order) {
    case MailSortOrder::newestFirst:
        stableSort(newestFirst);
        break;
    case MailSortOrder::oldestFirst:
        stableSort([](const MailThread& a, const MailThread& b) { return a.latestDate < b.latestDate; });
        break;
    case MailSortOrder::unreadFirst:
        stableSort([&](const MailThread& a, const MailThread& b) {
            if (a.hasUnread != b.hasUnread)
                return a.hasUnread;
            return newestFirst(a, b);
        });
        break;
    case MailSortOrder::attachmentsFirst:
        stableSort([&](const MailThread& a, const MailThread& b) {
            if (a.hasAttachments != b.hasAttachments)
                return a.hasAttachments;
            return newestFirst(a, b);
        });
        break;
    }
    return threads;
}

} // namespace zevezazi::SmartTriageEngine
