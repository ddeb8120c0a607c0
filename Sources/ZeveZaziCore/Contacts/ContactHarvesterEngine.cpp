#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "ReruVaz/Text/Text.h"

namespace zevezazi::ContactHarvesterEngine {

namespace {

using reruvaz::text::lowercased;

std::string folded(std::string_view text) { return reruvaz::text::foldForSearch(text); }

std::unordered_set<std::string> keySet(const std::set<std::string>& addresses)
{
    std::unordered_set<std::string> keys;
    keys.reserve(addresses.size());
    for (const std::string& address : addresses)
        keys.insert(addressKey(address));
    return keys;
}

std::unordered_set<std::string> lowercasedSet(const std::set<std::string>& addresses)
{
    std::unordered_set<std::string> result;
    result.reserve(addresses.size());
    for (const std::string& address : addresses)
        result.insert(lowercased(address));
    return result;
}

bool hasAt(std::string_view key) { return key.find('@') != std::string_view::npos; }

// The address book under construction: contacts in the order they were first keyed, plus the
// key of each, so the final sort starts from a fixed order.
class ContactTable {
public:
    MailContact* find(const std::string& key)
    {
        const auto found = m_index.find(key);
        return found == m_index.end() ? nullptr : &m_contacts[found->second];
    }

    void put(std::string key, MailContact contact)
    {
        if (MailContact* present = find(key)) {
            *present = std::move(contact);
            return;
        }
        m_index.emplace(key, m_contacts.size());
        m_keys.push_back(std::move(key));
        m_contacts.push_back(std::move(contact));
    }

    std::vector<MailContact>& contacts() { return m_contacts; }
    const std::vector<std::string>& keys() const { return m_keys; }

private:
    std::vector<MailContact> m_contacts;
    std::vector<std::string> m_keys;
    std::unordered_map<std::string, std::size_t> m_index;
};

void visitAddress(ContactTable& table, const MailAddress& address, reruvaz::TimePoint date,
    const std::unordered_set<std::string>& ownKeys)
{
    std::string key = addressKey(address.email);
    if (!hasAt(key) || ownKeys.contains(key))
        return;
    if (MailContact* contact = table.find(key)) {
        contact->messageCount += 1;
        contact->lastSeenDate = std::max(contact->lastSeenDate, date);
        // The name is taken as the message wrote it; only the initialiser below trims.
        // A name that carries another address would offer this address under that one.
        if (contact->displayName.empty() && !address.shownName().empty())
            contact->displayName = address.shownName();
        return;
    }
    table.put(std::move(key), MailContact(address.email, address.shownName(), 1, date, false, false, std::string()));
}

std::int64_t messageBonus(std::int64_t messageCount)
{
    // min(15 x count, 250). A stored count may be negative (the JSON reader does not clamp); it is
    // bounded below so the product cannot overflow.
    constexpr std::int64_t perMessage = 15;
    constexpr std::int64_t cap = 250;
    if (messageCount > cap / perMessage)
        return cap;
    return std::max<std::int64_t>(messageCount, -1'000'000'000) * perMessage;
}

bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool anyWordBeginsWith(std::string_view name, std::string_view token)
{
    std::size_t begin = 0;
    while (begin < name.size()) {
        std::size_t end = name.find(' ', begin);
        if (end == std::string_view::npos)
            end = name.size();
        if (end > begin && beginsWith(name.substr(begin, end - begin), token))
            return true;
        begin = end + 1;
    }
    return false;
}

// Base score of a contact for the folded token, VIPs 120 higher; none when nothing matches.
std::optional<std::int64_t> matchScore(
    std::string_view address, std::string_view name, std::string_view token, bool isVIP)
{
    const std::int64_t vipBonus = isVIP ? 120 : 0;
    if (address == token || name == token)
        return 1000 + vipBonus;
    if (beginsWith(address, token) || beginsWith(name, token))
        return 600 + vipBonus;
    if (anyWordBeginsWith(name, token))
        return 450 + vipBonus;
    if (address.find(token) != std::string_view::npos || name.find(token) != std::string_view::npos)
        return 200 + vipBonus;
    return std::nullopt;
}

} // namespace

std::string addressKey(std::string_view address)
{
    return lowercased(reruvaz::text::trimWhitespaceAndNewlines(address));
}

namespace {

const MailMessage& messageOf(const MailMessage& message) { return message; }
const MailMessage& messageOf(const SharedMailMessage& message) { return *message; }

template <class Messages>
std::vector<MailContact> harvestFrom(const Messages& messages, std::span<const MailContact> existing,
    const std::set<std::string>& vipEmails, const std::set<std::string>& blockedSenders,
    const std::set<std::string>& ownEmails)
{
    const std::unordered_set<std::string> ownKeys = keySet(ownEmails);
    const std::unordered_set<std::string> vipKeys = keySet(vipEmails);
    const std::unordered_set<std::string> blockedKeys = keySet(blockedSenders);

    ContactTable table;
    for (const MailContact& contact : existing) {
        std::string key = addressKey(contact.email);
        if (!hasAt(key))
            continue;
        MailContact copy = contact;
        copy.messageCount = 0;
        table.put(std::move(key), std::move(copy));
    }

    for (const auto& entry : messages) {
        const MailMessage& message = messageOf(entry);
        visitAddress(table, message.from, message.date, ownKeys);
        for (const MailAddress& address : message.to)
            visitAddress(table, address, message.date, ownKeys);
        for (const MailAddress& address : message.cc)
            visitAddress(table, address, message.date, ownKeys);
        if (message.replyTo)
            visitAddress(table, *message.replyTo, message.date, ownKeys);
    }

    // A known contact that no message mentions keeps its stored count. The lookup goes by the
    // stored address lower-cased but untrimmed, and the first stored contact wins.
    std::unordered_map<std::string, std::int64_t> storedCounts;
    for (const MailContact& contact : existing)
        storedCounts.try_emplace(lowercased(contact.email), contact.messageCount);

    std::vector<MailContact>& contacts = table.contacts();
    for (std::size_t index = 0; index < contacts.size(); ++index) {
        MailContact& contact = contacts[index];
        const std::string& key = table.keys()[index];
        contact.isVIP = vipKeys.contains(key);
        contact.isBlocked = blockedKeys.contains(key);
        if (contact.messageCount == 0) {
            if (const auto stored = storedCounts.find(key); stored != storedCounts.end())
                contact.messageCount = stored->second;
        }
    }

    std::vector<std::string> sortAddresses;
    sortAddresses.reserve(contacts.size());
    for (const MailContact& contact : contacts)
        sortAddresses.push_back(lowercased(contact.email));
    std::vector<std::size_t> order(contacts.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const MailContact& left = contacts[a];
        const MailContact& right = contacts[b];
        if (left.isVIP != right.isVIP)
            return left.isVIP;
        if (left.messageCount != right.messageCount)
            return left.messageCount > right.messageCount;
        if (left.lastSeenDate != right.lastSeenDate)
            return left.lastSeenDate > right.lastSeenDate;
        return sortAddresses[a] < sortAddresses[b];
    });

    std::vector<MailContact> result;
    result.reserve(contacts.size());
    for (const std::size_t index : order)
        result.push_back(std::move(contacts[index]));
    return result;
}

} // namespace

std::vector<MailContact> harvestContacts(std::span<const MailMessage> messages, std::span<const MailContact> existing,
    const std::set<std::string>& vipEmails, const std::set<std::string>& blockedSenders,
    const std::set<std::string>& ownEmails)
{
    return harvestFrom(messages, existing, vipEmails, blockedSenders, ownEmails);
}

std::vector<MailContact> harvestSharedContacts(std::span<const SharedMailMessage> messages,
    std::span<const MailContact> existing, const std::set<std::string>& vipEmails,
    const std::set<std::string>& blockedSenders, const std::set<std::string>& ownEmails)
{
    return harvestFrom(messages, existing, vipEmails, blockedSenders, ownEmails);
}

AutocompleteKeys autocompleteKeys(std::span<const MailContact> contacts)
{
    AutocompleteKeys keys;
    keys.addresses.reserve(contacts.size());
    keys.names.reserve(contacts.size());
    for (const MailContact& contact : contacts) {
        keys.addresses.push_back(folded(contact.email));
        keys.names.push_back(folded(contact.displayName));
    }
    return keys;
}

namespace {

// The folded token after the query's last comma, trimmed.
std::string autocompleteToken(std::string_view query)
{
    const std::size_t lastComma = query.rfind(',');
    const std::string_view lastPiece = lastComma == std::string_view::npos ? query : query.substr(lastComma + 1);
    return folded(reruvaz::text::trimWhitespaceAndNewlines(lastPiece));
}

struct Candidate {
    std::size_t index;
    std::int64_t score;
};

// The contacts among `indices` (every one when none are given) that match the token, with their
// scores, in the order visited.
template <class Visit>
void forEachMatch(std::string_view token, std::span<const MailContact> contacts, const AutocompleteKeys& keys,
    std::size_t searched, const std::vector<std::size_t>* indices, Visit&& visit)
{
    const auto consider = [&](std::size_t index) {
        const MailContact& contact = contacts[index];
        const std::string& address = keys.addresses[index];
        // A blocked sender is offered only to someone typing its address, never for its name.
        if (contact.isBlocked && !beginsWith(address, token))
            return;
        const std::optional<std::int64_t> score = matchScore(address, keys.names[index], token, contact.isVIP);
        if (score)
            visit(Candidate { index, *score + messageBonus(contact.messageCount) });
    };
    if (indices) {
        for (const std::size_t index : *indices)
            consider(index);
    } else {
        for (std::size_t index = 0; index < searched; ++index)
            consider(index);
    }
}

// The best max(limit, 1) candidates, best first. Only those few are put in order: the list
// position breaks the last tie, so they come out as a stable sort of every match would give them.
std::vector<MailContact> bestCandidates(
    std::vector<Candidate>& candidates, std::span<const MailContact> contacts, std::int64_t limit)
{
    const std::size_t count = std::min(candidates.size(), static_cast<std::size_t>(std::max<std::int64_t>(limit, 1)));
    const auto ranksBefore = [&](const Candidate& a, const Candidate& b) {
        if (a.score != b.score)
            return a.score > b.score;
        const MailContact& left = contacts[a.index];
        const MailContact& right = contacts[b.index];
        if (left.messageCount != right.messageCount)
            return left.messageCount > right.messageCount;
        if (left.lastSeenDate != right.lastSeenDate)
            return left.lastSeenDate > right.lastSeenDate;
        return a.index < b.index;
    };
    std::partial_sort(
        candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count), candidates.end(), ranksBefore);
    std::vector<MailContact> result;
    result.reserve(count);
    for (std::size_t rank = 0; rank < count; ++rank)
        result.push_back(contacts[candidates[rank].index]);
    return result;
}

std::size_t searchedCount(std::span<const MailContact> contacts, const AutocompleteKeys& keys)
{
    return std::min({ contacts.size(), keys.addresses.size(), keys.names.size() });
}

} // namespace

std::vector<MailContact> autocomplete(std::string_view query, std::span<const MailContact> contacts, std::int64_t limit)
{
    return autocomplete(query, contacts, autocompleteKeys(contacts), limit);
}

std::vector<MailContact> autocomplete(
    std::string_view query, std::span<const MailContact> contacts, const AutocompleteKeys& keys, std::int64_t limit)
{
    const std::string token = autocompleteToken(query);
    if (token.empty())
        return {};
    std::vector<Candidate> candidates;
    forEachMatch(token, contacts, keys, searchedCount(contacts, keys), nullptr,
        [&](const Candidate& candidate) { candidates.push_back(candidate); });
    return bestCandidates(candidates, contacts, limit);
}

std::vector<MailContact> autocomplete(std::string_view query, std::span<const MailContact> contacts,
    const AutocompleteKeys& keys, std::int64_t limit, AutocompleteMatches& previous)
{
    std::string token = autocompleteToken(query);
    const std::size_t searched = searchedCount(contacts, keys);
    if (token.empty()) {
        previous = {};
        return {};
    }
    // Matching compares folded bytes, so a folded token that begins with the last one can only
    // be found where the last one was.
    const bool narrows
        = !previous.token.empty() && previous.contactCount == searched && token.starts_with(previous.token);
    std::vector<Candidate> candidates;
    std::vector<std::size_t> matched;
    forEachMatch(
        token, contacts, keys, searched, narrows ? &previous.indices : nullptr, [&](const Candidate& candidate) {
            candidates.push_back(candidate);
            matched.push_back(candidate.index);
        });
    previous.token = std::move(token);
    previous.contactCount = searched;
    previous.indices = std::move(matched);
    return bestCandidates(candidates, contacts, limit);
}

namespace {

template <class Messages>
MailSenderInsight insightsFrom(std::string_view email, const Messages& messages, const std::set<std::string>& vipEmails,
    const std::set<std::string>& blockedSenders)
{
    const std::string key = addressKey(email);
    const auto isAddress = [&key](const MailAddress& address) { return lowercased(address.email) == key; };

    std::vector<const MailMessage*> related;
    for (const auto& element : messages) {
        const MailMessage& message = messageOf(element);
        if (isAddress(message.from) || std::any_of(message.to.begin(), message.to.end(), isAddress)
            || std::any_of(message.cc.begin(), message.cc.end(), isAddress))
            related.push_back(&message);
    }
    std::stable_sort(
        related.begin(), related.end(), [](const MailMessage* a, const MailMessage* b) { return a->date > b->date; });

    MailSenderInsight insight;
    insight.email = std::string(email);
    for (const MailMessage* message : related) {
        if (isAddress(message->from) && !message->from.shownName().empty()) {
            insight.displayName = message->from.shownName();
            break;
        }
        const auto named = std::find_if(message->to.begin(), message->to.end(),
            [&](const MailAddress& address) { return isAddress(address) && !address.shownName().empty(); });
        if (named != message->to.end()) {
            insight.displayName = named->shownName();
            break;
        }
    }
    if (insight.displayName.empty()) {
        MailAddress bare;
        bare.email = std::string(email); // as passed: the constructor would trim it
        insight.displayName = bare.shortName();
    }

    insight.totalMessages = static_cast<std::int64_t>(related.size());
    for (const MailMessage* message : related) {
        if (isAddress(message->from))
            insight.receivedCount += 1;
        if (message->mailbox == MailMailboxKind::sent)
            insight.sentCount += 1;
        insight.totalAttachments += static_cast<std::int64_t>(message->attachments.size());
        if (message->extractedInvoice)
            insight.invoiceTotalsByCurrency[message->extractedInvoice->currency] += message->extractedInvoice->amount;
    }
    if (!related.empty()) {
        insight.lastContactDate = related.front()->date;
        insight.firstContactDate = related.back()->date;
    }
    insight.isVIP = lowercasedSet(vipEmails).contains(key);
    insight.isBlocked = lowercasedSet(blockedSenders).contains(key);

    constexpr std::size_t recentLimit = 20;
    const std::size_t recentCount = std::min(related.size(), recentLimit);
    insight.recentMessages.reserve(recentCount);
    for (std::size_t index = 0; index < recentCount; ++index)
        insight.recentMessages.push_back(*related[index]);
    return insight;
}

} // namespace

MailSenderInsight senderInsights(std::string_view email, std::span<const MailMessage> messages,
    const std::set<std::string>& vipEmails, const std::set<std::string>& blockedSenders)
{
    return insightsFrom(email, messages, vipEmails, blockedSenders);
}

MailSenderInsight senderInsights(std::string_view email, std::span<const SharedMailMessage> messages,
    const std::set<std::string>& vipEmails, const std::set<std::string>& blockedSenders)
{
    return insightsFrom(email, messages, vipEmails, blockedSenders);
}

} // namespace zevezazi::ContactHarvesterEngine
