#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/Models/MailContact.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailSenderInsight.h"

// The address book built from stored mail, address completion and the sender popover's figures.
// Pure functions; none of them fails.
namespace zevezazi::ContactHarvesterEngine {

// An address trimmed of white space and line breaks and lower-cased; contacts are keyed by it.
std::string addressKey(std::string_view address);

// Rebuilds the address book from the senders, recipients and reply-to addresses of `messages`,
// merged with `existing` (whose notes, names and dates carry over). VIP and blocked flags follow
// the given sets; own addresses are passed over in messages. Sorted VIPs first, then by message
// count, last-seen date (newer first) and address.
std::vector<MailContact> harvestContacts(std::span<const MailMessage> messages, std::span<const MailContact> existing,
    const std::set<std::string>& vipEmails, const std::set<std::string>& blockedSenders,
    const std::set<std::string>& ownEmails);
// The same over the shared messages of the message table.
std::vector<MailContact> harvestSharedContacts(std::span<const SharedMailMessage> messages,
    std::span<const MailContact> existing, const std::set<std::string>& vipEmails,
    const std::set<std::string>& blockedSenders, const std::set<std::string>& ownEmails);

// Ranks contacts for the last comma-separated token of an address field's text; at most
// max(limit, 1) contacts, none for an empty token.
std::vector<MailContact> autocomplete(
    std::string_view query, std::span<const MailContact> contacts, std::int64_t limit);

// The folded address and name of each contact, in list order: folding is the costly part of a
// search, so a caller that searches one list on every keystroke folds it once.
struct AutocompleteKeys {
    std::vector<std::string> addresses;
    std::vector<std::string> names;
};
AutocompleteKeys autocompleteKeys(std::span<const MailContact> contacts);
// The same ranking with the keys made by autocompleteKeys from these very contacts.
std::vector<MailContact> autocomplete(
    std::string_view query, std::span<const MailContact> contacts, const AutocompleteKeys& keys, std::int64_t limit);

// The last search's folded token and every contact it matched. A token that extends it can only
// match among those (a match contains the token), so typing a name searches a shrinking list.
// It belongs to one contact list and its keys: start a new one when they change.
struct AutocompleteMatches {
    std::string token;
    std::size_t contactCount = 0;
    std::vector<std::size_t> indices;
};
// The same ranking, searching only `previous` when the token extends its token; `previous` then
// holds this search.
std::vector<MailContact> autocomplete(std::string_view query, std::span<const MailContact> contacts,
    const AutocompleteKeys& keys, std::int64_t limit, AutocompleteMatches& previous);

// Everything known about one address from the messages it sent, received or was copied on.
MailSenderInsight senderInsights(std::string_view email, std::span<const MailMessage> messages,
    const std::set<std::string>& vipEmails, const std::set<std::string>& blockedSenders);
// The same over the shared messages of the message table.
MailSenderInsight senderInsights(std::string_view email, std::span<const SharedMailMessage> messages,
    const std::set<std::string>& vipEmails, const std::set<std::string>& blockedSenders);

} // namespace zevezazi::ContactHarvesterEngine
