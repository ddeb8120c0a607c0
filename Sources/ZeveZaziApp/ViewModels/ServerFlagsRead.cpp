#include "ZeveZaziApp/ViewModels/ServerFlagsRead.h"
#include "ZeveZaziApp/ViewModels/SyncFolderFacts.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <tuple>
#include <utility>

#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Models/MailAccount.h"

namespace zevezazi {

namespace {

// The stored messages of one server folder: each UID with the message's place in the list
// (eight bytes a message, not a reference to each).
using StoredByUID = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Those from `firstUID` up: below it lie messages of a generation not known.
StoredByUID storedOf(std::span<const SharedMailMessage> messages, const reruvaz::Uuid& accountID,
    std::string_view folder, std::uint32_t firstUID)
{
    StoredByUID stored;
    for (std::size_t place = 0; place < messages.size(); ++place) {
        const MailMessage& message = *messages[place];
        if (SyncFolderFacts::isStoredIn(message, accountID, folder) && message.uid >= firstUID)
            stored.emplace_back(message.uid, static_cast<std::uint32_t>(place));
    }
    std::sort(stored.begin(), stored.end());
    return stored;
}

template <class Range, class UID> auto withUID(Range& range, std::uint32_t uid, UID uidOf)
{
    const auto first = std::lower_bound(
        range.begin(), range.end(), uid, [&](const auto& entry, std::uint32_t value) { return uidOf(entry) < value; });
    auto last = first;
    while (last != range.end() && uidOf(*last) == uid)
        ++last;
    return std::pair(first, last);
}

// Whether `uid` lies in one of `ranges` (ascending, apart).
bool inRanges(const std::vector<IMAPUIDRange>& ranges, std::uint32_t uid)
{
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), uid,
        [](std::uint32_t value, const IMAPUIDRange& range) { return value < range.first; });
    return after != ranges.begin() && std::prev(after)->last >= uid;
}

// Whether `lastRead` covers each stored UID within `range`.
bool coversStored(const ServerFlagsBaseline& lastRead, const StoredByUID& stored, IMAPUIDRange range)
{
    const auto first = std::lower_bound(stored.begin(), stored.end(), std::pair(range.first, std::uint32_t { 0 }));
    const auto last = std::upper_bound(first, stored.end(), std::pair(range.last, UINT32_MAX));
    return first == last || (lastRead.covers(first->first) && lastRead.covers(std::prev(last)->first));
}

// Each flag of `into` whose bit `noted` changed since `copied`, as `noted` has it.
void keepNotedSince(ServerFlagsBaseline& into, const ServerFlagsBaseline& noted, const ServerFlagsBaseline& copied)
{
    const auto end = [](const ServerFlagsBaseline& flags) { return std::uint64_t { flags.firstUID } + flags.count; };
    const std::uint32_t from = std::max({ into.firstUID, noted.firstUID, copied.firstUID });
    const std::uint64_t to = std::min({ end(into), end(noted), end(copied) });
    for (std::uint64_t at = from; at < to; ++at) {
        const auto uid = static_cast<std::uint32_t>(at);
        const auto [seen, flagged] = noted.at(uid);
        const auto [wasSeen, wasFlagged] = copied.at(uid);
        if (seen == wasSeen && flagged == wasFlagged)
            continue;
        const auto [isSeen, isFlagged] = into.at(uid);
        into.set(uid, seen != wasSeen ? seen : isSeen, flagged != wasFlagged ? flagged : isFlagged);
    }
}

} // namespace

SyncedFlags::SyncedFlags(std::span<const MailFolderSyncMark> marks, const reruvaz::Uuid& accountID)
{
    for (const MailFolderSyncMark& mark : marks) {
        if (mark.accountID == accountID && mark.uidValidity)
            m_folders.push_back({ mark.folder, *mark.uidValidity, {} });
    }
}

void SyncedFlags::note(const IMAPFetchResult& window)
{
    auto folder = std::find_if(m_folders.begin(), m_folders.end(),
        [&](const Folder& f) { return MailFolderSyncMark::sameFolder(f.name, window.folder); });
    // A folder this sync fetches first is read too: the read sets the starting point of the
    // next read of changes, as near to the fetch as can be.
    if (folder == m_folders.end() && window.uidValidity) {
        m_folders.push_back({ window.folder, *window.uidValidity, {} });
        folder = std::prev(m_folders.end());
    }
    // A folder made again reads no flags this time: its old UIDs are forgotten.
    if (folder == m_folders.end() || window.uidValidity != folder->uidValidity)
        return;
    for (const MailMessage& message : window.messages) {
        if (message.uid != 0)
            folder->messages.push_back({ message.uid, message.isRead, message.isStarred, message.id });
    }
}

ServerFlagsRead ServerFlagsRead::fetch(const IMAPStoredFlagsReader& read, const MailAccount& account,
    std::span<const MailFolderSyncMark> marks, std::span<const SharedMailMessage> messages, SyncedFlags synced,
    LocalFlagWrites& localWrites)
{
    ServerFlagsRead result { localWrites.beginRead(), {}, {} };
    struct Held {
        std::string folder;
        StoredByUID stored;
        std::vector<SyncedFlags::Fetched> fetched;
        const ServerFlagsBaseline* lastRead = nullptr; // the mark's
        bool takesServerState = false; // the mark's takeServerFlags
        IMAPUIDRange newest; // the UIDs the flags as last read cover after this read
    };
    std::vector<Held> held;
    const auto requestOf = [&](std::string_view folder) -> std::optional<IMAPStoredFlagsRequest> {
        const auto mark = std::find_if(marks.begin(), marks.end(), [&](const MailFolderSyncMark& m) {
            return m.accountID == account.id && MailFolderSyncMark::sameFolder(m.folder, folder);
        });
        std::optional<std::uint32_t> validity;
        std::optional<std::uint64_t> modSeq;
        const bool knownGeneration = mark != marks.end() && mark->uidValidity;
        const bool takesServerState = knownGeneration && mark->takeServerFlags;
        if (knownGeneration) {
            validity = mark->uidValidity;
            // The stored flags may lack what the server has had since long before these tell.
            if (!takesServerState)
                modSeq = mark->highestModSeq;
        } else {
            // First fetched by this sync: its mark is made as the windows land.
            for (const SyncedFlags::Folder& noted : synced.m_folders) {
                if (MailFolderSyncMark::sameFolder(noted.name, folder))
                    validity = noted.uidValidity;
            }
        }
        // Without a UIDVALIDITY nothing says what the stored UIDs name.
        if (!validity)
            return std::nullopt;
        // Messages stored before the folder had a mark came under a UIDVALIDITY never noted: a
        // server rebuilt since under new UIDs would have them all read as removed. Only what
        // this sync fetched is known to be of the generation read.
        Held folderHeld { std::string(folder),
            knownGeneration ? storedOf(messages, account.id, folder, mark->firstKnownUID) : StoredByUID {}, {}, nullptr,
            takesServerState, {} };
        if (knownGeneration && !takesServerState && mark->serverFlags && mark->serverFlags->count > 0)
            folderHeld.lastRead = &*mark->serverFlags;
        for (SyncedFlags::Folder& noted : synced.m_folders) {
            if (MailFolderSyncMark::sameFolder(noted.name, folder) && noted.uidValidity == *validity)
                folderHeld.fetched = std::move(noted.messages);
        }
        // A UID already in the list is read there; the fetched copy of it was not stored.
        std::erase_if(folderHeld.fetched, [&](const SyncedFlags::Fetched& f) {
            const auto [first, last] = withUID(folderHeld.stored, f.uid, [](const auto& entry) { return entry.first; });
            return first != last;
        });
        std::sort(folderHeld.fetched.begin(), folderHeld.fetched.end(),
            [](const auto& a, const auto& b) { return a.uid < b.uid; });
        if (folderHeld.stored.empty() && folderHeld.fetched.empty())
            return std::nullopt;
        std::uint32_t lowest = UINT32_MAX;
        std::uint32_t highest = 0;
        if (!folderHeld.stored.empty()) {
            lowest = folderHeld.stored.front().first;
            highest = folderHeld.stored.back().first;
        }
        if (!folderHeld.fetched.empty()) {
            lowest = std::min(lowest, folderHeld.fetched.front().uid);
            highest = std::max(highest, folderHeld.fetched.back().uid);
        }
        IMAPStoredFlagsRequest request { std::string(folder), *validity, lowest, highest, modSeq, false };
        folderHeld.newest = storedFlagsRange(request, false);
        // Only changes are read against a last read that covers every stored UID the next one
        // will: one it misses (the window slid onto older UIDs as the newest left, or the mark
        // stopped short of mail stored since) would count as "neither flag", and a change of it
        // elsewhere back to that would never be applied. What this sync fetched need not be
        // covered: the fetch says how it stood.
        request.lastReadKept
            = folderHeld.lastRead && coversStored(*folderHeld.lastRead, folderHeld.stored, folderHeld.newest);
        held.push_back(std::move(folderHeld));
        return request;
    };
    constexpr std::array mailboxes { MailMailboxKind::inbox, MailMailboxKind::sent };
    IMAPFoldersAndStoredFlags found = read(mailboxes, requestOf);
    result.discoveredFolders = std::move(found.folders);
    result.discoveredWireNames = std::move(found.wireNames);
    for (const IMAPStoredFlags& server : found.flags) {
        const auto folder
            = std::find_if(held.begin(), held.end(), [&](const Held& entry) { return entry.folder == server.folder; });
        // A folder made again meanwhile: the catch-up forgets its old UIDs.
        if (folder == held.end() || server.uidValidityChanged)
            continue;
        ServerFolderFlags flags { server.folder, server.uidValidity, server.highestModSeq, server.onlyChanged, {}, {},
            folder->stored.size() + folder->fetched.size(), {}, {}, folder->takesServerState };
        // What changed is what differs from the last read, of the UIDs it covers: among those
        // the server names as changed since the mod-sequence, or among every flag read. Read
        // whole without a last read, the flags only start the next comparison.
        const ServerFlagsBaseline* lastRead = folder->lastRead;
        if (!server.onlyChanged) {
            flags.onlyChanged = server.readWhole.has_value() && lastRead != nullptr;
            if (!flags.onlyChanged)
                lastRead = nullptr;
        }
        // The flags as last read after this read: the mark's where nothing was read and nothing
        // fetched. Left out, a fetched message would count as "neither flag" once a later read
        // rebuilt them, and its change elsewhere back to that would be lost.
        if (server.readWhole || (lastRead && (!server.messages.empty() || !folder->fetched.empty()))) {
            const IMAPUIDRange range = server.readWhole.value_or(folder->newest);
            flags.serverFlags = ServerFlagsBaseline::covering(range.first, range.last);
            ServerFlagsBaseline& now = *flags.serverFlags;
            if (folder->lastRead)
                flags.startedFrom = *folder->lastRead;
            // A UID the answer leaves out keeps what was last read of it: counted as "neither
            // flag", its real flags would read as a change made elsewhere next time.
            if (lastRead && now.count > 0) {
                const std::uint32_t from = std::max(now.firstUID, lastRead->firstUID);
                const std::uint64_t to = std::min<std::uint64_t>(
                    std::uint64_t { now.firstUID } + now.count, std::uint64_t { lastRead->firstUID } + lastRead->count);
                for (std::uint64_t uid = from; uid < to; ++uid) {
                    const auto [isSeen, isFlagged] = lastRead->at(static_cast<std::uint32_t>(uid));
                    now.set(static_cast<std::uint32_t>(uid), isSeen, isFlagged);
                }
            }
            // What this sync fetched is how the server had it then; changed since, the read names it.
            for (const SyncedFlags::Fetched& fetched : folder->fetched) {
                if (now.covers(fetched.uid))
                    now.set(fetched.uid, fetched.isRead, fetched.isStarred);
            }
            for (const auto* read : { &server.messages, &server.whole }) {
                for (const IMAPMessageFlags& onServer : *read) {
                    if (now.covers(onServer.uid))
                        now.set(onServer.uid, onServer.isSeen, onServer.isFlagged);
                }
            }
        }
        if (server.vanished) {
            for (const auto& [uid, place] : folder->stored) {
                if (inRanges(*server.vanished, uid))
                    flags.vanished.push_back({ messages[place]->id, uid, messages[place] });
            }
            for (const SyncedFlags::Fetched& fetched : folder->fetched) {
                if (inRanges(*server.vanished, fetched.uid))
                    flags.vanished.push_back({ fetched.id, fetched.uid, nullptr });
            }
        }
        for (const IMAPMessageFlags& onServer : server.messages) {
            const bool known = lastRead && lastRead->covers(onServer.uid);
            if (!server.onlyChanged && !known && !folder->takesServerState)
                continue;
            // Only a flag that differs from the last read changed on the server: the other stays
            // as stored (a star whose write-back failed, beside a read mark made elsewhere). A
            // change named since the mod-sequence of a UID the last read does not cover, and
            // what a mark that asks for the server's flags reads, is the message's whole state.
            const auto [wasSeen, wasFlagged]
                = known ? lastRead->at(onServer.uid) : std::pair(!onServer.isSeen, !onServer.isFlagged);
            const bool seenChanged = wasSeen != onServer.isSeen;
            const bool flaggedChanged = wasFlagged != onServer.isFlagged;
            if (!seenChanged && !flaggedChanged)
                continue;
            const auto edit = [&](const reruvaz::Uuid& id, SharedMailMessage stored, bool isRead, bool isStarred) {
                const bool read = seenChanged ? onServer.isSeen : isRead;
                const bool starred = flaggedChanged ? onServer.isFlagged : isStarred;
                if (read != isRead || starred != isStarred)
                    flags.edits.push_back({ id, onServer.uid, std::move(stored), isRead, isStarred, read, starred });
            };
            // A UID stored twice (a copy kept by Message-ID elsewhere, say) gets the server's state each time.
            const auto [first, last]
                = withUID(folder->stored, onServer.uid, [](const auto& entry) { return entry.first; });
            for (auto at = first; at != last; ++at) {
                const SharedMailMessage& message = messages[at->second];
                edit(message->id, message, message->isRead, message->isStarred);
            }
            const auto [from, to] = withUID(folder->fetched, onServer.uid, [](const auto& f) { return f.uid; });
            for (auto at = from; at != to; ++at)
                edit(at->id, nullptr, at->isRead, at->isStarred);
        }
        result.folders.push_back(std::move(flags));
    }
    return result;
}

bool keepServerFlagsRead(
    MailFolderSyncMark& mark, const ServerFolderFlags& folder, std::span<const HeldServerFlagEdit> heldBack)
{
    // A change held back is read again next time: the mod-sequence stays, or the server's change
    // (made beside the user's) would never be named again.
    bool changed = false;
    if (folder.takesServerState && mark.takeServerFlags) {
        mark.takeServerFlags = false;
        changed = true;
    }
    if (heldBack.empty() && mark.highestModSeq != folder.highestModSeq) {
        mark.highestModSeq = folder.highestModSeq;
        changed = true;
    }
    if (folder.serverFlags) {
        ServerFlagsBaseline read = *folder.serverFlags;
        for (const HeldServerFlagEdit& edit : heldBack) {
            if (!read.covers(edit.uid))
                continue;
            // Only the flag being written is held back; the other was applied as read. Where
            // neither is written (an edit held for another reason), the mark keeps what it had,
            // so that the server's change is found again and applied then.
            if (edit.writing.read || edit.writing.starred)
                continue;
            auto [wasSeen, wasFlagged] = std::pair(edit.wasRead, edit.wasStarred);
            if (mark.serverFlags && mark.serverFlags->covers(edit.uid))
                std::tie(wasSeen, wasFlagged) = mark.serverFlags->at(edit.uid);
            read.set(edit.uid, wasSeen, wasFlagged);
        }
        // A write-back that landed after the sync copied the mark noted its flag there; the read
        // may have been answered before it, and its stale bit would then read as a change made
        // elsewhere.
        if (mark.serverFlags && folder.startedFrom && *mark.serverFlags != *folder.startedFrom)
            keepNotedSince(read, *mark.serverFlags, *folder.startedFrom);
        if (mark.serverFlags != read) {
            mark.serverFlags = std::move(read);
            changed = true;
        }
    }
    return changed;
}

} // namespace zevezazi
