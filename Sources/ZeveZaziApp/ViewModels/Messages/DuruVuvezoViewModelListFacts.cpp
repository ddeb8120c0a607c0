// The list's bookkeeping that every change of the messages keeps up: the duplicate keys and
// Message-IDs a sync files new mail against, whether the list is newest first, the versions
// followed from a sync's copy, new mail put in by date, and messages taken out.

#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"

#include <algorithm>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"

namespace zevezazi {

namespace {

// Past this many messages removed at once, patching the lists (each conversation they leave
// grouped again, some 30 us each for each list) holds the main thread longer than a turn should
// last; the grouping's worker makes them anew instead.
constexpr std::size_t maxRemovalsPatched = 256;

} // namespace

void DuruVuvezoViewModelMessages::keepListFacts(std::uint64_t revision, const MessagePairs& replaced, bool keysKept)
{
    const std::uint64_t listRevision = m_viewModel.m_messagesRevision;
    if (listRevision != revision + 1)
        return;
    // Replacements that keep every key leave the sets and the order as they were, and are not
    // read: for hundreds of thousands of messages marked read, reading each was tens of ms.
    const auto kept = keysKept ? std::span<const std::pair<SharedMailMessage, SharedMailMessage>>()
                               : std::span<const std::pair<SharedMailMessage, SharedMailMessage>>(replaced);
    // A replaced message keeps its Message-ID; a folder and UID it leaves are never given to
    // other mail while the folder lives (a recreated folder forgets them, see ingestWindow).
    m_folderChanges.noteReplaced(revision, kept);
    if (m_ingestIndex.revision == revision) {
        for (const auto& [before, after] : kept)
            m_ingestIndex.add(after->accountID, *after);
        m_ingestIndex.revision = listRevision;
    }
    if (m_orderedMessagesRevision == revision && std::all_of(kept.begin(), kept.end(), [](const auto& pair) {
            return pair.first->date == pair.second->date;
        }))
        m_orderedMessagesRevision = listRevision;
}

void DuruVuvezoViewModelMessages::followVersionsFromCopy(std::uint64_t listRevision)
{
    // The sync's flags and removals are found from this copy on: the versions the list had before
    // it are needed no more, unless another account's sync holds an older copy.
    if (m_viewModel.m_sync->runningSyncCount() <= 1 && listRevision == m_viewModel.m_messagesRevision)
        m_messageVersions.restart(listRevision);
}

DuruVuvezoViewModelMessages::IngestIndex& DuruVuvezoViewModelMessages::ingestIndex()
{
    if (m_ingestIndex.revision != m_viewModel.m_messagesRevision) {
        m_ingestIndex = IngestIndex::of(*m_viewModel.messages);
        m_ingestIndex.revision = m_viewModel.m_messagesRevision;
    }
    return m_ingestIndex;
}

bool DuruVuvezoViewModelMessages::hasListFactsOf(std::uint64_t listRevision) const
{
    return m_ingestIndex.revision == listRevision && m_orderedMessagesRevision == listRevision;
}

void DuruVuvezoViewModelMessages::releaseIngestIndex()
{
    reruvaz::releaseInBackground(std::exchange(m_ingestIndex, {}));
}

void DuruVuvezoViewModelMessages::adoptListFacts(IngestIndex&& index, bool ordered, std::uint64_t listRevision)
{
    // Made for a list that changed meanwhile: the first landing makes the sets itself.
    if (m_viewModel.m_messagesRevision != listRevision)
        return;
    if (m_ingestIndex.revision != listRevision) {
        index.revision = listRevision;
        reruvaz::releaseInBackground(std::exchange(m_ingestIndex, std::move(index)));
    }
    if (ordered)
        m_orderedMessagesRevision = listRevision;
}

std::vector<std::size_t> DuruVuvezoViewModelMessages::insertNewestFirst(
    std::vector<SharedMailMessage>& list, std::span<const SharedMailMessage> arriving)
{
    std::vector<std::size_t> places;
    places.reserve(arriving.size());
    for (const SharedMailMessage& message : arriving)
        places.push_back(static_cast<std::size_t>(
            std::upper_bound(list.begin(), list.end(), message, isNewerMessage) - list.begin()));
    const std::size_t stored = list.size();
    list.resize(stored + arriving.size());
    std::size_t to = list.size();
    std::size_t from = stored;
    for (std::size_t i = arriving.size(); i-- > 0;) {
        while (from > places[i])
            list[--to] = std::move(list[--from]);
        list[--to] = arriving[i];
    }
    for (std::size_t i = 0; i < places.size(); ++i)
        places[i] += i;
    return places;
}

DuruVuvezoViewModelMessages::MessagePairs DuruVuvezoViewModelMessages::takeOutMessages(
    const std::unordered_set<const MailMessage*>& removed, std::vector<std::size_t> places)
{
    const std::uint64_t revision = m_viewModel.m_dataRevision;
    const std::uint64_t listRevision = m_viewModel.m_messagesRevision;
    MessagePairs gone;
    gone.reserve(removed.size());
    std::sort(places.begin(), places.end());
    const std::vector<SharedMailMessage>& stored = *m_viewModel.messages;
    const bool placed = !places.empty() && places.size() == removed.size()
        && std::adjacent_find(places.begin(), places.end()) == places.end() && places.back() < stored.size()
        && std::all_of(
            places.begin(), places.end(), [&](std::size_t place) { return removed.contains(stored[place].get()); });
    if (!placed) {
        std::vector<const MailMessage*> held(removed.begin(), removed.end());
        std::sort(held.begin(), held.end());
        places = placesOfHeld(held);
    }
    if (places.empty())
        return gone;
    m_recordingMessageEdits = true;
    m_recordedEditsFrom = m_messageEdits.size();
    m_viewModel.messages.modify([&](std::vector<SharedMailMessage>& list) {
        // Closed up in one pass; each take-out is kept for the writer at its place in the list
        // with the ones before it gone, so that the writer closes up its own list in one pass too.
        std::size_t to = places.front();
        for (std::size_t from = to, k = 0; from < list.size(); ++from) {
            if (k < places.size() && places[k] == from) {
                m_messageEdits.push_back({ to, list[from], false, true });
                gone.emplace_back(std::move(list[from]), nullptr);
                ++k;
                continue;
            }
            list[to++] = std::move(list[from]);
        }
        list.resize(to);
    });
    m_recordingMessageEdits = false;
    if (m_viewModel.m_messagesRevision != listRevision + 1)
        return gone;
    m_folderChanges.noteReplaced(listRevision, gone);
    // The duplicate sets still name the removed mail, whose copies elsewhere must now come in:
    // made again as the next sync starts. The order stands.
    if (m_orderedMessagesRevision == listRevision)
        m_orderedMessagesRevision = m_viewModel.m_messagesRevision;
    if (m_viewModel.m_dataRevision != revision + 1)
        return gone;
    // Nothing is left without its search texts.
    m_viewModel.m_threadCaches->keepSearchTextsCompleteOverRemoval(revision);
    if (gone.size() <= maxRemovalsPatched) {
        m_viewModel.m_threadCaches->patchDerivedCaches(revision, gone, true, true, false);
        return gone;
    }
    // Patching the lists with thousands of conversations holds the main thread as long as
    // grouping the whole list on a worker: in a large mailbox they stay as they were, and are
    // not patched, until the grouping's worker has made them anew from the list as it now
    // stands, with what is edited meanwhile. A small one is grouped again when next read.
    if (m_viewModel.messages->size() > m_viewModel.m_listMadeAtOnceUpTo)
        m_viewModel.m_threadCaches->awaitRegroupPastEdit(revision);
    return gone;
}

} // namespace zevezazi
