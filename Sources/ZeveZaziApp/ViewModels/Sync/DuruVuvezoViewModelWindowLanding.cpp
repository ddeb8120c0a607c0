// A sync's fetched windows stored on the main thread, a slice of each per turn, with the marks of
// their folders moved once the whole window is in; and the ingest that files new mail into the list.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/FilingWriteBack.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/PostToViewModel.h"
#include "ZeveZaziApp/ViewModels/RenumberedMail.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/SyncWindowQueue.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Models/MailFolderSyncMark.h"
#include "ZeveZaziCore/Triage/SmartTriageRules.h"

namespace zevezazi {

struct DuruVuvezoViewModelSync::WindowLanding {
    IMAPFetchResult window; // its messages are in `records`
    // The window's messages; those stored are moved out, the duplicates stay.
    std::vector<std::shared_ptr<MailMessage>> records;
    std::size_t landed = 0; // the records before this one are filed
    bool filed = false; // all of them are: its end (the mark moved, the save handed on) comes next turn
    std::string folder; // the window's folder as its mark names it
    // The folder's mark when the window began to land, derived where none is stored.
    std::optional<MailFolderSyncMark> known;
    bool recreated = false; // the window's folder was recreated: its old mark is not carried over
    std::uint32_t lowestFetched = 0; // the lowest UID of the window or of mail found again below it
    std::int64_t stored = 0;
    // What a rule, a block or a mute did to its mail, sent once the folder's mark is stored.
    FilingWriteBack filing;
    bool dropped = false; // its account was removed, or the program ends: nothing more lands, no mark moves
};

// Runs the steps that wait, up to the next window, and stores that window a slice per turn; once
// all of it is in, its folder's mark moves and both are saved, the messages first. A change made
// between two slices (a star, a move) lands in its own turn, on the list as it then stands, and
// the slices after it file their mail around it. The windows after it wait for its end.
// Each turn does one thing: a step, the contact harvest's start, a window's start, a slice or a
// window's end. Two of them in one turn (the last slice and the save, the harvest and the sync's
// closing step) held the main thread longer than grouping a folder of 2,000 messages anew.
void DuruVuvezoViewModelSync::drainSyncWindows(const std::shared_ptr<SyncWindowRoute>& route)
{
    const auto drainAgain = [self = m_viewModel.shared_from_this(), route] {
        reruvaz::MainActor::post([self, route] { self->m_sync->drainSyncWindows(route); });
    };
    if (route->landing) {
        WindowLanding& landing = *route->landing;
        if (!landing.filed) {
            landing.filed = landWindowSlice(route->accountID, landing);
        } else {
            route->counted(finishWindowLanding(route->accountID, landing));
            route->queue->giveBack(std::move(landing.records));
            route->landing.reset();
            m_viewModel.m_saving->persist(true);
        }
        drainAgain();
        return;
    }
    if (route->nextTaken == route->taken.size()) {
        // The facts the fetching thread read come from its allocator's arena: freed here, they
        // waited for that arena's lock, which a fetching thread preempted on a busy machine held
        // for tens of milliseconds.
        if (!route->taken.empty())
            route->queue->giveBack(std::exchange(route->taken, {}));
        route->taken = route->queue->take();
        route->nextTaken = 0;
        if (route->taken.empty()) {
            if (route->queue->finishDrain())
                drainAgain();
            return;
        }
    }
    SyncWindowQueue::Item& item = route->taken[route->nextTaken];
    if (item.window) {
        route->landing
            = beginWindowLanding(route->accountID, std::move(*item.window), std::move(item.records), item.facts);
        ++route->nextTaken;
    } else if (std::exchange(m_contactsDeferred, false)) {
        m_viewModel.m_people
            ->harvestContactsInBackground(); // the sync's one harvest, off the main thread; the step waits
    } else {
        ++route->nextTaken;
        if (item.after)
            item.after();
        item.after = nullptr; // what it holds (the view model) is let go of here, not there
    }
    drainAgain();
}

std::shared_ptr<DuruVuvezoViewModelSync::WindowLanding> DuruVuvezoViewModelSync::beginWindowLanding(
    const reruvaz::Uuid& accountID, IMAPFetchResult window, std::vector<std::shared_ptr<MailMessage>> records,
    const std::optional<SyncFolderFacts>& facts)
{
    auto landing = std::make_shared<WindowLanding>();
    landing->records = std::move(records);
    if (!m_viewModel.account(accountID)) {
        landing->dropped = true; // removed while its sync ran: nothing of it is kept
        return landing;
    }
    const std::string folder = MailFolderSyncMark::canonicalFolder(window.folder);
    // The list itself is read only where a change since the fetching thread's copy touched the
    // folder: a walk over every message here would hold the landing for all of them.
    const bool factsHold
        = facts && m_viewModel.m_messageList->folderUnchangedSince(facts->listRevision, accountID, folder);
    std::optional<MailFolderSyncMark> known;
    for (const MailFolderSyncMark& mark : m_syncMarks) {
        if (mark.accountID == accountID && MailFolderSyncMark::sameFolder(mark.folder, folder)) {
            known = mark;
            break;
        }
    }
    if (!known && factsHold) {
        if (facts->uidRange)
            known = MailFolderSyncMark { accountID, folder, std::nullopt, facts->uidRange->first,
                facts->uidRange->second, false };
    } else if (!known) {
        known = syncMark(accountID, folder);
    }
    std::uint32_t lowestRelinked = 0; // the lowest UID a stored message of a recreated folder took
    const bool recreated = window.uidValidityChanged
        || (window.uidValidity && known && known->uidValidity && *known->uidValidity != *window.uidValidity);
    if (recreated) {
        // The folder was recreated: its old UIDs name nothing any more. They must neither hide new
        // mail that reuses them nor be written back, so they are forgotten. A folder renumbered
        // with the same mail in it (Courier rebuilding a lost UID list, a mailbox moved to another
        // server) brings a stored message again under a new UID: found again in this window or
        // among the older messages read before it (RenumberedMail), it takes that UID, and the
        // copy fetched is not stored again. What is not found again is kept only here (UID 0),
        // and the person is told how many at the end of the sync.
        const std::vector<SharedMailMessage> stale = factsHold && facts->withUIDs
            ? *facts->withUIDs
            : SyncFolderFacts::read(*m_viewModel.messages, m_viewModel.m_messagesRevision, accountID, folder, true)
                  .withUIDs.value();
        RenumberedMail match(stale);
        if (facts)
            match.note(facts->renumbered);
        match.note(landing->records);
        std::unordered_set<reruvaz::Uuid> ids;
        for (const SharedMailMessage& message : stale)
            ids.insert(message->id);
        std::int64_t keptHere = 0;
        if (!ids.empty()) {
            const auto replaced = m_viewModel.m_messageList->editMessages(
                ids, [&](MailMessage& message) { message.uid = match.newUID(message); }, false, stale);
            for (const auto& [before, after] : replaced) {
                if (after->uid == 0)
                    ++keptHere;
                else if (lowestRelinked == 0 || after->uid < lowestRelinked)
                    lowestRelinked = after->uid;
            }
        }
        if (keptHere > 0) {
            m_renumberedKeptHere[accountID] += keptHere;
            m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::warn, "imap",
                "The server renumbered " + folder + ": " + std::to_string(keptHere)
                    + " stored message(s) were not found again there and are kept only here");
        }
        m_viewModel.m_messageList->forgetIngestIndex(); // its keys of the old UIDs would hide new mail
    }
    adoptServerCopiesOfStoredMail(accountID, folder, landing->records);
    // Fetched counts, stored or not (a duplicate by Message-ID is not stored again). Mail found
    // again below the window is held too: its flags are read and its removal seen.
    std::uint32_t lowestFetched = lowestRelinked;
    for (const std::shared_ptr<MailMessage>& fetched : landing->records) {
        if (fetched->uid != 0 && (lowestFetched == 0 || fetched->uid < lowestFetched))
            lowestFetched = fetched->uid;
    }
    if (window.uidValidity)
        m_landingMarks.emplace_back(
            landing.get(), MailFolderSyncMark { accountID, folder, window.uidValidity, 0, 0, false });
    landing->window = std::move(window);
    landing->folder = folder;
    landing->known = std::move(known);
    landing->recreated = recreated;
    landing->lowestFetched = lowestFetched;
    return landing;
}

bool DuruVuvezoViewModelSync::landWindowSlice(const reruvaz::Uuid& accountID, WindowLanding& landing)
{
    // The account removed, or the program ending (its last save is made), between two slices:
    // the rest is not stored and the mark stays below it, so the next sync fetches it again.
    if (!landing.dropped && (!m_viewModel.account(accountID) || m_viewModel.m_terminated))
        landing.dropped = true;
    if (landing.dropped)
        return true;
    const std::size_t end = std::min(landing.records.size(), landing.landed + messagesLandedPerTurn);
    const bool suppress = m_viewModel.m_people->suppressContactStaleness(true);
    const std::int64_t stored = fileSyncedMessages(
        std::span(landing.records).subspan(landing.landed, end - landing.landed), accountID, landing.filing, true);
    m_viewModel.m_people->suppressContactStaleness(suppress);
    landing.landed = end;
    landing.stored += stored;
    if (stored > 0)
        m_contactsDeferred = true;
    return landing.landed == landing.records.size();
}

std::int64_t DuruVuvezoViewModelSync::finishWindowLanding(const reruvaz::Uuid& accountID, WindowLanding& landing)
{
    std::erase_if(m_landingMarks, [&](const auto& entry) { return entry.first == &landing; });
    // Removed, or ending, after the last slice: the mark stays below the window, as between two.
    if (!m_viewModel.account(accountID) || m_viewModel.m_terminated)
        landing.dropped = true;
    if (landing.dropped)
        return 0;
    // What a rule, a block or a mute did goes to the server like the user's own change. Next
    // turn, once the folder's mark that the write-back needs is stored.
    if (!landing.filing.empty()) {
        postToViewModel(m_viewModel.weak_from_this(), [filing = std::move(landing.filing)](DuruVuvezoViewModel& self) {
            self.m_sync->syncFilingToServer(filing);
        });
    }
    const std::string& folder = landing.folder;
    const IMAPFetchResult& window = landing.window;
    // A mark stored while the window landed (another sync of the folder) is the one carried over.
    std::optional<MailFolderSyncMark> known = landing.known;
    for (const MailFolderSyncMark& mark : m_syncMarks) {
        if (mark.accountID == accountID && MailFolderSyncMark::sameFolder(mark.folder, folder)) {
            known = mark;
            break;
        }
    }
    // The mark moves only now, after the window's messages: both are saved in one batch, the
    // messages first, so a crash never leaves a mark above mail that is not stored.
    MailFolderSyncMark mark { accountID, folder, window.uidValidity, window.highestUID, landing.lowestFetched, false };
    if (known && !landing.recreated) {
        mark.highestUID = std::max(mark.highestUID, known->highestUID);
        if (!mark.uidValidity)
            mark.uidValidity = known->uidValidity;
        if (known->lowestUID != 0 && (mark.lowestUID == 0 || known->lowestUID < mark.lowestUID))
            mark.lowestUID = known->lowestUID;
        mark.refetchMissing = known->refetchMissing;
        mark.refetchMessageIDs = known->refetchMessageIDs;
        mark.highestModSeq = known->highestModSeq;
        mark.firstKnownUID = known->firstKnownUID;
        mark.serverFlags = known->serverFlags;
        mark.takeServerFlags = known->takeServerFlags;
        // The first UIDVALIDITY noted for a folder with stored mail: those messages may be of an
        // older generation (a server rebuilt since), which nothing here can tell.
        if (!known->uidValidity && window.uidValidity && known->highestUID > 0)
            mark.firstKnownUID = known->highestUID + 1;
    }
    std::erase_if(m_syncMarks, [&](const MailFolderSyncMark& m) {
        return m.accountID == accountID && MailFolderSyncMark::sameFolder(m.folder, folder);
    });
    m_syncMarks.push_back(std::move(mark));
    m_viewModel.m_saving->markDirty(PersistedCollection::syncMarks);
    return landing.stored;
}

void DuruVuvezoViewModelSync::adoptServerCopiesOfStoredMail(
    const reruvaz::Uuid& accountID, const std::string& folder, std::span<const std::shared_ptr<MailMessage>> fetched)
{
    const DuruVuvezoViewModelMessages::IngestIndex& index = m_viewModel.m_messageList->ingestIndex();
    std::unordered_map<std::string, std::uint32_t> copies; // Message-ID -> UID, 0: more than one
    MailMailboxKind mailbox = MailMailboxKind::inbox;
    for (const std::shared_ptr<MailMessage>& record : fetched) {
        const MailMessage& message = *record;
        if (message.uid != 0 && !message.messageIDHeader.empty() && index.holdsMessageID(message.messageIDHeader)) {
            mailbox = message.mailbox;
            const auto [at, added] = copies.emplace(message.messageIDHeader, message.uid);
            if (!added)
                at->second = 0;
        }
    }
    // Only a window with mail stored already is read against the list.
    if (copies.empty())
        return;
    // Sent from here and stored without a place; or shown in this folder's mailbox while its place
    // names another folder, or none (a move whose new place never landed here).
    const auto placedElsewhere = [&](const MailMessage& message) {
        if (message.mailbox != mailbox)
            return false;
        if (mailbox == MailMailboxKind::sent && message.uid == 0 && !message.remoteFolderName)
            return true;
        return message.remoteFolderName && !MailFolderSyncMark::sameFolder(*message.remoteFolderName, folder);
    };
    std::vector<SharedMailMessage> here;
    std::unordered_map<std::string, int> stored;
    for (const SharedMailMessage& message : *m_viewModel.messages) {
        if (message->accountID == accountID && copies.contains(message->messageIDHeader) && placedElsewhere(*message)) {
            here.push_back(message);
            ++stored[message->messageIDHeader];
        }
    }
    std::unordered_set<reruvaz::Uuid> ids;
    for (const SharedMailMessage& message : here) {
        if (copies.at(message->messageIDHeader) != 0 && stored.at(message->messageIDHeader) == 1)
            ids.insert(message->id);
    }
    if (ids.empty())
        return;
    m_viewModel.m_messageList->editMessages(
        ids,
        [&](MailMessage& message) {
            message.uid = copies.at(message.messageIDHeader);
            message.remoteFolderName = folder;
        },
        false, here);
}

std::int64_t DuruVuvezoViewModelSync::ingestSyncedMessages(
    std::vector<MailMessage> incoming, const reruvaz::Uuid& accountID)
{
    std::vector<std::shared_ptr<MailMessage>> records;
    records.reserve(incoming.size());
    for (MailMessage& message : incoming)
        records.push_back(std::make_shared<MailMessage>(std::move(message)));
    return ingestSyncedMessages(records, accountID);
}

std::int64_t DuruVuvezoViewModelSync::ingestSyncedMessages(
    std::vector<std::shared_ptr<MailMessage>>& incoming, const reruvaz::Uuid& accountID)
{
    FilingWriteBack filing;
    const std::int64_t stored = fileSyncedMessages(incoming, accountID, filing);
    // What a rule, a block or a mute did goes to the server like the user's own change, next turn.
    if (!filing.empty()) {
        postToViewModel(m_viewModel.weak_from_this(),
            [filing = std::move(filing)](DuruVuvezoViewModel& self) { self.m_sync->syncFilingToServer(filing); });
    }
    return stored;
}

std::int64_t DuruVuvezoViewModelSync::fileSyncedMessages(std::span<std::shared_ptr<MailMessage>> incoming,
    const reruvaz::Uuid& accountID, FilingWriteBack& filing, bool foldOnLanes)
{
    // The duplicate sets are made on a worker as the sync starts and kept up to date with what
    // this ingest adds; they are made here only when the messages changed otherwise meanwhile.
    DuruVuvezoViewModelMessages::IngestIndex& index = m_viewModel.m_messageList->ingestIndex();
    const std::unordered_set<std::string> blocked(
        m_viewModel.blockedSenders->begin(), m_viewModel.blockedSenders->end());
    const std::unordered_set<std::string> muted(m_viewModel.mutedThreadIDs->begin(), m_viewModel.mutedThreadIDs->end());
    const std::uint64_t listBefore = m_viewModel.m_messagesRevision;
    std::vector<SharedMailMessage> filed;
    for (std::shared_ptr<MailMessage>& record : incoming) {
        MailMessage& message = *record;
        if (index.holdsPlaceOf(accountID, message))
            continue;
        if (!message.messageIDHeader.empty() && index.holdsMessageID(message.messageIDHeader))
            continue;
        index.add(accountID, message);
        const FilingWriteBack::Found found { message.isRead, message.isStarred, message.mailbox };
        message = SmartTriageEngine::applyRules(*m_viewModel.rules, std::move(message), blocked, muted);
        filed.push_back(std::move(record));
        filing.note(found, filed.back());
    }
    if (!filed.empty()) {
        const std::uint64_t revision = m_viewModel.m_dataRevision;
        std::vector<SharedMailMessage> arriving = filed;
        std::stable_sort(arriving.begin(), arriving.end(), isNewerMessage);
        const bool ordered = m_viewModel.m_messageList->insertArrivingMail(
            filed, arriving, !m_viewModel.m_threadCaches->isListSortPending());
        if (!ordered)
            m_viewModel.m_threadCaches->noteListSortPending();
        // Mail that lands outside the inbox and the list shown (a sent folder's, say) leaves
        // their conversations as they were: only the counts take it in. Mail that lands in them
        // joins its conversation or starts one, and its search texts are folded here.
        if (m_viewModel.m_dataRevision == revision + 1) {
            std::vector<std::pair<SharedMailMessage, SharedMailMessage>> added;
            added.reserve(filed.size());
            for (const SharedMailMessage& message : filed)
                added.emplace_back(nullptr, message);
            m_viewModel.m_threadCaches->patchDerivedCaches(revision, added, true, true, false);
            m_viewModel.m_threadCaches->keepSearchTextsComplete(revision, added, foldOnLanes);
        }
        if (!ordered)
            m_viewModel.m_threadCaches->startThreadRegroup();
    }
    // This ingest's own change is in the sets already; another made meanwhile is not.
    index.revision
        = m_viewModel.m_messagesRevision == listBefore + (filed.empty() ? 0 : 1) ? m_viewModel.m_messagesRevision : 0;
    // As they stand in the list: nothing changed them since they landed.
    std::vector<SharedMailMessage> newInbox;
    for (const SharedMailMessage& message : filed) {
        if (message->mailbox == MailMailboxKind::inbox)
            newInbox.push_back(message);
    }
    m_viewModel.applyReceivePlugins(std::move(newInbox));
    return static_cast<std::int64_t>(filed.size());
}

} // namespace zevezazi
