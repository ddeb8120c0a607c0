#include "ZeveZaziCore/Triage/SmartTriageSearch.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "ReruVaz/Basics/MemoryPages.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Triage/TriageCalendar.h"

namespace zevezazi::SmartTriageEngine {

namespace {

constexpr char pieceSeparator = '\xFF';

using Kind = SearchToken::Kind;

struct ExactForm {
    std::string_view text;
    Kind kind;
};

// Tried after the field prefixes, in this order.
constexpr std::array exactForms {
    ExactForm { "has:attachment", Kind::hasAttachment },
    ExactForm { "has:attachments", Kind::hasAttachment },
    ExactForm { "has:otp", Kind::hasOTP },
    ExactForm { "is:unread", Kind::isUnread },
    ExactForm { "is:read", Kind::isRead },
    ExactForm { "is:starred", Kind::isStarred },
    ExactForm { "is:vip", Kind::isVIP },
    ExactForm { "is:snoozed", Kind::isSnoozed },
    ExactForm { "is:muted", Kind::isMuted },
    ExactForm { "tracker:blocked", Kind::hasTracker },
    ExactForm { "has:tracker", Kind::hasTracker },
};

struct CategoryName {
    std::string_view text;
    SmartSplitCategory category;
};

constexpr std::array categoryNames {
    CategoryName { "primary", SmartSplitCategory::primary },
    CategoryName { "onemli", SmartSplitCategory::primary },
    CategoryName { "newsletters", SmartSplitCategory::newsletters },
    CategoryName { "newsletter", SmartSplitCategory::newsletters },
    CategoryName { "bulten", SmartSplitCategory::newsletters },
    CategoryName { "receipts", SmartSplitCategory::receipts },
    CategoryName { "receipt", SmartSplitCategory::receipts },
    CategoryName { "fatura", SmartSplitCategory::receipts },
    CategoryName { "faturalar", SmartSplitCategory::receipts },
    CategoryName { "notifications", SmartSplitCategory::notifications },
    CategoryName { "notification", SmartSplitCategory::notifications },
    CategoryName { "alerts", SmartSplitCategory::notifications },
    CategoryName { "bildirim", SmartSplitCategory::notifications },
};

bool contains(std::string_view haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string_view::npos;
}

void appendPiece(std::string& out, std::string_view text)
{
    reruvaz::text::appendFoldedForSearch(text, out);
    out.push_back(pieceSeparator);
}

class TokenParser {
public:
    TokenParser(std::span<const MailLabel> labels, std::string_view timeZoneID)
        : m_labels(labels)
        , m_timeZoneID(timeZoneID)
    {
    }

    SearchToken parse(const std::string& token)
    {
        const std::string lowered = reruvaz::text::lowercased(token);
        const std::string_view lower = lowered;
        SearchToken result;
        const auto field = [&](std::string_view prefix, Kind kind) {
            if (!lower.starts_with(prefix))
                return false;
            result.kind = kind;
            result.needle = reruvaz::text::foldForSearch(lower.substr(prefix.size()));
            return true;
        };
        if (field("from:", Kind::from) || field("to:", Kind::to) || field("subject:", Kind::subject))
            return result;
        if (field("label:", Kind::label) || field("tag:", Kind::label)) {
            for (const MailLabel& label : m_labels) {
                if (contains(reruvaz::text::foldForSearch(label.name), result.needle))
                    result.labelIDs.push_back(label.id);
            }
            return result;
        }
        for (const auto& [prefix, kind] :
            { std::pair { "before:", Kind::before }, std::pair { "after:", Kind::after } }) {
            if (!lower.starts_with(prefix))
                continue;
            const auto day = calendar().parseDay(
                reruvaz::text::trimWhitespaceAndNewlines(lower.substr(std::string_view(prefix).size())));
            result.kind = day ? kind : Kind::passes;
            result.day = day.value_or(reruvaz::TimePoint {});
            return result;
        }
        for (const ExactForm& form : exactForms) {
            if (lower == form.text) {
                result.kind = form.kind;
                return result;
            }
        }
        if (lower.starts_with("cat:")) {
            const std::string_view value = lower.substr(4);
            const auto* name = std::find_if(categoryNames.begin(), categoryNames.end(),
                [&](const CategoryName& candidate) { return candidate.text == value; });
            result.kind = name == categoryNames.end() ? Kind::passes : Kind::category;
            if (name != categoryNames.end())
                result.category = name->category;
            return result;
        }
        // Free text folds the token as typed: lower-casing first would turn "I" into "i" by the
        // root rules, which the fold already handles.
        result.kind = Kind::freeText;
        result.needle = reruvaz::text::foldForSearch(token);
        return result;
    }

private:
    TriageCalendar& calendar()
    {
        if (!m_calendar)
            m_calendar.emplace(m_timeZoneID);
        return *m_calendar;
    }

    std::span<const MailLabel> m_labels;
    std::string_view m_timeZoneID;
    std::optional<TriageCalendar> m_calendar;
};

bool isVIP(const MailThread& thread, const SearchQuery& query)
{
    if (thread.hasVIP)
        return true;
    return std::any_of(thread.participants.begin(), thread.participants.end(), [&](const MailAddress& participant) {
        return query.vipEmails().contains(reruvaz::text::lowercased(participant.email));
    });
}

bool isSnoozed(const MailThread& thread, const SearchQuery& query)
{
    if (thread.isSnoozed)
        return true;
    return std::any_of(thread.messages.begin(), thread.messages.end(), [&](const SharedMailMessage& message) {
        return message->snoozedUntil && *message->snoozedUntil > query.now();
    });
}

// A thread's folded texts as the tokens read them.
struct ThreadTexts {
    std::string_view subject;
    std::span<const MessageSearchText* const> messages;

    template <class Field> bool anyMessage(Field field, std::string_view needle) const
    {
        return std::any_of(messages.begin(), messages.end(),
            [&](const MessageSearchText* text) { return contains(text->*field, needle); });
    }
};

bool passes(const MailThread& thread, const ThreadTexts& text, const SearchQuery& query, const SearchToken& token)
{
    switch (token.kind) {
    case Kind::from:
        return !thread.messages.empty() && text.anyMessage(&MessageSearchText::senders, token.needle);
    case Kind::to:
        // Only messages with a recipient count, so a bare "to:" finds only threads with one.
        return std::any_of(text.messages.begin(), text.messages.end(), [&](const MessageSearchText* message) {
            return !message->recipients.empty() && contains(message->recipients, token.needle);
        });
    case Kind::subject:
        return contains(text.subject, token.needle);
    case Kind::label:
        return std::any_of(thread.labelIDs.begin(), thread.labelIDs.end(), [&](const reruvaz::Uuid& id) {
            return std::find(token.labelIDs.begin(), token.labelIDs.end(), id) != token.labelIDs.end();
        });
    case Kind::before:
        return thread.latestDate < token.day;
    case Kind::after:
        return thread.latestDate >= token.day;
    case Kind::hasAttachment:
        return thread.hasAttachments;
    case Kind::hasOTP:
        return thread.latestOTP.has_value();
    case Kind::isUnread:
        return thread.hasUnread;
    case Kind::isRead:
        return !thread.hasUnread;
    case Kind::isStarred:
        return thread.isStarred;
    case Kind::isVIP:
        return isVIP(thread, query);
    case Kind::isSnoozed:
        return isSnoozed(thread, query);
    case Kind::isMuted:
        return thread.isMuted;
    case Kind::hasTracker:
        return thread.totalBlockedTrackers != 0;
    case Kind::category:
        return thread.category == token.category;
    case Kind::freeText:
        return contains(text.subject, token.needle) || text.anyMessage(&MessageSearchText::freeText, token.needle);
    case Kind::passes:
        return true;
    }
    return false;
}

} // namespace

std::vector<std::string> tokenizeQuery(std::string_view query)
{
    std::vector<std::string> tokens;
    std::string current;
    bool insideQuotes = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(query.data());
    const auto length = static_cast<std::int64_t>(query.size());
    for (std::int64_t index = 0; index < length;) {
        const std::int64_t start = index;
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c == '"') {
            insideQuotes = !insideQuotes;
            continue;
        }
        if (!insideQuotes && c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            if (!current.empty())
                tokens.push_back(std::exchange(current, {}));
            continue;
        }
        current.append(query.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
    }
    if (!current.empty())
        tokens.push_back(std::move(current));
    return tokens;
}

SearchQuery SearchQuery::parse(std::string_view query, std::span<const MailLabel> labels,
    const std::unordered_set<std::string>& vipEmails, reruvaz::TimePoint now, std::string_view timeZoneID)
{
    SearchQuery result;
    result.m_now = now;
    const std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(query);
    if (trimmed.empty())
        return result;
    for (const std::string& email : vipEmails)
        result.m_vipEmails.insert(reruvaz::text::lowercased(email));
    TokenParser parser(labels, timeZoneID);
    for (const std::string& token : tokenizeQuery(trimmed))
        result.m_tokens.push_back(parser.parse(token));
    return result;
}

void ByteSet::add(std::string_view text)
{
    // A flag a byte value, each store on its own: setting the bit of each byte in turn had every
    // byte wait for the word the byte before it had just written. A short text does not pay for
    // gathering the 256 flags.
    constexpr std::size_t shortText = 128;
    if (text.size() < shortText) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            bits[byte >> 6] |= std::uint64_t { 1 } << (byte & 63);
        }
        return;
    }
    std::array<std::uint8_t, 256> seen {};
    for (const char c : text)
        seen[static_cast<unsigned char>(c)] = 1;
    // Eight flags of 0 or 1 to eight bits: the product moves flag k to bit 56 + k, and no two of
    // its terms meet, so nothing carries into the top byte. Flag k is the k-th byte of the word
    // only on a little-endian processor.
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t gather = 0x0102040810204080ULL;
    for (std::size_t first = 0; first < seen.size(); first += 8) {
        std::uint64_t flags = 0;
        std::memcpy(&flags, seen.data() + first, sizeof flags);
        bits[first >> 6] |= ((flags * gather) >> 56) << (first & 63);
    }
}

void ByteSet::add(const ByteSet& other)
{
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] |= other.bits[i];
}

bool ByteSet::containsAll(std::string_view needle) const
{
    return std::all_of(needle.begin(), needle.end(), [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (bits[byte >> 6] >> (byte & 63)) & 1;
    });
}

namespace {

// The run of three bytes that ends at `bytes[end]` (end >= 2), its last byte lowest.
std::uint32_t runEndingAt(const unsigned char* bytes, std::size_t end)
{
    return (std::uint32_t { bytes[end - 2] } << 16) | (std::uint32_t { bytes[end - 1] } << 8) | bytes[end];
}

// The bit of a run: multiplied by a large odd constant, each of its bytes reaches the top bits.
std::size_t trigramBit(std::uint32_t run)
{
    constexpr int shift = 32 - std::countr_zero(TrigramSet::bitCount);
    return static_cast<std::size_t>((run * 0x9E3779B1u) >> shift);
}

void setTrigramBit(std::array<std::uint64_t, TrigramSet::bitCount / 64>& words, std::uint32_t run)
{
    const std::size_t bit = trigramBit(run);
    words[bit >> 6] |= std::uint64_t { 1 } << (bit & 63);
}

} // namespace

void TrigramSet::add(std::string_view text)
{
    static_assert(std::has_single_bit(bitCount) && bitCount >= 64);
    // Four runs a step, each into words of its own: the bits of one run after another set in the
    // same words had each run wait for the store of the one before it. The four are cut from one
    // read of eight bytes turned to big-endian order, where each run is three bytes of it, the
    // first highest, instead of three reads of one byte each.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    decltype(bits) second {};
    decltype(bits) third {};
    decltype(bits) fourth {};
    std::size_t end = 2;
    for (; end + 6 <= text.size(); end += 4) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + end - 2, sizeof word);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        constexpr std::uint64_t runMask = 0xFFFFFF;
        setTrigramBit(bits, static_cast<std::uint32_t>((word >> 40) & runMask));
        setTrigramBit(second, static_cast<std::uint32_t>((word >> 32) & runMask));
        setTrigramBit(third, static_cast<std::uint32_t>((word >> 24) & runMask));
        setTrigramBit(fourth, static_cast<std::uint32_t>((word >> 16) & runMask));
    }
    for (; end < text.size(); ++end)
        setTrigramBit(bits, runEndingAt(bytes, end));
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] |= second[i] | third[i] | fourth[i];
}

void TrigramSet::add(const TrigramSet& other)
{
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] |= other.bits[i];
}

std::size_t TrigramSet::bitOfRunEndingAt(std::string_view text, std::size_t end)
{
    return trigramBit(runEndingAt(reinterpret_cast<const unsigned char*>(text.data()), end));
}

bool TrigramSet::containsAll(std::string_view needle) const
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(needle.data());
    for (std::size_t end = 2; end < needle.size(); ++end) {
        const std::size_t bit = trigramBit(runEndingAt(bytes, end));
        if (((bits[bit >> 6] >> (bit & 63)) & 1) == 0)
            return false;
    }
    return true;
}

bool mayPassFreeText(const SearchQuery& query, const ByteSet& subjectAndFreeText)
{
    return std::all_of(query.tokens().begin(), query.tokens().end(), [&](const SearchToken& token) {
        return token.kind != Kind::freeText || subjectAndFreeText.containsAll(token.needle);
    });
}

bool mayPassFreeText(
    const SearchQuery& query, const ByteSet& subjectAndFreeText, const TrigramSet& subjectAndFreeTextTrigrams)
{
    return std::all_of(query.tokens().begin(), query.tokens().end(), [&](const SearchToken& token) {
        return token.kind != Kind::freeText
            || (subjectAndFreeText.containsAll(token.needle) && subjectAndFreeTextTrigrams.containsAll(token.needle));
    });
}

bool isDecidedByBytes(const SearchQuery& query)
{
    return std::all_of(query.tokens().begin(), query.tokens().end(),
        [](const SearchToken& token) { return token.kind == Kind::freeText && token.needle.size() == 1; });
}

namespace {

// Where one message's fields end in the block they are appended to.
struct PackedFieldEnds {
    std::size_t subject = 0;
    std::size_t senders = 0;
    std::size_t recipients = 0;
    std::size_t freeText = 0;
};

// The bytes of the texts appendMessageSearchText folds, with their separators, read without
// reading a body left in the store's file.
std::size_t unfoldedSize(const MailMessage& message)
{
    std::size_t size = message.subject.size() + message.from.email.size() + message.from.name.size();
    for (const MailAddress& recipient : message.to)
        size += recipient.email.size() + recipient.name.size() + 2;
    // The sender shown as "name <email>", the body, the snippet, the code and the invoice.
    size += message.from.name.size() + message.from.email.size() + 3;
    size += message.plainTextBody.size() + message.snippet.size();
    if (message.extractedOTP)
        size += message.extractedOTP->size();
    if (message.extractedInvoice)
        size += message.extractedInvoice->vendor.size() + message.extractedInvoice->formattedAmount.size();
    constexpr std::size_t separators = 8;
    return size + separators;
}

// Appends the folded fields of `message` to `block`, one after the other. `read` holds a body read
// back from the store's file meanwhile.
PackedFieldEnds appendMessageSearchText(const MailMessage& message, std::string& block, std::string& read)
{
    PackedFieldEnds ends;
    reruvaz::text::appendFoldedForSearch(message.subject, block);
    ends.subject = block.size();
    appendPiece(block, message.from.email);
    appendPiece(block, message.from.name);
    ends.senders = block.size();
    for (const MailAddress& recipient : message.to) {
        appendPiece(block, recipient.email);
        appendPiece(block, recipient.name);
    }
    ends.recipients = block.size();
    appendPiece(block, message.from.displayFormatted());
    try {
        appendPiece(block, message.plainTextBody.view(read));
    } catch (const MailStoredTextError&) {
        // Left in a messages file that can no longer be read back: the message is found by its
        // other texts, and the reader says why its body is missing when it is opened.
    }
    appendPiece(block, message.snippet);
    if (message.extractedOTP) {
        // The code is searched as stored, not folded.
        block += *message.extractedOTP;
        block.push_back(pieceSeparator);
    }
    if (message.extractedInvoice) {
        appendPiece(block, message.extractedInvoice->vendor);
        appendPiece(block, message.extractedInvoice->formattedAmount);
    }
    ends.freeText = block.size();
    return ends;
}

// The texts of `messages`, in one block they share.
std::vector<MessageSearchText> packMessageSearchTexts(std::span<const MailMessage* const> messages)
{
    // Room for all the texts at once: grown piece by piece, the block was copied into new room
    // again and again, fresh pages each time. A fold is rarely longer than its text; when it is,
    // the block grows.
    std::size_t room = 0;
    for (const MailMessage* message : messages)
        room += unfoldedSize(*message);
    reruvaz::memory::adviseHugePagesForThreadHeap();
    std::string block;
    block.reserve(room);
    // Fresh memory, kept as long as the messages are: brought in at once, its pages cost half
    // the processor time they do fault by fault.
    reruvaz::memory::populateForWriting(block.data(), block.capacity());
    std::string read;
    std::vector<PackedFieldEnds> ends;
    ends.reserve(messages.size());
    for (const MailMessage* message : messages)
        ends.push_back(appendMessageSearchText(*message, block, read));
    // Kept for every stored message while the application runs: room left over by folds shorter
    // than their texts (accented letters) goes back when it is worth a copy.
    if (block.capacity() - block.size() > block.size() / 8)
        block.shrink_to_fit();
    const auto bytes = std::make_shared<const std::string>(std::move(block));
    const std::string_view all(*bytes);
    std::vector<MessageSearchText> texts;
    texts.reserve(messages.size());
    reruvaz::memory::populateForWriting(texts.data(), messages.size() * sizeof(MessageSearchText));
    texts.resize(messages.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        MessageSearchText& text = texts[i];
        text.subject = all.substr(from, ends[i].subject - from);
        text.senders = all.substr(ends[i].subject, ends[i].senders - ends[i].subject);
        text.recipients = all.substr(ends[i].senders, ends[i].recipients - ends[i].senders);
        text.freeText = all.substr(ends[i].recipients, ends[i].freeText - ends[i].recipients);
        text.freeTextBytes.add(text.freeText);
        text.freeTextTrigrams.add(text.freeText);
        text.bytes = bytes;
        from = ends[i].freeText;
    }
    return texts;
}

} // namespace

MessageSearchText makeMessageSearchText(const MailMessage& message)
{
    const MailMessage* const one[] = { &message };
    return std::move(packMessageSearchTexts(one).front());
}

std::vector<MessageSearchText> makeMessageSearchTexts(std::span<const SharedMailMessage> messages)
{
    std::vector<const MailStoredText*> bodies;
    std::vector<const MailMessage*> records;
    bodies.reserve(messages.size());
    records.reserve(messages.size());
    for (const SharedMailMessage& message : messages) {
        bodies.push_back(&message->plainTextBody);
        records.push_back(message.get());
    }
    MailStoredText::readAhead(bodies);
    return packMessageSearchTexts(records);
}

bool SearchQuery::readsText() const
{
    return std::any_of(m_tokens.begin(), m_tokens.end(), [](const SearchToken& token) {
        return token.kind == Kind::from || token.kind == Kind::to || token.kind == Kind::subject
            || token.kind == Kind::freeText;
    });
}

ThreadSearchText makeThreadSearchText(const MailThread& thread)
{
    ThreadSearchText text;
    text.subject = reruvaz::text::foldForSearch(thread.subject);
    std::vector<const MailMessage*> records;
    records.reserve(thread.messages.size());
    for (const SharedMailMessage& message : thread.messages)
        records.push_back(message.get());
    text.messages = packMessageSearchTexts(records);
    return text;
}

namespace {

bool isAtLeastAsStrict(const SearchToken& narrower, const SearchToken& wider, const SearchQuery& narrowerQuery,
    const SearchQuery& widerQuery)
{
    if (narrower.kind != wider.kind)
        return false;
    switch (wider.kind) {
    case Kind::from:
    case Kind::to:
    case Kind::subject:
    case Kind::freeText:
        return contains(narrower.needle, wider.needle);
    case Kind::label:
        return std::all_of(narrower.labelIDs.begin(), narrower.labelIDs.end(), [&](const reruvaz::Uuid& id) {
            return std::find(wider.labelIDs.begin(), wider.labelIDs.end(), id) != wider.labelIDs.end();
        });
    case Kind::before:
        return narrower.day <= wider.day;
    case Kind::after:
        return narrower.day >= wider.day;
    case Kind::category:
        return narrower.category == wider.category;
    case Kind::isVIP:
        return narrowerQuery.vipEmails() == widerQuery.vipEmails();
    case Kind::isSnoozed:
        // Snoozed until after a later moment is snoozed until after an earlier one.
        return narrowerQuery.now() >= widerQuery.now();
    case Kind::hasAttachment:
    case Kind::hasOTP:
    case Kind::isUnread:
    case Kind::isRead:
    case Kind::isStarred:
    case Kind::isMuted:
    case Kind::hasTracker:
    case Kind::passes:
        return true;
    }
    return false;
}

} // namespace

bool refines(const SearchQuery& narrower, const SearchQuery& wider)
{
    return std::all_of(wider.tokens().begin(), wider.tokens().end(), [&](const SearchToken& widerToken) {
        return widerToken.kind == Kind::passes
            || std::any_of(narrower.tokens().begin(), narrower.tokens().end(),
                [&](const SearchToken& token) { return isAtLeastAsStrict(token, widerToken, narrower, wider); });
    });
}

bool matches(const MailThread& thread, std::string_view foldedSubject,
    std::span<const MessageSearchText* const> messageTexts, const SearchQuery& query)
{
    const ThreadTexts texts { foldedSubject, messageTexts };
    return std::all_of(query.tokens().begin(), query.tokens().end(),
        [&](const SearchToken& token) { return passes(thread, texts, query, token); });
}

bool matches(const MailThread& thread, const ThreadSearchText& text, const SearchQuery& query)
{
    std::vector<const MessageSearchText*> messages;
    messages.reserve(text.messages.size());
    for (const MessageSearchText& message : text.messages)
        messages.push_back(&message);
    return matches(thread, text.subject, messages, query);
}

bool matches(const MailThread& thread, const SearchQuery& query)
{
    if (query.tokens().empty())
        return true;
    return matches(thread, makeThreadSearchText(thread), query);
}

bool matches(const MailThread& thread, std::string_view query, std::span<const MailLabel> labels,
    const std::unordered_set<std::string>& vipEmails, reruvaz::TimePoint now, std::string_view timeZoneID)
{
    return matches(thread, SearchQuery::parse(query, labels, vipEmails, now, timeZoneID));
}

} // namespace zevezazi::SmartTriageEngine
