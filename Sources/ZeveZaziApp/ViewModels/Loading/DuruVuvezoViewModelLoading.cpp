// The view model's loading: the background reading of the messages file and its landings.

#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <system_error>
#include <utility>

#include "ReruVaz/Basics/SharedList.h"
#include "ReruVaz/Concurrency/BackgroundPriority.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Files/DuruVuvezoViewModelFiles.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Samples/MailStarterSamples.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

void DuruVuvezoViewModelLoading::postLanding(const std::weak_ptr<DuruVuvezoViewModel>& weak)
{
    try {
        reruvaz::MainActor::post([weak] {
            if (const auto self = weak.lock())
                self->m_loading->landLoadedMessages();
        });
    } catch (const std::logic_error&) {
        // The main loop is gone: finishMessageLoadNow() lands it, or no one wants it.
    }
}

// What the reader has handed over and the main thread not yet taken. One landing is posted at a
// time: while the main thread is busy, batches gather and land together.
struct DuruVuvezoViewModelLoading::MessageLoad {
    std::mutex mutex;
    // Read and not landed yet, a batch each. A deque, so that the reader's next batch moves none
    // of those a preparation reads outside the lock.
    std::deque<std::vector<SharedMailMessage>> batches;
    std::optional<MailMessagesLoad> result; // once the whole file is read, or the reading stopped
    bool landingPosted = false;
    std::stop_source stop; // a quit that need not wait for the rest

    // The main thread's alone. Grouping a large mailbox takes seconds: while the list holds the
    // loaded messages alone, each landing's summary and visible list are made on a worker from
    // the messages as they will stand, and the main thread only swaps them in.
    bool prepares = true;
    bool preparing = false;
    std::uint64_t listRevision = 0; // of the message list after the last landing

    // The preparing worker's alone (one at a time): every message landed or landing, in order.
    std::vector<SharedMailMessage> prepared;

    // The demo inbox a first start may show, made on a thread of its own while the window is
    // built: parsing its messages on the main thread held the window's first frame some 5 ms.
    std::future<MailStarterInbox> starterInbox;
};

// A landing made ready on a worker, for the state it was asked in.
struct DuruVuvezoViewModelLoading::PreparedLanding {
    DuruVuvezoViewModelThreads::ThreadSourceInputs inputs;
    std::optional<reruvaz::Uuid> scope;
    std::size_t scheduledCount = 0;
    std::size_t draftCount = 0;
    reruvaz::TimePoint now {};
    std::uint64_t viewRevision = 0;

    std::size_t batchEnd = 0;
    // Null pointers, as many as the list holds once this landing is in: the list is moved into
    // them instead of growing on the main thread, whose fresh gigabyte-scale pages would each
    // be a fault there (a tenth of a second and more at a million messages).
    std::vector<SharedMailMessage> room;
    std::unique_ptr<DuruVuvezoViewModelThreads::Summary> summary;
    std::shared_ptr<VisibleThreadList::Source> source;
    MessageThreadPlaces sourcePlaces;
};

DuruVuvezoViewModelLoading::DuruVuvezoViewModelLoading(DuruVuvezoViewModel& owner, bool inBackground, bool holdLanding,
    std::function<void(const std::stop_token&)> afterBatchRead)
    : m_viewModel(owner)
    , m_loadMessagesInBackground(inBackground)
    , m_loadedMessagesHeld(holdLanding)
    , m_afterBatchRead(std::move(afterBatchRead))
{
}

DuruVuvezoViewModelLoading::~DuruVuvezoViewModelLoading() = default;

void DuruVuvezoViewModelLoading::joinReader()
{
    if (m_messageLoader.joinable())
        m_messageLoader.join();
}

void DuruVuvezoViewModelLoading::startMessageLoad()
{
    m_messageLoad = std::make_shared<MessageLoad>();
    m_messageLoad->listRevision = m_viewModel.m_messagesRevision;
    if (m_viewModel.accounts->empty() && !m_viewModel.settings->dismissedSampleInbox) {
        try {
            m_messageLoad->starterInbox = std::async(std::launch::async, [now = m_viewModel.m_clock->now()] {
                return starter::makeStarterSampleInbox(now, reruvaz::randomUuidSource());
            });
        } catch (const std::system_error&) {
            // No thread to be had: made on the main thread if it is shown.
        }
    }
    m_viewModel.messagesLoading.set(std::size_t { 0 });
    const auto handOver
        = [weak = m_viewModel.weak_from_this(), load = m_messageLoad](const std::function<void()>& fill) {
              bool post = false;
              {
                  std::lock_guard lock(load->mutex);
                  fill();
                  post = !std::exchange(load->landingPosted, true);
              }
              if (post)
                  postLanding(weak);
          };
    // The stored marks are settled against the messages as they are read.
    std::vector<MailFolderSyncMark> marks = m_viewModel.m_sync->storedMarks();
    m_messageLoader = std::thread([store = m_viewModel.m_store, load = m_messageLoad, marks, handOver,
                                      afterBatchRead = m_afterBatchRead]() mutable {
        reruvaz::backgroundPriority::applyToThisThread();
        std::vector<SharedMailMessage> all;
        MailMessagesLoad result = store->loadMessages(
            std::move(marks),
            [&](std::vector<MailMessage>&& batch) {
                // Shared here, so the main thread only appends pointers.
                std::vector<SharedMailMessage> shared;
                shared.reserve(batch.size());
                for (MailMessage& message : batch)
                    shared.push_back(std::make_shared<const MailMessage>(std::move(message)));
                all.insert(all.end(), shared.begin(), shared.end());
                handOver([&] { load->batches.push_back(std::move(shared)); });
                if (afterBatchRead)
                    afterBatchRead(load->stop.get_token());
            },
            load->stop.get_token());
        if (!result.stopped) {
            // Taken by the store as what it holds, before the main thread can save: the first
            // save after the reading appends only what changed to the journal.
            store->adoptLoadedMessages(all);
            // And the journal given room for the first saves, so that they flush only what they
            // append.
            store->prepareJournal();
        }
        all = {};
        handOver([&] { load->result = std::move(result); });
    });
}

void DuruVuvezoViewModelLoading::landLoadedMessages(bool landedBefore, LoadEnd end)
{
    const std::shared_ptr<MessageLoad> load = m_messageLoad;
    // A preparation under way lands, then looks again.
    if (!load || load->preparing)
        return;
    std::size_t readBatches = 0;
    {
        std::lock_guard lock(load->mutex);
        // A held landing waits for its release, the batches read meanwhile where they are. A
        // reading that found no messages ends at once: the demo inbox of a first start is made
        // before the window's first frame, as it was before the reading went to a thread.
        if (m_loadedMessagesHeld && !load->batches.empty())
            return;
        load->landingPosted = false;
        readBatches = load->batches.size();
    }
    // Anything else in the list (a sent copy) or edited meanwhile: the preparing worker's copy
    // of the list no longer matches, so the landings append as they are and the derived state is
    // made again when read.
    if (m_viewModel.m_messagesRevision != load->listRevision)
        load->prepares = false;
    if (readBatches > 0 && load->prepares && !m_quittingDuringLoad) {
        prepareLanding(load);
        return;
    }
    MessageBatches arrived;
    std::optional<MailMessagesLoad> result;
    bool postEnd = false;
    {
        std::lock_guard lock(load->mutex);
        arrived.assign(std::make_move_iterator(load->batches.begin()), std::make_move_iterator(load->batches.end()));
        load->batches.clear();
        // The load's end after the last messages landed comes in a turn of its own: its work (the
        // marks, the notices, the contact harvest, the first conversation chosen, the saves) held
        // the main thread beside the landing's, in the same turn. The result stays where a quit
        // meanwhile finds it.
        const bool landing = landedBefore
            || std::any_of(arrived.begin(), arrived.end(), [](const auto& batch) { return !batch.empty(); });
        if (load->result && landing && end == LoadEnd::apart && !m_quittingDuringLoad)
            postEnd = !std::exchange(load->landingPosted, true);
        else
            result = std::exchange(load->result, std::nullopt);
    }
    appendLoadedMessages(std::move(arrived));
    if (result)
        finishMessageLoad(std::move(*result));
    else if (postEnd)
        postLanding(m_viewModel.weak_from_this());
}

void DuruVuvezoViewModelLoading::releaseLoadedMessages()
{
    if (!std::exchange(m_loadedMessagesHeld, false))
        return;
    // A mailbox read before the window's first frame ends with it, as the frame shows it.
    landLoadedMessages(false, LoadEnd::inThisTurn);
    // The list was made in a turn before the frame, so the conversation opens at once: its reader
    // is made in the next turn, before what the frame's release posts after this.
    if (std::exchange(m_firstThreadSelectionHeld, false) && !m_viewModel.selectedThreadID->has_value())
        m_viewModel.m_threadCaches->selectFirstVisibleThread();
}

void DuruVuvezoViewModelLoading::landEmptyMessageLoadIfDone()
{
    const std::shared_ptr<MessageLoad> load = m_messageLoad;
    if (!load || load->preparing)
        return;
    {
        std::lock_guard lock(load->mutex);
        if (!load->result || !load->batches.empty())
            return;
    }
    // Never waits on the main thread: a demo inbox still being made lands as posted.
    if (load->starterInbox.valid() && load->starterInbox.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    landLoadedMessages();
}

void DuruVuvezoViewModelLoading::prepareLanding(const std::shared_ptr<MessageLoad>& load)
{
    load->preparing = true;
    auto landing = std::make_shared<PreparedLanding>();
    landing->inputs = m_viewModel.m_threadCaches->threadSourceInputs();
    landing->scope = *m_viewModel.selectedAccountID;
    landing->scheduledCount = m_viewModel.scheduledDrafts->size();
    landing->draftCount = m_viewModel.drafts->size();
    landing->now = m_viewModel.m_clock->now();
    landing->viewRevision = m_viewModel.m_viewRevision;
    reruvaz::WorkerPool::shared().post([weak = m_viewModel.weak_from_this(), load, landing,
                                           room = m_viewModel.m_threadCaches->groupingRoom()] {
        // The batches stay where they are until the main thread takes them, so that quitting
        // meanwhile loses none: this only reads them.
        std::vector<const std::vector<SharedMailMessage>*> read;
        {
            std::lock_guard lock(load->mutex);
            landing->batchEnd = load->batches.size();
            for (const auto& batch : load->batches)
                read.push_back(&batch);
        }
        for (const std::vector<SharedMailMessage>* batch : read)
            load->prepared.insert(load->prepared.end(), batch->begin(), batch->end());
        // With room behind for the mail later syncs land, which would otherwise move the list
        // of a million into fresh pages on the main thread at the first of them.
        landing->room.reserve(reruvaz::withRoomToGrow(load->prepared.size()));
        landing->room.resize(load->prepared.size());
        landing->summary = DuruVuvezoViewModelThreads::makeSummary(load->prepared, landing->now, landing->scope,
            landing->inputs.vipEmails, landing->inputs.mutedThreadIDs,
            static_cast<std::int64_t>(landing->scheduledCount), static_cast<std::int64_t>(landing->draftCount), room);
        landing->source = DuruVuvezoViewModelThreads::makeThreadSource(
            landing->inputs, *landing->summary, load->prepared, landing->now, room, &landing->sourcePlaces);
        try {
            reruvaz::MainActor::post([weak, load, landing] {
                if (const auto self = weak.lock())
                    self->m_loading->landPreparedMessages(load, *landing);
            });
        } catch (const std::logic_error&) {
            // The main loop is gone: finishMessageLoadNow() lands the batches as they are.
        }
    });
}

void DuruVuvezoViewModelLoading::landPreparedMessages(
    const std::shared_ptr<MessageLoad>& load, PreparedLanding& landing)
{
    if (load != m_messageLoad)
        return; // landed whole at quitting
    load->preparing = false;
    MessageBatches arrived;
    {
        std::lock_guard lock(load->mutex);
        for (std::size_t i = 0; i < landing.batchEnd; ++i) {
            arrived.push_back(std::move(load->batches.front()));
            load->batches.pop_front();
        }
    }
    if (m_viewModel.m_messagesRevision != load->listRevision)
        load->prepares = false;
    // A timer's pass or a setting changed meanwhile moves the revisions without touching what
    // the landing was made of: its inputs decide.
    const bool summaryKept = load->prepares && landing.scope == *m_viewModel.selectedAccountID
        && landing.inputs.vipEmails == *m_viewModel.vipEmails
        && landing.inputs.mutedThreadIDs == *m_viewModel.mutedThreadIDs
        && landing.scheduledCount == m_viewModel.scheduledDrafts->size()
        && landing.draftCount == m_viewModel.drafts->size();
    if (summaryKept && !arrived.empty()) {
        // In place before the change is announced (which moves the data revision by one), so that
        // whoever reads the list or the counts on it finds them; the ones they replace are let go
        // of on a worker.
        m_viewModel.m_threadCaches->adoptSummary(std::move(landing.summary), m_viewModel.m_dataRevision + 1);
        if (landing.viewRevision == m_viewModel.m_viewRevision) {
            m_viewModel.m_threadCaches->adoptThreadSource(std::move(landing.source), std::move(landing.sourcePlaces),
                landing.now, m_viewModel.m_dataRevision + 1);
        }
    }
    // What was not swapped in goes like what was replaced.
    reruvaz::releaseInBackground(std::move(landing.summary));
    reruvaz::releaseInBackground(std::move(landing.source));
    reruvaz::releaseInBackground(std::move(landing.sourcePlaces));
    const bool matched = load->prepares;
    const bool landed = !arrived.empty();
    appendLoadedMessages(std::move(arrived), matched ? std::move(landing.room) : std::vector<SharedMailMessage> {});
    if (matched)
        load->listRevision = m_viewModel.m_messagesRevision;
    landLoadedMessages(landed);
}

void DuruVuvezoViewModelLoading::appendLoadedMessages(MessageBatches&& arrived, std::vector<SharedMailMessage>&& room)
{
    std::size_t count = 0;
    for (const auto& batch : arrived)
        count += batch.size();
    if (count == 0)
        return;
    m_loadedMessageCount += count;
    // Appended behind anything added meanwhile (a sent copy), so that no edit is overwritten.
    const bool landing = std::exchange(m_landingLoadedMessages, true);
    const bool scanCurrent = m_viewModel.m_threadCaches->isSearchFoldScanAt(m_viewModel.m_dataRevision);
    const std::uint64_t revision = m_viewModel.m_dataRevision;
    m_viewModel.messages.modify([&](std::vector<SharedMailMessage>& list) {
        // Behind the list when they fit in the room it has there (the room made for the last
        // landing leaves some): moving a million messages into the new room took most of the
        // main thread's turn of a landing.
        if (list.capacity() - list.size() >= count) {
            for (auto& batch : arrived)
                list.insert(list.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        } else if (room.size() == list.size() + count) {
            auto next = std::move(list.begin(), list.end(), room.begin());
            for (auto& batch : arrived)
                next = std::move(batch.begin(), batch.end(), next);
            list.swap(room);
        } else {
            list.reserve(list.size() + count);
            for (auto& batch : arrived)
                list.insert(list.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        }
    });
    // The emptied lists go like everything else let go of in a landing.
    reruvaz::releaseInBackground(std::move(room));
    reruvaz::releaseInBackground(std::move(arrived));
    // The messages before stay in their places: a look for messages without search texts under
    // way goes on where it stands instead of starting again at each landing. (A look that is
    // over stays at its revision: its lanes' end tells from it that nothing came since.)
    if (scanCurrent && m_viewModel.m_dataRevision == revision + 1)
        m_viewModel.m_threadCaches->carrySearchFoldScanTo(m_viewModel.m_dataRevision);
    m_landingLoadedMessages = landing;
    m_viewModel.messagesLoading.set(m_loadedMessageCount);
}

void DuruVuvezoViewModelLoading::finishMessageLoad(MailMessagesLoad&& result)
{
    if (m_messageLoader.joinable())
        m_messageLoader.join();
    // The preparing worker's copy of every message is the list itself when nothing else came
    // into it: the contact harvest takes it instead of a copy made on the main thread (a
    // million messages' references counted one scattered record at a time). While a preparation
    // still runs (quitting), it goes with the load.
    std::optional<std::vector<SharedMailMessage>> loaded;
    const std::uint64_t loadedRevision = m_viewModel.m_messagesRevision;
    if (!m_messageLoad->preparing) {
        std::vector<SharedMailMessage> prepared = std::exchange(m_messageLoad->prepared, {});
        if (m_messageLoad->prepares && m_messageLoad->listRevision == m_viewModel.m_messagesRevision
            && prepared.size() == m_viewModel.messages->size())
            loaded = std::move(prepared);
        else
            reruvaz::releaseInBackground(std::move(prepared));
    }
    std::future<MailStarterInbox> starterInbox = std::move(m_messageLoad->starterInbox);
    m_messageLoad.reset();
    // No sync ran meanwhile, so the marks in memory are the stored ones the reader settled.
    m_viewModel.m_sync->storedMarks() = std::move(result.syncMarks);
    if (!result.notices.empty())
        reportLoadNotices(result.notices);
    m_viewModel.messagesLoading.set(std::nullopt);
    if (starterInbox.valid())
        addStarterInboxIfEmpty([&starterInbox] { return starterInbox.get(); });
    else
        addStarterInboxIfEmpty();
    m_viewModel.m_sending->tellCutSendsOnceKnown();
    if (loaded && loadedRevision == m_viewModel.m_messagesRevision) {
        auto shared = std::make_shared<const std::vector<SharedMailMessage>>(std::move(*loaded));
        // The writer keeps the list as stored, so that the first save after loading hands it only
        // what changed.
        if (m_viewModel.m_saving->writer() && !m_viewModel.m_saving->isDirty(PersistedCollection::messages)) {
            PersistenceBatch batch;
            batch.storedMessages = shared;
            m_viewModel.m_saving->writer()->submit(std::move(batch));
            m_viewModel.m_messageList->writerHoldsStoredList();
        }
        m_viewModel.m_people->harvestContactsInBackground(std::move(shared));
    } else {
        m_viewModel.m_people->harvestContactsInBackground();
        reruvaz::releaseInBackground(std::move(loaded));
    }
    m_viewModel.m_people->takeStaleness();
    if (!m_viewModel.selectedThreadID->has_value())
        selectFirstThreadAfterTheList();
    // What changed while the messages were read (the reader stored the settled marks itself).
    m_viewModel.persistAll();
    if (m_quittingDuringLoad)
        return;
    // A journal the last run left large (a bulk edit of a large mailbox leaves gigabytes) is
    // folded into the messages file now, on the writer's thread between saves, instead of being
    // read again at every start until some save made its rewrite due.
    if (ViewModelStoreWriter* writer = m_viewModel.m_saving->writer()) {
        PersistenceBatch fold;
        fold.foldsJournal = true;
        writer->submit(std::move(fold));
    }
    // The changes the last run could not send, once the messages they name are in the list (a
    // move confirmed is followed in it).
    m_viewModel.m_sync->redoStoredLocalChanges();
    m_viewModel.m_sync->sendPendingWriteBacks();
    m_viewModel.m_files->startNextImport();
    if (std::exchange(m_syncAfterLoad, false)) {
        // Which also takes the servers' flags a notice of lost changes asked for.
        m_syncForLostChanges = false;
        m_viewModel.syncAllAccounts(false);
    }
    startSyncForLostChanges(SyncTurn::now);
}

void DuruVuvezoViewModelLoading::startSyncForLostChanges(SyncTurn turn)
{
    if (!std::exchange(m_syncForLostChanges, false))
        return;
    if (turn == SyncTurn::now) {
        m_viewModel.m_sync->syncForLostChanges();
        return;
    }
    try {
        reruvaz::MainActor::post([weak = m_viewModel.weak_from_this()] {
            if (const auto self = weak.lock())
                self->m_sync->syncForLostChanges();
        });
    } catch (const std::logic_error&) {
        // No main loop (a command-line run): no sync could land either.
    }
}

void DuruVuvezoViewModelLoading::selectFirstThreadAfterTheList()
{
    // The newest conversation opens in a turn of its own, after the one that makes the list of
    // the last landing again and draws it: its reader, made in that same turn, held the main
    // thread about twice as long. A frame's delay, not a millisecond's: Qt's loop gives due
    // timers their turn only between passes over the posted events, and one due in a
    // millisecond came in the pass that made the sidebar and the list again, so the reader was
    // made in the next beside the window's repaint (150 ms at a hundred thousand messages on a
    // busy machine). Where the shell tells when the list is shown, the frame is counted from
    // there. A choice made meanwhile stands.
    const auto select = [weak = m_viewModel.weak_from_this()] {
        if (const auto self = weak.lock(); self && !self->selectedThreadID->has_value())
            self->m_threadCaches->selectFirstVisibleThread();
    };
    // Nor before the window's first frame: an empty or small mailbox is read before the window
    // has shown, and the reader opening the first conversation (some 10 ms) came before the
    // frame whenever that turn beat the window's exposure.
    if (m_loadedMessagesHeld && !m_quittingDuringLoad) {
        m_firstThreadSelectionHeld = true;
        return;
    }
    if (m_quittingDuringLoad) {
        select();
        return;
    }
    const auto selectAfterAFrame = [select] {
        try {
            reruvaz::MainActor::postAfter(firstSelectionDelay, select);
        } catch (const std::logic_error&) {
            select(); // no main loop (a command-line run)
        }
    };
    if (m_viewModel.afterThreadListShown)
        m_viewModel.afterThreadListShown(selectAfterAFrame);
    else
        selectAfterAFrame();
}

bool DuruVuvezoViewModelLoading::mayStopReading() const
{
    // Any of these is saved with the whole list or not at all: a list saved from a part of the
    // file would lose the rest. Read marks, labels and bulk edits still under way land at the quit as an edit.
    using C = PersistedCollection;
    return !m_viewModel.m_saving->isDirty(C::messages) && !m_viewModel.m_saving->isDirty(C::syncMarks)
        && !m_viewModel.isMarkingRead() && !m_viewModel.isLabellingInBulk() && !m_viewModel.isEditingInBulk();
}

void DuruVuvezoViewModelLoading::finishMessageLoadNow()
{
    const std::shared_ptr<MessageLoad> load = m_messageLoad;
    if (!load)
        return;
    m_quittingDuringLoad = true;
    // The rest of a large file takes tens of seconds to read, longer than a desktop that logs out
    // waits for a program: it stays unread on disk, for the next start.
    if (mayStopReading())
        load->stop.request_stop();
    if (m_messageLoader.joinable())
        m_messageLoader.join();
    // A preparation may still be reading the batches: they are copied, not moved.
    MessageBatches arrived;
    std::optional<MailMessagesLoad> result;
    {
        std::lock_guard lock(load->mutex);
        if (!load->result || !load->result->stopped)
            arrived.assign(load->batches.begin(), load->batches.end());
        result = std::exchange(load->result, std::nullopt);
    }
    if (result && result->stopped) {
        // Nothing lands: the list of a part of the mail is not saved, and nothing more reads it.
        // A harvest from it would store the counts of a part; the next start harvests anew.
        m_readingStopped = true;
        m_messageLoad.reset();
        m_viewModel.m_people->takeStaleness();
        m_viewModel.messagesLoading.set(std::nullopt);
        return;
    }
    appendLoadedMessages(std::move(arrived));
    if (result)
        finishMessageLoad(std::move(*result));
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::releaseLoadedMessages() { m_loading->releaseLoadedMessages(); }
void DuruVuvezoViewModel::landEmptyMessageLoadIfDone() { m_loading->landEmptyMessageLoadIfDone(); }

} // namespace zevezazi
