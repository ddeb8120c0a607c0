#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ReruVaz/Basics/MemoryPages.h"
#include "ReruVaz/Text/RegularExpression.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Triage/SmartTriageMatching.h"
#include "ZeveZaziCore/Triage/ThreadJoinKeyRegistry.h"

namespace zevezazi::SmartTriageEngine {

namespace {

// The size from which the C library's allocator maps a block on its own (its largest threshold).
constexpr std::size_t largeListBytes = std::size_t { 32 } << 20;

// How many threads a grouping builds before it asks for the heap their records come from to be
// backed by huge pages: a list shorter than that (a few megabytes of records) leaves its heap as it
// is, since each heap advised holds up to 2 MiB more.
constexpr std::size_t threadsBeforeHeapAdvice = 4096;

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

using detail::lowerAscii;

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

// Into `result`, whose room is reused from call to call.
void normalizeWithoutPatternsInto(std::string_view subject, std::string& result)
{
    std::size_t begin = skipSpaces(subject, 0);
    while (const auto next = asciiPrefixEnd(subject, begin))
        begin = *next;
    result.clear();
    bool pendingBlank = false;
    bool ascii = true;
    for (std::size_t i = begin; i < subject.size(); ++i) {
        const char c = subject[i];
        if (isSpace(c)) {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank && !result.empty())
            result.push_back(' ');
        pendingBlank = false;
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        result.push_back(lowerAscii(c));
    }
    if (!ascii)
        result = reruvaz::text::lowercased(result);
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

void normalizeSubjectInto(std::string_view subject, std::string& result)
{
    if (needsPatterns(subject))
        result = normalizeWithPatterns(subject);
    else
        normalizeWithoutPatternsInto(subject, result);
}

bool isAsciiOnly(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The id of a stored Message-ID or In-Reply-To, as the reader now takes it: mail stored before
// keeps the words some mailers wrote around the id ("<id> (Bob's message of ...)", "Bob's message
// of ... <id>") and an id whose closing ">" was left off, and would join nothing. The first
// "<...>", else the whole; `closeIt` when only the ">" is missing.
std::string_view idAlone(std::string_view header, bool& closeIt)
{
    closeIt = false;
    const std::size_t open = header.find('<');
    if (open == std::string_view::npos)
        return header;
    const std::size_t close = header.find('>', open);
    if (close != std::string_view::npos)
        return header.substr(open, close - open + 1);
    closeIt = open == 0 && header.size() > 1;
    return header;
}

// What a Message-ID, In-Reply-To or References entry joins under: its id (above), trimmed and
// lower-cased, into `key`, whose room is reused. ASCII (nearly every header) is done here byte by
// byte; ICU's white space and lower case agree with isSpace and lowerAscii there.
void messageIDKeyInto(std::string_view header, std::string& key)
{
    bool closeIt = false;
    if (!isAsciiOnly(header)) {
        key = reruvaz::text::lowercased(idAlone(reruvaz::text::trimWhitespaceAndNewlines(header), closeIt));
        if (closeIt)
            key.push_back('>');
        return;
    }
    std::size_t begin = skipSpaces(header, 0);
    std::size_t end = header.size();
    while (end > begin && isSpace(header[end - 1]))
        --end;
    const std::string_view id = idAlone(header.substr(begin, end - begin), closeIt);
    key.clear();
    for (const char byte : id)
        key.push_back(lowerAscii(byte));
    if (closeIt)
        key.push_back('>');
}

// The account's sixteen bytes, then the normalised subject, into `key` (equal keys, equal account
// and subject); false for a message without a subject to join by. `subject` is reused room.
bool subjectKeyInto(const MailMessage& message, std::string& subject, std::string& key)
{
    normalizeSubjectInto(message.subject, subject);
    if (subject.empty() || subject == "(no subject)")
        return false;
    const auto& account = message.accountID.bytes();
    key.assign(reinterpret_cast<const char*>(account.data()), account.size());
    key += subject;
    return true;
}

// The first position entered under each key, and the messages that named a key before any
// message was entered under it. Open addressing over one flat array of slots, by the keys' ids
// (ThreadJoinKeyRegistry), which never stand for two texts: no key's text is read or kept. Sized
// for the `capacity` keys it was made for, and twice as large whenever it holds more (names of
// mail absent from the list). Its slots come from `room` (none: the heap) and go back to it.
class ThreadKeyTable {
public:
    ThreadKeyTable(std::size_t capacity, const std::shared_ptr<ThreadGroupingRoom>& room)
        : m_room(room)
    {
        std::size_t slots = 16;
        while (slots < 2 * capacity)
            slots *= 2;
        m_slots = RoomArray<Slot>(room, slots);
        m_mask = slots - 1;
    }

    // Asks for the slot the key `id` starts at, ahead of its look-up.
    void prefetch(std::uint64_t id) const { __builtin_prefetch(&m_slots[id & m_mask]); }

    // The key `id` entered for the message at `position`: `join` is called with the position
    // first entered under it, or, where none was, with each message that named it before.
    template <class Join> void enter(std::uint64_t id, std::uint32_t position, const Join& join)
    {
        Slot& slot = m_slots[probe(id)];
        if (slot.position == empty) {
            add(slot, id, position);
            return;
        }
        if (!isNamed(slot.position)) {
            join(slot.position);
            return;
        }
        // Those that named it join it; their records go back to the list of free ones.
        std::uint32_t last = slot.position & ~namedBit;
        for (std::uint32_t at = last; at != noNamer; at = m_namers[at].next) {
            join(m_namers[at].position);
            last = at;
        }
        m_namers[last].next = m_freeNamers;
        m_freeNamers = slot.position & ~namedBit;
        slot.position = position;
    }

    // The message at `position` names the key `id`, which joins it to the message entered under
    // it: `join` is called with that message's position now, or by enter once it comes.
    template <class Join> void name(std::uint64_t id, std::uint32_t position, const Join& join)
    {
        Slot& slot = m_slots[probe(id)];
        if (slot.position != empty && !isNamed(slot.position)) {
            join(slot.position);
            return;
        }
        const std::uint32_t namer = newNamer(position, slot.position == empty ? noNamer : slot.position & ~namedBit);
        if (slot.position == empty)
            add(slot, id, namedBit | namer);
        else
            slot.position = namedBit | namer;
    }

private:
    static constexpr std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
    // A slot whose key was named but not entered holds this bit and its last namer's record.
    static constexpr std::uint32_t namedBit = std::uint32_t { 1 } << 31;
    static constexpr std::uint32_t noNamer = namedBit - 1;
    struct Slot {
        std::uint64_t id = 0;
        std::uint32_t position = empty;
    };
    // A message that named a key before any message was entered under it, and the one that
    // named it before that (noNamer: none).
    struct Namer {
        std::uint32_t position;
        std::uint32_t next;
    };

    static bool isNamed(std::uint32_t position) { return position != empty && (position & namedBit) != 0; }

    std::uint32_t newNamer(std::uint32_t position, std::uint32_t next)
    {
        if (m_freeNamers != noNamer) {
            const std::uint32_t at = m_freeNamers;
            m_freeNamers = m_namers[at].next;
            m_namers[at] = { position, next };
            return at;
        }
        if (m_namers.size() >= noNamer)
            throw std::length_error("too many names of messages to group into threads");
        m_namers.push_back({ position, next });
        return static_cast<std::uint32_t>(m_namers.size() - 1);
    }

    // The empty `slot` taken; the table grows once it is half full.
    void add(Slot& slot, std::uint64_t id, std::uint32_t position)
    {
        slot = { id, position };
        if (2 * ++m_count > m_slots.size())
            grow();
    }

    // Twice the slots, each key placed again by its id.
    void grow()
    {
        RoomArray<Slot> slots(m_room, 2 * m_slots.size());
        const std::size_t mask = slots.size() - 1;
        for (const Slot& slot : m_slots) {
            if (slot.position == empty)
                continue;
            std::size_t at = slot.id & mask;
            while (slots[at].position != empty)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
        m_slots = std::move(slots);
        m_mask = mask;
    }

    // The place of the slot holding `id`, or of the empty one where it would go. Half the slots
    // at most are taken, so an empty one is always reached.
    std::size_t probe(std::uint64_t id) const
    {
        std::size_t at = id & m_mask;
        while (m_slots[at].position != empty && m_slots[at].id != id)
            at = (at + 1) & m_mask;
        return at;
    }

    std::shared_ptr<ThreadGroupingRoom> m_room;
    RoomArray<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_count = 0; // of the slots taken
    std::vector<Namer> m_namers;
    std::uint32_t m_freeNamers = noNamer;
};

// The passes below read a few fields of each of up to a million messages scattered over the
// heap, nearly every read a miss to memory once the mailbox outgrows the caches. Asking for the
// message some steps ahead overlaps its misses with the work on this one: its fields first, and
// once those have come, the bytes they point to.
constexpr std::size_t prefetchAhead = 16;

template <class... Fields> void prefetchFields(const MailMessage* message, const Fields MailMessage::*... fields)
{
    (__builtin_prefetch(&(message->*fields)), ...);
}

// A message's join keys as its memo keeps them (MailMessage::threadJoinKeys): its own
// Message-ID's first where it has one, then those it names, then its subject's where it has one.
// Each key's id (ThreadJoinKeyRegistry) and, where any of them is not the hash of its text,
// those hashes after the ids. Made once in a block of its own, a few dozen bytes, so that a
// grouping reads those instead of up to seven header strings a message lying anywhere in the
// heap and cutting, lower-casing and hashing each again.
struct MessageJoinKeys {
    std::uint32_t count = 0;
    bool hasOwnKey = false;
    bool hasSubjectKey = false;
    bool idsAreTextHashes = true;

    const std::uint64_t* words() const { return reinterpret_cast<const std::uint64_t*>(this + 1); }
    std::uint64_t id(std::size_t at) const { return words()[at]; }
    std::uint64_t textHash(std::size_t at) const { return words()[idsAreTextHashes ? at : count + at]; }
    ThreadJoinKind kind(std::size_t at) const
    {
        if (at == 0 && hasOwnKey)
            return ThreadJoinKind::messageID;
        if (at + 1 == count && hasSubjectKey)
            return ThreadJoinKind::subject;
        return ThreadJoinKind::referenced;
    }
};
static_assert(sizeof(MessageJoinKeys) % alignof(std::uint64_t) == 0);

// Room reused from one message's keys to the next while they are made.
struct JoinKeyScratch {
    std::string key;
    std::string subject;
    std::string texts;
    std::vector<std::pair<std::size_t, std::size_t>> spans; // of `texts`: begin and length
    std::vector<std::string_view> views;
    std::vector<std::uint64_t> ids;
};

// The keys of `message`, made and kept with it the first time.
const MessageJoinKeys& joinKeysOf(const MailMessage& message, JoinKeyScratch& scratch)
{
    if (const void* kept = message.threadJoinKeys.get())
        return *static_cast<const MessageJoinKeys*>(kept);
    std::string& key = scratch.key;
    scratch.texts.clear();
    scratch.spans.clear();
    const auto add = [&](std::string_view text) {
        scratch.spans.emplace_back(scratch.texts.size(), text.size());
        scratch.texts.append(text);
    };
    messageIDKeyInto(message.messageIDHeader, key);
    const bool hasOwnKey = !key.empty();
    if (hasOwnKey)
        add(key);
    // The In-Reply-To is mostly the last of the References as well: named once.
    std::optional<std::size_t> inReplyTo; // its place in `spans`
    if (message.inReplyTo) {
        messageIDKeyInto(*message.inReplyTo, key);
        if (!key.empty()) {
            inReplyTo = scratch.spans.size();
            add(key);
        }
    }
    for (const std::string& reference : message.references) {
        messageIDKeyInto(reference, key);
        if (key.empty())
            continue;
        if (inReplyTo
            && std::string_view(scratch.texts).substr(scratch.spans[*inReplyTo].first, scratch.spans[*inReplyTo].second)
                == key)
            continue;
        add(key);
    }
    const bool hasSubjectKey = subjectKeyInto(message, scratch.subject, key);
    if (hasSubjectKey)
        add(key);

    const std::size_t count = scratch.spans.size();
    scratch.views.clear();
    for (const auto& [begin, length] : scratch.spans)
        scratch.views.push_back(std::string_view(scratch.texts).substr(begin, length));
    scratch.ids.resize(count);
    ThreadJoinKeyRegistry::shared().idsOf(scratch.views, scratch.ids);
    bool idsAreTextHashes = true;
    for (std::size_t at = 0; at < count && idsAreTextHashes; ++at)
        idsAreTextHashes = scratch.ids[at] == std::hash<std::string_view> {}(scratch.views[at]);

    if (count > std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::length_error("too many join keys in one message");
    const std::size_t words = idsAreTextHashes ? count : 2 * count;
    void* block = ::operator new(sizeof(MessageJoinKeys) + words * sizeof(std::uint64_t));
    auto* keys
        = new (block) MessageJoinKeys { static_cast<std::uint32_t>(count), hasOwnKey, hasSubjectKey, idsAreTextHashes };
    auto* out = reinterpret_cast<std::uint64_t*>(keys + 1);
    std::copy(scratch.ids.begin(), scratch.ids.end(), out);
    if (!idsAreTextHashes) {
        for (std::size_t at = 0; at < count; ++at)
            out[count + at] = std::hash<std::string_view> {}(scratch.views[at]);
    }
    return *static_cast<const MessageJoinKeys*>(message.threadJoinKeys.keep(block));
}

// The keys of a block of messages, gathered before any of them is looked up, so that the table
// slots they go to are asked for together instead of waited for one by one.
class ThreadKeyBlock {
public:
    static constexpr std::size_t messages = 32;

    struct Key {
        std::uint64_t id;
        std::uint64_t textHash;
        std::uint32_t position;
        ThreadJoinKind kind;
    };

    void clear() { m_keys.clear(); }
    void add(const MessageJoinKeys& keys, std::uint32_t position)
    {
        for (std::size_t at = 0; at < keys.count; ++at)
            m_keys.push_back({ keys.id(at), keys.textHash(at), position, keys.kind(at) });
    }
    const std::vector<Key>& keys() const { return m_keys; }

private:
    std::vector<Key> m_keys;
};

struct KeyedPosition {
    std::uint64_t key;
    std::uint32_t position;
};

// A stable sort by key in time linear in the items: least significant digit first, eleven bits
// at a time, leaving out a digit every key shares (the upper bits of dates close together). A
// comparison sort's n log n made the grouping of a million messages grow faster than the mailbox.
// `scratch` is room for as many items, its content left unspecified.
void radixSortByKey(std::span<KeyedPosition> items, std::span<KeyedPosition> scratch)
{
    if (items.size() < 256) {
        std::stable_sort(
            items.begin(), items.end(), [](const KeyedPosition& a, const KeyedPosition& b) { return a.key < b.key; });
        return;
    }
    constexpr int digitBits = 11;
    constexpr std::size_t buckets = std::size_t { 1 } << digitBits;
    std::span<KeyedPosition> from = items;
    std::span<KeyedPosition> to = scratch.first(items.size());
    std::vector<std::size_t> next(buckets);
    for (int shift = 0; shift < 64; shift += digitBits) {
        std::fill(next.begin(), next.end(), std::size_t { 0 });
        for (const KeyedPosition& item : from)
            ++next[(item.key >> shift) & (buckets - 1)];
        if (std::find(next.begin(), next.end(), items.size()) != next.end())
            continue;
        std::exclusive_scan(next.begin(), next.end(), next.begin(), std::size_t { 0 });
        for (const KeyedPosition& item : from)
            to[next[(item.key >> shift) & (buckets - 1)]++] = item;
        std::swap(from, to);
    }
    if (from.data() != items.data())
        std::copy(from.begin(), from.end(), items.begin());
}

// Dates as unsigned keys in the same order.
std::uint64_t ascendingDateKey(reruvaz::TimePoint date)
{
    return static_cast<std::uint64_t>(date.time_since_epoch().count()) ^ (std::uint64_t { 1 } << 63);
}

// Whether the two addresses are equal lower-cased, without making lower-cased copies of ASCII.
bool isSameEmail(std::string_view a, std::string_view b)
{
    if (!isAsciiOnly(a) || !isAsciiOnly(b))
        return reruvaz::text::lowercased(a) == reruvaz::text::lowercased(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// Union-find over message positions with path compression, so grouping stays close to linear
// without comparing messages pairwise. `unite(a, b)` hangs b's root under a's; callers pass the
// position found in a map as a and the current message as b.
class Forest {
public:
    Forest(std::size_t size, const std::shared_ptr<ThreadGroupingRoom>& room)
        : m_parent(room, size)
    {
        std::iota(m_parent.begin(), m_parent.end(), std::uint32_t { 0 });
    }

    std::uint32_t root(std::uint32_t at)
    {
        std::uint32_t top = at;
        while (m_parent[top] != top)
            top = m_parent[top];
        while (m_parent[at] != top) {
            const std::uint32_t next = m_parent[at];
            m_parent[at] = top;
            at = next;
        }
        return top;
    }

    void unite(std::uint32_t a, std::uint32_t b)
    {
        const std::uint32_t rootA = root(a);
        const std::uint32_t rootB = root(b);
        if (rootA != rootB)
            m_parent[rootB] = rootA;
    }

private:
    // Positions fit in 32 bits (see groupInto): half the bytes read at random of a table as
    // large as the mailbox, in a block of the grouping's room.
    RoomArray<std::uint32_t> m_parent;
};

bool contains(const std::unordered_set<std::string>& set, const std::string& key) { return set.find(key) != set.end(); }

// `group` holds the positions of one conversation's messages in date order.
MailThread buildThread(std::span<const SharedMailMessage> messages, std::span<const std::uint32_t> group,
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

    thread.messages.reserve(group.size());
    for (const std::uint32_t position : group) {
        const MailMessage& message = *messages[position];
        // Each sender once, whatever the case of the address; most conversations have one or two.
        const std::string_view email = message.from.email;
        if (std::none_of(thread.participants.begin(), thread.participants.end(),
                [&](const MailAddress& participant) { return isSameEmail(participant.email, email); })) {
            thread.hasVIP = thread.hasVIP || (!vip.empty() && contains(vip, reruvaz::text::lowercased(email)));
            thread.participants.push_back(message.from);
        }
        thread.hasUnread = thread.hasUnread || !message.isRead;
        thread.isStarred = thread.isStarred || message.isStarred;
        thread.totalBlockedTrackers += message.privacyReport.totalBlockedCount();
        thread.hasAttachments = thread.hasAttachments || !message.attachments.empty();
        thread.hasPluginBadges = thread.hasPluginBadges || !message.pluginBadges.empty();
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

// Each message's keys, hashed as a caller of groupSharedThreads files them, kept when it asks for
// them: its own Message-ID's, then those of its headers and subject side by side, a message after
// another from the last of the input to the first, as the grouping reads them. A message's own
// key and where its others end share one record, which the threads read at random: one miss a
// message instead of three.
struct MessageKeyHashes {
    struct OfMessage {
        std::uint64_t ownKey = 0;
        // Counts the message's others until the threads are built, then where they end: they
        // begin where those of the message after it in the input end.
        std::uint32_t otherKeysEnd = 0;
        bool hasOwnKey = false;
    };
    bool wanted = false;
    RoomArray<OfMessage> ofMessage; // one more than the messages: where the last one's others begin
    std::vector<std::uint64_t> otherKeys;
    std::size_t ownKeys = 0;

    MessageKeyHashes(std::size_t count, bool wanted, const std::shared_ptr<ThreadGroupingRoom>& room)
        : wanted(wanted)
    {
        if (!wanted)
            return;
        ofMessage = RoomArray<OfMessage>(room, count + 1);
        otherKeys.reserve(count + count / 2);
    }

    // The counts of each message's others made into where they end.
    void placeOtherKeys()
    {
        std::uint32_t end = 0;
        for (std::size_t at = ofMessage.size(); at-- > 0;)
            end = ofMessage[at].otherKeysEnd += end;
    }
    std::uint32_t otherKeysBegin(std::uint32_t position) const { return ofMessage[position + 1].otherKeysEnd; }
};

// The keys of one thread's messages (`group`, their positions in date order), each hash once with
// its first message, ascending, into `keyHashes`.
void addThreadKeys(
    ThreadJoinKeyHashes& keyHashes, std::span<const std::uint32_t> group, const MessageKeyHashes& messageKeys)
{
    auto& keys = keyHashes.keys;
    const std::size_t first = keys.size();
    keyHashes.firstKey.push_back(static_cast<std::uint32_t>(first));
    for (std::uint32_t message = 0; message < group.size(); ++message) {
        const std::uint32_t position = group[message];
        const MessageKeyHashes::OfMessage& of = messageKeys.ofMessage[position];
        if (of.hasOwnKey)
            keys.pushBack({ of.ownKey, message });
        for (std::uint32_t at = messageKeys.otherKeysBegin(position); at < of.otherKeysEnd; ++at)
            keys.pushBack({ messageKeys.otherKeys[at], message });
    }
    const auto begin = keys.begin() + static_cast<std::ptrdiff_t>(first);
    // By hash, then by message: the first message with a key comes first among its equals, as a
    // stable sort would leave it, without the buffer a stable sort asks the heap for each time.
    std::sort(begin, keys.end(), [](const ThreadJoinKeyHashes::Key& a, const ThreadJoinKeyHashes::Key& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.message < b.message;
    });
    keys.truncate(static_cast<std::size_t>(
        std::unique(begin, keys.end(),
            [](const ThreadJoinKeyHashes::Key& a, const ThreadJoinKeyHashes::Key& b) { return a.hash == b.hash; })
        - keys.begin()));
}

// The grouping's pass over the messages, from the last of the input to the first: each message's
// date copied into `byDate` (read through the messages, every step of the sort by date was a
// cache miss), and the message joined to those with the same Message-ID, to those its In-Reply-To
// and References name and those that name it, and to those of its account with the same subject.
// A name of a Message-ID not entered yet is kept in its slot until the message comes. Mail is
// listed newest first and a reply is newer than what it answers, so what a message names was
// mostly entered a few messages before, and what names it a few messages after: the slots each
// look-up reads are still in the cache. A second pass for the names, each looked up once every
// Message-ID was in, read a million messages again and waited for memory at each key. The keys
// are those the messages keep (joinKeysOf): made on a message's first grouping only.
void joinMessages(std::span<const SharedMailMessage> messages, Forest& forest, RoomArray<KeyedPosition>& byDate,
    MessageKeyHashes& keyHashes, const std::shared_ptr<ThreadGroupingRoom>& room)
{
    const std::size_t count = messages.size();
    ThreadKeyTable byMessageID(count, room);
    ThreadKeyTable bySubject(count, room);
    const auto tableOf = [&](ThreadJoinKind kind) -> ThreadKeyTable& {
        return kind == ThreadJoinKind::subject ? bySubject : byMessageID;
    };
    // Most messages have a Message-ID and a subject of their own; more texts than that, as names
    // of absent mail, grow the table.
    ThreadJoinKeyRegistry::shared().reserve(count + count / 2);
    JoinKeyScratch scratch;
    ThreadKeyBlock block;
    const auto ahead = [&](std::size_t i, std::size_t steps) -> const MailMessage* {
        return i >= steps ? messages[i - steps].get() : nullptr;
    };
    for (std::size_t end = count; end > 0;) {
        const std::size_t first = end > ThreadKeyBlock::messages ? end - ThreadKeyBlock::messages : 0;
        block.clear();
        for (std::size_t i = end; i-- > first;) {
            if (const MailMessage* next = ahead(i, prefetchAhead))
                prefetchFields(next, &MailMessage::date, &MailMessage::threadJoinKeys);
            // Kept keys are asked for once their message's field has come; a message grouped
            // for the first time has its headers asked for instead, and then the bytes they hold.
            if (const MailMessage* next = ahead(i, prefetchAhead / 2)) {
                if (const void* kept = next->threadJoinKeys.get()) {
                    __builtin_prefetch(kept);
                } else {
                    prefetchFields(next, &MailMessage::messageIDHeader, &MailMessage::inReplyTo,
                        &MailMessage::references, &MailMessage::subject, &MailMessage::accountID);
                }
            }
            if (const MailMessage* next = ahead(i, prefetchAhead / 4); next && !next->threadJoinKeys.get()) {
                __builtin_prefetch(next->messageIDHeader.data());
                __builtin_prefetch(next->subject.data());
                if (next->inReplyTo)
                    __builtin_prefetch(next->inReplyTo->data());
                for (const std::string& reference : next->references)
                    __builtin_prefetch(reference.data());
            }
            const MailMessage& message = *messages[i];
            const auto position = static_cast<std::uint32_t>(i);
            byDate[i] = { ascendingDateKey(message.date), position };
            block.add(joinKeysOf(message, scratch), position);
        }
        for (const ThreadKeyBlock::Key& entry : block.keys())
            tableOf(entry.kind).prefetch(entry.id);
        // In the order made: a message's own Message-ID, its headers, then its subject.
        for (const ThreadKeyBlock::Key& entry : block.keys()) {
            const auto join = [&](std::uint32_t joined) { forest.unite(joined, entry.position); };
            if (entry.kind == ThreadJoinKind::referenced)
                byMessageID.name(entry.id, entry.position, join);
            else
                tableOf(entry.kind).enter(entry.id, entry.position, join);
            if (!keyHashes.wanted)
                continue;
            const std::uint64_t hash = threadJoinKeyHash(entry.kind, entry.textHash);
            if (entry.kind == ThreadJoinKind::messageID) {
                keyHashes.ofMessage[entry.position].ownKey = hash;
                keyHashes.ofMessage[entry.position].hasOwnKey = true;
                ++keyHashes.ownKeys;
            } else {
                keyHashes.otherKeys.push_back(hash);
                ++keyHashes.ofMessage[entry.position].otherKeysEnd;
            }
        }
        end = first;
    }
}

// The conversations the passes joined, each message's place among them: `groupOf` numbers the
// groups in the order of their first message in the input.
struct MessageGroups {
    RoomArray<std::uint32_t> groupOf;
    std::uint32_t count = 0;
};

MessageGroups numberGroups(Forest& forest, std::size_t count, const std::shared_ptr<ThreadGroupingRoom>& room)
{
    MessageGroups groups;
    groups.groupOf = RoomArray<std::uint32_t>(room, count);
    RoomArray<std::uint32_t> groupOfRoot(room, count, std::numeric_limits<std::uint32_t>::max());
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t& group = groupOfRoot[forest.root(i)];
        if (group == std::numeric_limits<std::uint32_t>::max())
            group = groups.count++;
        groups.groupOf[i] = group;
    }
    return groups;
}

// Each group's members side by side: those of group g are members[start[g]] up to
// members[start[g + 1]], in date order.
struct GroupMembers {
    std::vector<std::uint32_t> start;
    RoomArray<std::uint32_t> members;
    std::vector<std::uint64_t> latestDateKey; // of each group's latest message (ascendingDateKey)

    std::span<const std::uint32_t> of(std::uint32_t group) const
    {
        return std::span<const std::uint32_t>(members.data() + start[group], start[group + 1] - start[group]);
    }
};

// Every message in date order (equal dates in input order), dealt out to its group: each group's
// members come out in date order without a sort per group.
GroupMembers dealOutInDateOrder(
    RoomArray<KeyedPosition>& byDate, const MessageGroups& groups, const std::shared_ptr<ThreadGroupingRoom>& room)
{
    {
        auto scratch = RoomArray<KeyedPosition>::reserved(room, byDate.size());
        radixSortByKey(byDate, std::span<KeyedPosition>(scratch.data(), byDate.size()));
    }
    GroupMembers dealt;
    dealt.start.assign(std::size_t { groups.count } + 1, 0);
    for (const std::uint32_t group : groups.groupOf)
        ++dealt.start[group + 1];
    std::partial_sum(dealt.start.begin(), dealt.start.end(), dealt.start.begin());
    dealt.members = RoomArray<std::uint32_t>(room, groups.groupOf.size());
    std::vector<std::uint32_t> next(dealt.start.begin(), dealt.start.end() - 1);
    dealt.latestDateKey.resize(groups.count);
    for (const KeyedPosition& entry : byDate) {
        const std::uint32_t group = groups.groupOf[entry.position];
        dealt.members[next[group]++] = entry.position;
        dealt.latestDateKey[group] = entry.key;
    }
    return dealt;
}

// The groups newest first (equal dates in the order of their first message), ordered before their
// threads are built, so whole threads are never moved.
std::vector<KeyedPosition> newestFirst(const GroupMembers& dealt, std::uint32_t groupCount)
{
    std::vector<KeyedPosition> order(groupCount);
    for (std::uint32_t group = 0; group < groupCount; ++group)
        order[group] = { ~dealt.latestDateKey[group], group };
    std::vector<KeyedPosition> scratch(order.size());
    radixSortByKey(order, scratch);
    return order;
}

// A thread of each group in `order`, handed to `take` in that order, and with `keyHashes`, the keys
// each joined by.
template <class Take>
void buildThreadsInOrder(std::span<const SharedMailMessage> messages, const GroupMembers& dealt,
    const std::vector<KeyedPosition>& order, const std::unordered_set<std::string>& vip,
    const std::unordered_set<std::string>& mutedThreadIDs, reruvaz::TimePoint now, MessageKeyHashes& messageKeys,
    ThreadJoinKeyHashes* keyHashes, const std::shared_ptr<ThreadGroupingRoom>& room, const Take& take)
{
    if (keyHashes) {
        messageKeys.placeOtherKeys();
        keyHashes->firstKey.clear();
        keyHashes->firstKey.reserve(order.size() + 1);
        // Room for every key once: the list never moves while it grows.
        keyHashes->keys
            = RoomArray<ThreadJoinKeyHashes::Key>::reserved(room, messageKeys.ownKeys + messageKeys.otherKeys.size());
    }
    // The messages in the order the threads read them: a thread's messages lie anywhere in a
    // heap of gigabytes, so each is asked for well ahead across the threads' borders, first its
    // place in `messages`, then its fields, then the bytes its sender and labels point to.
    std::vector<std::uint32_t> sequence;
    sequence.reserve(messages.size());
    for (const KeyedPosition& entry : order) {
        const auto group = dealt.of(entry.position);
        sequence.insert(sequence.end(), group.begin(), group.end());
    }
    std::size_t next = 0; // of `sequence`, the first of the thread built next
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto group = dealt.of(order[k].position);
        for (std::size_t at = next; at < next + group.size(); ++at) {
            if (at + 2 * prefetchAhead < sequence.size())
                __builtin_prefetch(&messages[sequence[at + 2 * prefetchAhead]]);
            if (at + prefetchAhead < sequence.size()) {
                prefetchFields(messages[sequence[at + prefetchAhead]].get(), &MailMessage::from, &MailMessage::isRead,
                    &MailMessage::privacyReport, &MailMessage::labelIDs, &MailMessage::snoozedUntil,
                    &MailMessage::extractedOTP, &MailMessage::extractedInvoice);
            }
            if (keyHashes && at + prefetchAhead < sequence.size())
                __builtin_prefetch(&messageKeys.ofMessage[sequence[at + prefetchAhead]]);
            if (keyHashes && at + prefetchAhead / 2 < sequence.size())
                __builtin_prefetch(
                    messageKeys.otherKeys.data() + messageKeys.otherKeysBegin(sequence[at + prefetchAhead / 2]));
            if (at + prefetchAhead / 2 < sequence.size()) {
                const MailMessage& ahead = *messages[sequence[at + prefetchAhead / 2]];
                __builtin_prefetch(ahead.from.email.data());
                __builtin_prefetch(ahead.from.name.data());
                __builtin_prefetch(ahead.labelIDs.data());
            }
        }
        // The texts a thread takes from its oldest message, a few threads ahead.
        if (k + 2 < order.size()) {
            const MailMessage& oldest = *messages[dealt.members[dealt.start[order[k + 2].position]]];
            __builtin_prefetch(oldest.messageIDHeader.data());
            __builtin_prefetch(oldest.subject.data());
        }
        next += group.size();
        // The threads' records are what a grouping keeps, a few hundred bytes a thread from the
        // heap of the thread grouping: a list that grows that heap past the most it held before
        // (a label's list of a million made again while the counts hold the room's blocks, the
        // heap grown from 336 to 470 MB) took 25,300 pages afresh, a fault each. Backed by 2 MiB
        // pages as it grows, the same list takes some 1,600 faults. Asked for with each thread
        // from then on: the heap is looked at every so many calls, and a heap that filled up goes
        // on in a new one.
        if (k >= threadsBeforeHeapAdvice)
            reruvaz::memory::adviseHugePagesForThreadHeap();
        take(buildThread(messages, group, vip, mutedThreadIDs, now));
        if (keyHashes)
            addThreadKeys(*keyHashes, group, messageKeys);
    }
    if (keyHashes)
        keyHashes->firstKey.push_back(static_cast<std::uint32_t>(keyHashes->keys.size()));
}

// The steps of groupSharedThreads, each group's thread handed to `take` newest first, once their
// count is known to `expect`.
// Only the newest `limit` threads are built.
template <class Expect, class Take>
void groupInto(std::span<const SharedMailMessage> messages, const std::unordered_set<std::string>& vipEmails,
    const std::unordered_set<std::string>& mutedThreadIDs, reruvaz::TimePoint now, ThreadJoinKeyHashes* keyHashes,
    const std::shared_ptr<ThreadGroupingRoom>& room, const Expect& expect, const Take& take,
    std::size_t limit = std::numeric_limits<std::size_t>::max())
{
    if (messages.empty())
        return;
    const std::size_t count = messages.size();

    // Positions are kept in 31 bits (a key table marks a slot of names with the last): a mailbox
    // held in memory never comes near.
    if (count >= (std::size_t { 1 } << 31))
        throw std::length_error("too many messages to group into threads");

    std::unordered_set<std::string> vip;
    vip.reserve(vipEmails.size());
    for (const std::string& email : vipEmails)
        vip.insert(reruvaz::text::lowercased(email));

    // Each key made in one reused buffer and entered in a flat table: at a million messages, a
    // string and a map node per message and per header cost more than the joining itself.
    Forest forest(count, room);
    RoomArray<KeyedPosition> byDate(room, count);
    MessageKeyHashes messageKeys(count, keyHashes != nullptr, room);
    joinMessages(messages, forest, byDate, messageKeys, room);
    const MessageGroups groups = numberGroups(forest, count, room);
    const GroupMembers dealt = dealOutInDateOrder(byDate, groups, room);
    std::vector<KeyedPosition> order = newestFirst(dealt, groups.count);
    // The groups are ordered before any thread is built: those past the limit are never made.
    if (order.size() > limit)
        order.resize(limit);
    expect(order.size());
    buildThreadsInOrder(messages, dealt, order, vip, mutedThreadIDs, now, messageKeys, keyHashes, room, take);
}

} // namespace

std::string normalizeSubjectForThreading(std::string_view subject)
{
    std::string result;
    normalizeSubjectInto(subject, result);
    return result;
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

void forEachThreadJoinKey(const MailMessage& message, ThreadJoinKeyRoom& room,
    const std::function<void(ThreadJoinKind, std::string_view)>& visit)
{
    std::string& key = room.key;
    messageIDKeyInto(message.messageIDHeader, key);
    if (!key.empty())
        visit(ThreadJoinKind::messageID, key);
    const auto referenced = [&](std::string_view header) {
        messageIDKeyInto(header, key);
        if (!key.empty())
            visit(ThreadJoinKind::referenced, key);
    };
    if (message.inReplyTo)
        referenced(*message.inReplyTo);
    for (const std::string& reference : message.references)
        referenced(reference);
    if (subjectKeyInto(message, room.subject, key))
        visit(ThreadJoinKind::subject, key);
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

std::uint64_t threadJoinKeyHash(ThreadJoinKind kind, std::uint64_t textHash)
{
    return textHash ^ ((static_cast<std::uint64_t>(kind) + 1) * 0x9E3779B97F4A7C15ULL);
}

std::vector<MailThread> groupSharedThreads(std::span<const SharedMailMessage> messages,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now, ThreadJoinKeyHashes* keyHashes, const std::shared_ptr<ThreadGroupingRoom>& room)
{
    std::vector<MailThread> threads;
    groupInto(
        messages, vipEmails, mutedThreadIDs, now, keyHashes, room,
        [&](std::size_t count) {
            threads.reserve(count);
            // A list of a million messages' threads is some 130 MB, which the allocator maps on its
            // own wherever its heap has no such room: each 4 KiB page of it a fault on its first
            // write, 31,200 of a grouping of a million (57,300 against 26,100 page faults a round
            // of the scale benchmark's grouping rounds).
            if (threads.capacity() * sizeof(MailThread) >= largeListBytes)
                adviseHugePages(threads.data(), threads.capacity() * sizeof(MailThread));
        },
        [&](MailThread&& thread) { threads.push_back(std::move(thread)); });
    return threads;
}

std::vector<MailThread> groupNewestSharedThreads(std::span<const SharedMailMessage> messages, std::size_t limit,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now)
{
    std::vector<MailThread> threads;
    groupInto(
        messages, vipEmails, mutedThreadIDs, now, nullptr, nullptr, [&](std::size_t count) { threads.reserve(count); },
        [&](MailThread&& thread) { threads.push_back(std::move(thread)); }, limit);
    return threads;
}

std::vector<std::shared_ptr<const MailThread>> groupSharedThreadsHeldShared(std::span<const SharedMailMessage> messages,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now, ThreadJoinKeyHashes* keyHashes, std::size_t (*capacityFor)(std::size_t threads),
    const std::shared_ptr<ThreadGroupingRoom>& room)
{
    std::vector<std::shared_ptr<const MailThread>> threads;
    groupInto(
        messages, vipEmails, mutedThreadIDs, now, keyHashes, room,
        [&](std::size_t count) { threads.reserve(capacityFor ? std::max(count, capacityFor(count)) : count); },
        [&](MailThread&& thread) { threads.push_back(std::make_shared<const MailThread>(std::move(thread))); });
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
    std::vector<std::uint32_t> group(messagesInDateOrder.size());
    std::iota(group.begin(), group.end(), std::uint32_t { 0 });
    return buildThread(messagesInDateOrder, group, vip, mutedThreadIDs, now);
}

namespace {

// `of` reads the thread an element of `threads` stands for.
template <class Thread, class Of> void sortStably(std::vector<Thread>& threads, MailSortOrder order, Of of)
{
    const auto before = [&](const Thread& a, const Thread& b) { return sortsBefore(of(a), of(b), order); };
    // A list already in order (the grouping's newest first, filtered) is left as it is: a stable
    // sort would move every thread to the same place.
    if (!std::is_sorted(threads.begin(), threads.end(), before))
        std::stable_sort(threads.begin(), threads.end(), before);
}

} // namespace

std::vector<MailThread> sortThreads(std::vector<MailThread> threads, MailSortOrder order)
{
    sortStably(threads, order, [](const MailThread& thread) -> const MailThread& { return thread; });
    return threads;
}

void sortThreads(std::vector<std::shared_ptr<const MailThread>>& threads, MailSortOrder order)
{
    sortStably(
        threads, order, [](const std::shared_ptr<const MailThread>& thread) -> const MailThread& { return *thread; });
}

bool sortsBefore(const MailThread& a, const MailThread& b, MailSortOrder order)
{
    switch (order) {
    case MailSortOrder::newestFirst:
        break;
    case MailSortOrder::oldestFirst:
        return a.latestDate < b.latestDate;
    case MailSortOrder::unreadFirst:
        if (a.hasUnread != b.hasUnread)
            return a.hasUnread;
        break;
    case MailSortOrder::attachmentsFirst:
        if (a.hasAttachments != b.hasAttachments)
            return a.hasAttachments;
        break;
    }
    return a.latestDate > b.latestDate;
}

} // namespace zevezazi::SmartTriageEngine
