// The view model's edits of its list of messages, each one change recorded for the writer and the
// version log, and the change of the list the writer takes with each save.

#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <utility>

#include "ReruVaz/Basics/SharedList.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/HashBitFilter.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/SlicedListCopy.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"

namespace zevezazi {

DuruVuvezoViewModelMessages::DuruVuvezoViewModelMessages(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

std::unordered_set<reruvaz::Uuid> DuruVuvezoViewModelMessages::messageIDs(const MailThread& thread)
{
    std::unordered_set<reruvaz::Uuid> ids;
    for (const SharedMailMessage& message : thread.messages)
        ids.insert(message->id);
    return ids;
}

// ---- edits ----

DuruVuvezoViewModelMessages::MessagePairs DuruVuvezoViewModelMessages::editMessages(
    const std::unordered_set<reruvaz::Uuid>& ids, const std::function<void(MailMessage&)>& edit, bool touchesAddresses,
    std::span<const SharedMailMessage> seen)
{
    const std::uint64_t revision = m_viewModel.m_dataRevision;
    const std::uint64_t listRevision = m_viewModel.m_messagesRevision;
    const bool suppress = m_viewModel.m_people->suppressContactStaleness(!touchesAddresses);
    const auto replaced = replaceMessages(ids, seen, edit);
    m_viewModel.m_people->suppressContactStaleness(suppress);
    keepListFacts(listRevision, replaced);
    // An observer of the change may have read the derived state afresh, or changed more.
    if (m_viewModel.m_dataRevision == revision + 1)
        m_viewModel.m_threadCaches->patchDerivedCaches(revision, replaced, true, true, false);
    m_viewModel.m_threadCaches->keepSearchTextsComplete(revision, replaced);
    return replaced;
}

DuruVuvezoViewModelMessages::MessagePairs DuruVuvezoViewModelMessages::editMessageFlags(
    const std::unordered_set<reruvaz::Uuid>& ids, std::optional<bool> isRead, std::optional<bool> isStarred,
    std::span<const SharedMailMessage> seen)
{
    return editReadOrStarred(ids, seen, isRead.has_value(), isStarred.has_value(), [&](MailMessage& message) {
        if (isRead)
            message.isRead = *isRead;
        if (isStarred)
            message.isStarred = *isStarred;
    });
}

DuruVuvezoViewModelMessages::MessagePairs DuruVuvezoViewModelMessages::editReadOrStarred(
    const std::unordered_set<reruvaz::Uuid>& ids, std::span<const SharedMailMessage> seen, bool readChanges,
    bool starChanges, const std::function<void(MailMessage&)>& edit, std::optional<std::uint64_t> seenAt)
{
    const std::uint64_t revision = m_viewModel.m_dataRevision;
    const std::uint64_t listRevision = m_viewModel.m_messagesRevision;
    const bool suppress = m_viewModel.m_people->suppressContactStaleness(true);
    const auto replaced = replaceMessages(ids, seen, edit, seenAt);
    m_viewModel.m_people->suppressContactStaleness(suppress);
    keepListFacts(listRevision, replaced);
    if (m_viewModel.m_dataRevision == revision + 1)
        m_viewModel.m_threadCaches->patchDerivedCaches(revision, replaced, starChanges, readChanges, true);
    m_viewModel.m_threadCaches->keepSearchTextsComplete(revision, replaced);
    return replaced;
}

DuruVuvezoViewModelMessages::MessagePairs DuruVuvezoViewModelMessages::replaceMessages(
    const std::unordered_set<reruvaz::Uuid>& ids, std::span<const SharedMailMessage> seen,
    const std::function<void(MailMessage&)>& edit, std::optional<std::uint64_t> seenAt)
{
    const std::vector<SharedMailMessage>& list = *m_viewModel.messages;
    MessageReplacements made;
    for (const std::size_t place : placesOfIDs(ids, seen, seenAt)) {
        MailMessage copy = *list[place];
        edit(copy);
        made.add(place, list[place], std::make_shared<const MailMessage>(std::move(copy)));
    }
    return putReplacements(made);
}

void DuruVuvezoViewModelMessages::MessageReplacements::add(
    std::size_t place, SharedMailMessage before, SharedMailMessage after)
{
    edits.push_back({ place, after });
    listed.push_back(after);
    replaced.emplace_back(std::move(before), std::move(after));
}

void DuruVuvezoViewModelMessages::MessageReplacements::add(std::size_t place, SharedMailMessage before,
    SharedMailMessage after, SharedMailMessage forEdit, SharedMailMessage forList)
{
    edits.push_back({ place, std::move(forEdit) });
    listed.push_back(std::move(forList));
    replaced.emplace_back(std::move(before), std::move(after));
}

void DuruVuvezoViewModelMessages::MessageReplacements::reserve(std::size_t count)
{
    edits.reserve(count);
    listed.reserve(count);
    replaced.reserve(count);
}

std::vector<std::size_t> DuruVuvezoViewModelMessages::placesOfIDs(const std::unordered_set<reruvaz::Uuid>& ids,
    std::span<const SharedMailMessage> seen, std::optional<std::uint64_t> seenAt) const
{
    const std::vector<SharedMailMessage>& list = *m_viewModel.messages;
    const std::uint64_t listRevision = m_viewModel.m_messagesRevision;
    // Found by their address: reading the id of each of a million messages scattered over the
    // heap costs an edit a tenth of a second. A version the caller holds may have been replaced
    // since (a star, a read mark, the sync's own flags), or the caller holds none (mail its own
    // catch-up fetched): the log names the version the list has.
    const auto logged = [&](const reruvaz::Uuid& id) { return m_messageVersions.latest(id, listRevision); };
    std::vector<const MailMessage*> held;
    for (const SharedMailMessage& message : seen) {
        if (ids.contains(message->id) && !logged(message->id))
            held.push_back(message.get());
    }
    if (m_messageVersions.covers(listRevision, listRevision)) {
        for (const reruvaz::Uuid& id : ids) {
            if (const auto latest = logged(id); latest && *latest)
                held.push_back(*latest);
        }
    }
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    std::vector<std::size_t> places = placesOfHeld(held);
    std::unordered_set<reruvaz::Uuid> found;
    for (const std::size_t place : places)
        found.insert(list[place]->id);
    if (found.size() == ids.size())
        return places;
    // The rest are not in the list where the log says it took them out, or names every change
    // since the copy `seen` comes from; otherwise they are looked for by their id.
    const bool sinceSeen = seenAt && m_messageVersions.covers(*seenAt, listRevision);
    std::unordered_set<reruvaz::Uuid> unknown;
    for (const reruvaz::Uuid& id : ids) {
        if (found.contains(id) || sinceSeen)
            continue;
        if (const auto latest = logged(id); !latest || *latest)
            unknown.insert(id);
    }
    if (unknown.empty())
        return places;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (unknown.contains(list[i]->id))
            places.push_back(i);
    }
    return places;
}

std::vector<std::size_t> DuruVuvezoViewModelMessages::placesOfHeld(std::span<const MailMessage* const> held) const
{
    std::vector<std::size_t> places;
    if (held.empty())
        return places;
    HashBitFilter filter;
    for (const MailMessage* address : held)
        filter.add(HashBitFilter::keyOf(address));
    const std::vector<SharedMailMessage>& list = *m_viewModel.messages;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const MailMessage* address = list[i].get();
        if (filter.mayHold(HashBitFilter::keyOf(address)) && std::binary_search(held.begin(), held.end(), address))
            places.push_back(i);
    }
    return places;
}

DuruVuvezoViewModelMessages::MessagePairs DuruVuvezoViewModelMessages::putReplacements(MessageReplacements& made)
{
    m_recordingMessageEdits = true;
    m_recordedEditsFrom = m_messageEdits.size();
    m_viewModel.messages.modify([&](std::vector<SharedMailMessage>& list) {
        // Moved, not copied: each copy counts a reference in a record scattered over the heap,
        // which for hundreds of thousands is a wait for memory of tens of milliseconds.
        for (std::size_t k = 0; k < made.edits.size(); ++k)
            std::swap(list[made.edits[k].index], made.listed[k]);
        if (m_messageEdits.empty())
            m_messageEdits = std::move(made.edits);
        else
            m_messageEdits.insert(m_messageEdits.end(), std::make_move_iterator(made.edits.begin()),
                std::make_move_iterator(made.edits.end()));
    });
    // Taken by the change's first observer; left set only if no change was announced.
    m_recordingMessageEdits = false;
    return std::move(made.replaced);
}

std::size_t DuruVuvezoViewModelMessages::landReplacements(MessageReplacements& made, ListsAfterLanding lists)
{
    const std::uint64_t revision = m_viewModel.m_dataRevision;
    const std::uint64_t listRevision = m_viewModel.m_messagesRevision;
    const bool suppress = m_viewModel.m_people->suppressContactStaleness(true);
    MessagePairs replaced = putReplacements(made);
    m_viewModel.m_people->suppressContactStaleness(suppress);
    keepListFacts(listRevision, replaced, true);
    const std::size_t landed = replaced.size();
    if (m_viewModel.m_dataRevision == revision + 1) {
        switch (lists) {
        case ListsAfterLanding::madeAtNextRead:
            break;
        case ListsAfterLanding::regroupedNow:
            m_viewModel.m_threadCaches->awaitRegroupPastEdit(revision, true);
            break;
        case ListsAfterLanding::regroupedLater:
            m_viewModel.m_threadCaches->awaitRegroupPastEdit(revision, false);
            break;
        }
        // The replacements have their originals' texts; carried over on a worker, as the texts
        // are shared with the workers that fold them. A search meanwhile folds those it reaches.
        try {
            reruvaz::WorkerPool::shared().post([texts = m_viewModel.m_threadCaches->searchTexts(),
                                                   replaced = std::move(replaced)] { texts->carryOver(replaced); });
            return landed;
        } catch (const std::exception&) {
            // The pool is gone (the program ends): the texts are folded again when next searched.
        }
    }
    reruvaz::releaseInBackground(std::move(replaced));
    return landed;
}

void DuruVuvezoViewModelMessages::insertSentMessage(const SharedMailMessage& stored)
{
    // Put in as new mail lands: the writer takes the one record and the lists take the one
    // message in place. Put in as a change of the whole list, at a million messages the next save
    // copied every pointer on this thread and the list was grouped again here, a second or two.
    const std::uint64_t revision = m_viewModel.m_dataRevision;
    const std::uint64_t listBefore = m_viewModel.m_messagesRevision;
    bool stillOrdered = false;
    m_viewModel.messages.modify([&](std::vector<SharedMailMessage>& list) {
        stillOrdered
            = m_orderedMessagesRevision == listBefore && (list.empty() || !(list.front()->date > stored->date));
        list.insert(list.begin(), stored);
        m_recordedEditsFrom = m_messageEdits.size();
        m_messageEdits.push_back({ 0, stored, true });
        m_recordingMessageEdits = true;
    });
    if (m_viewModel.m_messagesRevision == listBefore + 1) {
        if (stillOrdered)
            m_orderedMessagesRevision = m_viewModel.m_messagesRevision;
        m_folderChanges.noteAdded(listBefore, std::span(&stored, 1));
        if (m_ingestIndex.revision == listBefore) {
            m_ingestIndex.add(stored->accountID, *stored);
            m_ingestIndex.revision = m_viewModel.m_messagesRevision;
        }
    }
    if (m_viewModel.m_dataRevision == revision + 1) {
        const MessagePairs added { { nullptr, stored } };
        m_viewModel.m_threadCaches->patchDerivedCaches(revision, added, true, true, false);
        m_viewModel.m_threadCaches->keepSearchTextsComplete(revision, added);
    }
}

bool DuruVuvezoViewModelMessages::insertArrivingMail(
    std::span<const SharedMailMessage> filed, std::span<const SharedMailMessage> arriving, bool mayOrder)
{
    const std::uint64_t listBefore = m_viewModel.m_messagesRevision;
    bool ordered = false;
    m_viewModel.messages.modify([&](std::vector<SharedMailMessage>& list) {
        // The same order as a stable sort of the whole list after appending. A list known to
        // be in order (it is, unless something put it out of order) takes each new message
        // behind the stored ones of its date, found by halving: only the messages after the
        // first of those places move, and none is read. A list out of order takes them at its
        // end, and a worker sorts a copy of it and swaps that in (see landThreadRegroup):
        // sorted here, a million messages held this turn for seconds.
        ordered = mayOrder
            && (m_orderedMessagesRevision == listBefore || std::is_sorted(list.begin(), list.end(), isNewerMessage));
        m_recordedEditsFrom = m_messageEdits.size();
        if (ordered) {
            const std::vector<std::size_t> places = insertNewestFirst(list, arriving);
            for (std::size_t i = 0; i < arriving.size(); ++i)
                m_messageEdits.push_back({ places[i], arriving[i], true });
        } else {
            for (const SharedMailMessage& message : arriving) {
                m_messageEdits.push_back({ list.size(), message, true });
                list.push_back(message);
            }
        }
        // The writer puts them into the list it keeps: handed the whole list instead, the
        // save would count a reference in each of a million messages on this thread.
        m_recordingMessageEdits = true;
    });
    if (m_viewModel.m_messagesRevision == listBefore + 1) {
        if (ordered)
            m_orderedMessagesRevision = m_viewModel.m_messagesRevision;
        m_folderChanges.noteAdded(listBefore, filed);
    }
    return ordered;
}

void DuruVuvezoViewModelMessages::noteSortedList(std::uint64_t listBefore, std::vector<SharedMailMessage>&& writerCopy)
{
    m_orderedMessagesRevision = m_viewModel.m_messagesRevision;
    m_folderChanges.noteAdded(listBefore, {});
    m_messageVersions.note(listBefore, {}); // the same versions, in another order
    if (m_ingestIndex.revision == listBefore)
        m_ingestIndex.revision = m_viewModel.m_messagesRevision;
    m_messagesCopy = std::move(writerCopy);
    m_messagesCopyRevision = m_viewModel.m_messagesRevision;
}

// ---- the change of `messages` for the writer ----

bool DuruVuvezoViewModelMessages::noteListChange(std::uint64_t revision)
{
    const bool recorded = std::exchange(m_recordingMessageEdits, false);
    if (!recorded)
        m_messagesWhole = true;
    else
        m_messageVersions.note(revision, recordedEdits());
    std::erase_if(m_slicedCopies, [](const auto& copy) { return copy.expired(); });
    for (const auto& weak : m_slicedCopies) {
        if (const auto copy = weak.lock())
            copy->follow(revision, recorded ? std::optional(recordedEdits()) : std::nullopt);
    }
    return recorded;
}

std::span<const MessageEdit> DuruVuvezoViewModelMessages::recordedEdits() const
{
    return std::span(m_messageEdits).subspan(std::min(m_recordedEditsFrom, m_messageEdits.size()));
}

void DuruVuvezoViewModelMessages::takeForWriter(PersistenceBatch& batch)
{
    // The writer keeps the list it was handed last: while only records were replaced since,
    // it gets those instead of a copy of every pointer.
    const bool hasWriter = m_viewModel.m_saving->writer() != nullptr;
    if (hasWriter && !m_messagesWhole) {
        batch.messageEdits = std::exchange(m_messageEdits, {});
        return;
    }
    if (m_messagesCopy && m_messagesCopyRevision == m_viewModel.m_messagesRevision)
        batch.messages = std::move(*m_messagesCopy);
    else
        batch.messages = reruvaz::copySharedList(*m_viewModel.messages);
    m_messagesCopy.reset();
    m_messageEdits.clear();
    m_messagesWhole = !hasWriter;
}

void DuruVuvezoViewModelMessages::writerHoldsStoredList()
{
    m_messageEdits.clear();
    m_messagesWhole = false;
}

// ---- copies of the list for a sync ----

void DuruVuvezoViewModelMessages::copyMessagesInSlices(
    std::function<void(std::vector<SharedMailMessage>&&, std::uint64_t)> done)
{
    m_slicedCopies.push_back(SlicedListCopy::start(
        [weak = m_viewModel.weak_from_this()]() -> std::optional<SlicedListCopy::Listed> {
            auto self = weak.lock();
            if (!self)
                return std::nullopt;
            return SlicedListCopy::Listed { &*self->messages, self->m_messagesRevision, self };
        },
        std::move(done)));
}

bool DuruVuvezoViewModelMessages::folderUnchangedSince(
    std::uint64_t listRevision, const reruvaz::Uuid& accountID, std::string_view folder) const
{
    return m_folderChanges.holds(listRevision, m_viewModel.m_messagesRevision, accountID, folder);
}

} // namespace zevezazi
