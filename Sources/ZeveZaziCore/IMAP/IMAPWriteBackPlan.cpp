#include "ZeveZaziCore/IMAP/IMAPWriteBackPlan.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {

std::vector<IMAPFlagStore> planFlagStores(std::span<const IMAPWriteBackChange> run)
{
    struct Wanted {
        std::optional<bool> seen;
        std::optional<bool> flagged;
        std::size_t seenBy = 0; // the change that decided each
        std::size_t flaggedBy = 0;
    };
    struct Folder {
        std::string name;
        std::uint32_t uidValidity = 0;
        std::map<std::uint32_t, Wanted> messages;
    };
    std::vector<Folder> folders;
    for (std::size_t index = 0; index < run.size(); ++index) {
        const IMAPWriteBackChange& change = run[index];
        if (change.destination)
            continue;
        for (const IMAPMessageLocation& message : change.messages) {
            if (message.uid == 0 || !message.remoteFolderName)
                continue;
            auto folder = std::find_if(folders.begin(), folders.end(), [&](const Folder& f) {
                return f.name == *message.remoteFolderName && f.uidValidity == message.uidValidity;
            });
            if (folder == folders.end())
                folder = folders.insert(folders.end(), { *message.remoteFolderName, message.uidValidity, {} });
            Wanted& wanted = folder->messages[message.uid];
            if (change.isRead) {
                wanted.seen = change.isRead;
                wanted.seenBy = index;
            }
            if (change.isStarred) {
                wanted.flagged = change.isStarred;
                wanted.flaggedBy = index;
            }
        }
    }
    std::vector<IMAPFlagStore> stores;
    for (const Folder& folder : folders) {
        for (const auto& [seen, add] : { std::pair { true, true }, std::pair { true, false }, std::pair { false, true },
                 std::pair { false, false } }) {
            IMAPFlagStore store { folder.name, folder.uidValidity, seen, add, {}, {} };
            for (const auto& [uid, wanted] : folder.messages) {
                const std::optional<bool>& value = seen ? wanted.seen : wanted.flagged;
                if (!value || *value != add)
                    continue;
                store.uids.push_back(uid);
                const std::size_t by = seen ? wanted.seenBy : wanted.flaggedBy;
                if (std::find(store.changes.begin(), store.changes.end(), by) == store.changes.end())
                    store.changes.push_back(by);
            }
            if (!store.uids.empty()) {
                std::sort(store.changes.begin(), store.changes.end());
                stores.push_back(std::move(store));
            }
        }
    }
    return stores;
}

std::vector<std::string> uidRangeSets(std::span<const std::uint32_t> uids, std::size_t maxUIDs)
{
    std::vector<std::string> sets;
    std::string text;
    std::size_t named = 0;
    for (std::size_t i = 0; i < uids.size();) {
        // The longest run of consecutive UIDs from here that the set still has room for.
        std::size_t end = i + 1;
        while (end < uids.size() && uids[end] == uids[end - 1] + 1 && named + (end - i) < maxUIDs)
            ++end;
        if (!text.empty())
            text.push_back(',');
        text += std::to_string(uids[i]);
        if (end - i > 1)
            text += ':' + std::to_string(uids[end - 1]);
        named += end - i;
        i = end;
        if (named >= maxUIDs) {
            sets.push_back(std::move(text));
            text.clear();
            named = 0;
        }
    }
    if (!text.empty())
        sets.push_back(std::move(text));
    return sets;
}

} // namespace zevezazi

namespace zevezazi {

// RFC 3501, section 7.1: a tagged "NO" or "BAD", optionally with a response code in brackets
// (RFC 5530 names the ones a client can act on).
bool isRefusedForGood(const MailNetworkError& error)
{
    if (error.errorCase() != MailNetworkError::Case::protocolError)
        return false;
    // The answer follows the command's name and a colon: "IMAP APPEND failed: NO [CANNOT] …".
    const std::string& detail = error.detail();
    const std::size_t colon = detail.find(": ");
    if (colon == std::string::npos)
        return false;
    const std::string_view answer = std::string_view(detail).substr(colon + 2);
    if (!answer.starts_with("NO ") && !answer.starts_with("BAD "))
        return false;
    return !classifyRefusal("* " + std::string(answer)).temporary;
}

IMAPRefusal classifyRefusal(std::string_view taggedLine)
{
    IMAPRefusal refusal;
    std::string_view rest = taggedLine;
    if (const std::size_t blank = rest.find(' '); blank != std::string_view::npos)
        rest.remove_prefix(blank + 1);
    else
        rest = {};
    refusal.text = std::string(rest);
    const std::size_t statusEnd = std::min(rest.find(' '), rest.size());
    const std::string_view status = rest.substr(0, statusEnd);
    rest.remove_prefix(statusEnd);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '[') {
        // The atom ends at a blank or the closing bracket; a code with arguments ("[LIMIT 5]")
        // is told by its atom.
        std::size_t end = 1;
        while (end < rest.size() && end < 64 && rest[end] != ']' && rest[end] != ' ')
            ++end;
        for (const char c : rest.substr(1, end - 1))
            refusal.code.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    const bool isNo
        = status.size() == 2 && (status[0] == 'N' || status[0] == 'n') && (status[1] == 'O' || status[1] == 'o');
    if (!isNo)
        return refusal; // BAD (or a status out of grammar): sending it again gets the same answer
    constexpr std::string_view temporaryCodes[]
        = { "UNAVAILABLE", "INUSE", "SERVERBUG", "OVERQUOTA", "LIMIT", "EXPUNGEISSUED" };
    refusal.temporary = refusal.code.empty()
        || std::find(std::begin(temporaryCodes), std::end(temporaryCodes), refusal.code) != std::end(temporaryCodes);
    return refusal;
}

} // namespace zevezazi
