#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "ReruVaz/Concurrency/BackgroundPriority.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

template <class T> void take(std::optional<T>& into, std::optional<T>& from)
{
    if (from)
        into = std::move(from);
}

} // namespace

bool PersistenceBatch::empty() const
{
    return !accounts && !messages && !messageEdits && !storedMessages && !outbox && !rules && !settings && !labels
        && !templates && !contacts && !vipEmails && !blockedSenders && !mutedThreadIDs && !followUps && !syncMarks
        && !pendingWriteBacks && !foldsJournal;
}

void PersistenceBatch::absorb(PersistenceBatch&& newer)
{
    take(accounts, newer.accounts);
    if (newer.messages || newer.storedMessages) {
        // A whole list replaces what came before it; a change held for writing is still written.
        const bool write = writesMessages();
        messages = std::move(newer.messages);
        storedMessages = std::move(newer.storedMessages);
        messageEdits = std::move(newer.messageEdits);
        if (write && !writesMessages())
            messageEdits.emplace();
    } else if (newer.messageEdits) {
        if (!messageEdits)
            messageEdits.emplace();
        messageEdits->insert(messageEdits->end(), std::make_move_iterator(newer.messageEdits->begin()),
            std::make_move_iterator(newer.messageEdits->end()));
    }
    if (newer.outbox) {
        // The older lists give way; the files they let go of are still to be removed.
        if (outbox)
            newer.outbox->removedOnceSaved.insert(newer.outbox->removedOnceSaved.begin(),
                outbox->removedOnceSaved.begin(), outbox->removedOnceSaved.end());
        outbox = std::move(newer.outbox);
    }
    take(rules, newer.rules);
    take(settings, newer.settings);
    take(labels, newer.labels);
    take(templates, newer.templates);
    take(contacts, newer.contacts);
    take(vipEmails, newer.vipEmails);
    take(blockedSenders, newer.blockedSenders);
    take(mutedThreadIDs, newer.mutedThreadIDs);
    take(followUps, newer.followUps);
    take(syncMarks, newer.syncMarks);
    if (newer.pendingWriteBacks) {
        // What goes before the messages names every change either batch named there: the older
        // one's ended changes, and the newer one's added changes.
        if (pendingWriteBacksBefore) {
            pendingWriteBacksToUnite.push_back(newer.pendingWriteBacks);
        } else {
            pendingWriteBacksBefore = std::move(newer.pendingWriteBacksBefore);
            pendingWriteBacksToUnite = std::move(newer.pendingWriteBacksToUnite);
        }
        pendingWriteBacks = std::move(newer.pendingWriteBacks);
        pendingWriteBacksGeneration = newer.pendingWriteBacksGeneration;
    }
    onlySyncProgress = onlySyncProgress && newer.onlySyncProgress;
    withoutRest = withoutRest || newer.withoutRest;
    foldsJournal = foldsJournal || newer.foldsJournal;
}

PersistenceOutcome ViewModelStoreWriter::write(MailStore& store, PersistenceBatch& batch,
    const std::vector<SharedMailMessage>* messages, const std::vector<std::size_t>* changedPlaces,
    const std::vector<std::size_t>* removedPlaces, const std::function<void(std::uint64_t)>& onWriteBacksSaved)
{
    if (!messages && batch.messages)
        messages = &*batch.messages;
    PersistenceOutcome outcome;
    const auto attempt = [&](PersistedCollection collection, bool present, const auto& save) {
        if (!present)
            return;
        try {
            save();
        } catch (const std::exception& error) {
            if (outcome.failed.empty()) {
                outcome.firstError = error.what();
                outcome.firstFailure = std::current_exception();
            }
            outcome.failed.push_back(collection);
        }
    };
    using C = PersistedCollection;
    // The changes for the servers go before the messages (a change is never missing from the
    // file while the list holds it); where changes ended, their union with the ones ended goes
    // first and the list as it is after the messages (see PendingWriteBacks::toStoreBefore).
    const bool writesMessages = messages && batch.writesMessages();
    if (batch.pendingWriteBacksBefore && !batch.pendingWriteBacksToUnite.empty()) {
        MailPendingWriteBackList united = *batch.pendingWriteBacksBefore;
        for (const std::shared_ptr<const MailPendingWriteBackList>& newer : batch.pendingWriteBacksToUnite)
            united = MailPendingWriteBackList::unionOf(united, *newer);
        batch.pendingWriteBacksBefore = std::make_shared<const MailPendingWriteBackList>(std::move(united));
        batch.pendingWriteBacksToUnite.clear();
    }
    const bool endsChanges = batch.pendingWriteBacks && batch.pendingWriteBacksBefore && writesMessages;
    attempt(C::pendingWriteBacks, batch.pendingWriteBacks != nullptr,
        [&] { store.savePendingWriteBacks(endsChanges ? *batch.pendingWriteBacksBefore : *batch.pendingWriteBacks); });
    const bool writeBacksKept = batch.pendingWriteBacks == nullptr || outcome.failed.empty();
    if (batch.pendingWriteBacks && writeBacksKept) {
        outcome.savedWriteBacks = batch.pendingWriteBacksGeneration;
        // A large bulk edit's messages take a while to write; its changes go meanwhile.
        if (onWriteBacksSaved)
            onWriteBacksSaved(batch.pendingWriteBacksGeneration);
    }
    attempt(C::accounts, batch.accounts.has_value(), [&] { store.saveAccounts(*batch.accounts); });
    // A sync's saves come one after the other while mail is fetched: the rewrite of the messages
    // file they make due goes on after them, between saves (see run()).
    const auto rewriteStep = batch.onlySyncProgress || batch.withoutRest ? MailStore::RewriteStep::betweenSaves
                                                                         : MailStore::RewriteStep::withTheSave;
    if (!writeBacksKept && messages && batch.writesMessages())
        outcome.failed.push_back(C::messages); // tried again with the changes for the servers
    attempt(C::messages, writeBacksKept && messages && batch.writesMessages(), [&] {
        if (removedPlaces)
            store.saveSharedMessagesWithout(*messages, *removedPlaces, rewriteStep);
        else if (changedPlaces)
            store.saveSharedMessages(*messages, *changedPlaces, rewriteStep);
        else
            store.saveSharedMessages(*messages, rewriteStep);
    });
    if (endsChanges && writeBacksKept
        && std::find(outcome.failed.begin(), outcome.failed.end(), C::messages) == outcome.failed.end())
        attempt(C::pendingWriteBacks, true, [&] { store.savePendingWriteBacks(*batch.pendingWriteBacks); });
    attempt(C::drafts, batch.outbox.has_value(),
        [&] { store.saveOutbox(batch.outbox->drafts, batch.outbox->scheduledDrafts, batch.outbox->sentCopies); });
    const bool outboxFailed
        = std::find(outcome.failed.begin(), outcome.failed.end(), C::drafts) != outcome.failed.end();
    if (batch.outbox && !outboxFailed) {
        // A file whose removal fails is removed at the next start, which keeps only what the
        // stored drafts name.
        for (const std::filesystem::path& file : batch.outbox->removedOnceSaved) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    }
    attempt(C::rules, batch.rules.has_value(), [&] { store.saveRules(*batch.rules); });
    attempt(C::settings, batch.settings.has_value(), [&] { store.saveSettings(*batch.settings); });
    attempt(C::labels, batch.labels.has_value(), [&] { store.saveLabels(*batch.labels); });
    attempt(C::templates, batch.templates.has_value(), [&] { store.saveTemplates(*batch.templates); });
    attempt(C::contacts, batch.contacts.has_value(), [&] { store.saveContacts(*batch.contacts); });
    attempt(C::vipEmails, batch.vipEmails.has_value(), [&] { store.saveVIPEmails(*batch.vipEmails); });
    attempt(
        C::blockedSenders, batch.blockedSenders.has_value(), [&] { store.saveBlockedSenders(*batch.blockedSenders); });
    attempt(
        C::mutedThreadIDs, batch.mutedThreadIDs.has_value(), [&] { store.saveMutedThreadIDs(*batch.mutedThreadIDs); });
    if (outboxFailed)
        outcome.failed.push_back(C::scheduledDrafts); // written with the drafts, and again with them
    attempt(C::followUps, batch.followUps.has_value(), [&] { store.saveFollowUps(*batch.followUps); });
    if (batch.syncMarks) {
        const bool messagesSaved = messages && batch.writesMessages()
            && std::find(outcome.failed.begin(), outcome.failed.end(), C::messages) == outcome.failed.end();
        if (messagesSaved)
            attempt(C::syncMarks, true, [&] { store.saveSyncMarks(*batch.syncMarks); });
        else
            outcome.failed.push_back(C::syncMarks); // tried again with the messages
    }
    return outcome;
}

ViewModelStoreWriter::ViewModelStoreWriter(MailStore& store, Completion onWritten)
    : m_store(store)
    , m_onWritten(std::move(onWritten))
{
    m_thread = std::thread([this] {
        // Background work like the workers': rewriting a large messages file (on encoders that
        // take this thread's niceness) held the window's thread off the cores during a catch-up.
        reruvaz::backgroundPriority::applyToThisThread();
        run();
    });
}

ViewModelStoreWriter::~ViewModelStoreWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_stepStop.request_stop();
    }
    m_wake.wakeAll();
    m_thread.join();
    // Its list goes on a worker, as a displaced one does: on the quit's path, letting go of a
    // million records' references took 25 ms.
    reruvaz::releaseInBackground(std::move(m_messages));
}

void ViewModelStoreWriter::submit(PersistenceBatch batch)
{
    if (batch.empty())
        return;
    std::optional<std::vector<SharedMailMessage>> displaced;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending) {
            if (batch.messages || batch.storedMessages)
                displaced = std::exchange(m_pending->messages, std::nullopt);
            m_pending->absorb(std::move(batch));
        } else {
            m_pending = std::move(batch);
        }
        ++m_submitted;
    }
    m_wake.wakeAll();
    // The caller is the main thread.
    if (displaced)
        reruvaz::releaseInBackground(std::move(*displaced));
}

void ViewModelStoreWriter::flush()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_submitted;
    ++m_flushing;
    m_stepStop.request_stop();
    m_wake.wakeAll(); // ends a rest
    m_idle.wait(lock, [&] { return m_written >= target; });
    --m_flushing;
}

void ViewModelStoreWriter::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return !m_pending && !m_busy; });
}

void ViewModelStoreWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_pending.has_value() || m_stopping; });
        if (!m_pending)
            return; // stopping with nothing left
        // The batch may change while it waits (an edit merged into sync progress), and with it the end.
        for (;;) {
            const auto until = m_pending->onlySyncProgress ? m_syncProgressRestUntil : m_restUntil;
            if (m_stopping || m_flushing > 0 || m_pending->withoutRest || std::chrono::steady_clock::now() >= until)
                break;
            // One wait, as long as the rest or until anything is rung: the loop looks again.
            bool rung = false;
            m_wake.waitUntil(lock, until, [&] { return std::exchange(rung, true); });
        }
        PersistenceBatch batch = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        const std::uint64_t covered = m_submitted;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        PersistenceOutcome outcome;
        const bool savesMessages = batch.writesMessages();
        // More saves of the sync follow its progress: a rewrite waits for them (see
        // MailStore::continueCompaction).
        const auto rewriteStep
            = batch.onlySyncProgress ? MailStore::RewriteStep::betweenSaves : MailStore::RewriteStep::withTheSave;
        if (takeMessages(batch)) {
            outcome = write(m_store, batch, &m_messages, m_placesKnown ? &m_unsavedPlaces : nullptr,
                m_removalKnown ? &m_removedPlaces : nullptr, [this](std::uint64_t generation) {
                    if (!m_onWritten)
                        return;
                    PersistenceOutcome landed;
                    landed.savedWriteBacks = generation;
                    m_onWritten(std::move(landed));
                });
            if (savesMessages
                && std::find(outcome.failed.begin(), outcome.failed.end(), PersistedCollection::messages)
                    == outcome.failed.end()) {
                m_placesKnown = true;
                m_unsavedPlaces.clear();
            }
            // Saved, or not known to be: either way the next change is found against the list saved.
            if (savesMessages) {
                m_removalKnown = false;
                m_removedPlaces.clear();
            }
        } else {
            // The view model hands the whole list with its next save.
            batch.messages.reset();
            batch.messageEdits.reset();
            outcome = write(m_store, batch);
            if (outcome.failed.empty())
                outcome.firstError = "the messages to save were out of step with the list shown";
            outcome.failed.push_back(PersistedCollection::messages);
            std::sort(outcome.failed.begin(), outcome.failed.end());
        }
        const auto ended = std::chrono::steady_clock::now();
        if (m_onWritten)
            m_onWritten(std::move(outcome));
        lock.lock();
        m_restUntil = ended + (ended - started);
        m_syncProgressRestUntil = ended + 3 * (ended - started);
        m_written = covered;
        m_idle.notify_all();
        // Between saves, once the one written is reported: the next save finds room made in the
        // journal and flushes only what it appends. Only after the messages were saved, or once
        // the loading asked for the journal's fold: before, the store may still be loading them on
        // another thread.
        m_foldWanted = m_foldWanted || savesMessages || batch.foldsJournal;
        if (m_foldWanted) {
            lock.unlock();
            m_store.prepareJournal();
            lock.lock();
            // A rewrite of the messages file that a large save began goes on a step at a time
            // while nothing waits to be saved, resting as long as each step took.
            while (!m_pending && !m_stopping && m_flushing == 0) {
                m_stepStop = std::stop_source();
                const std::stop_token stop = m_stepStop.get_token();
                lock.unlock();
                const auto stepStarted = std::chrono::steady_clock::now();
                const bool more = m_store.continueCompaction(stop, rewriteStep);
                const auto stepEnded = std::chrono::steady_clock::now();
                if (!more) {
                    // A rewrite that ended here emptied the journal: room is made again, as
                    // after a save, so that the next one still flushes only what it appends.
                    m_store.prepareJournal();
                    lock.lock();
                    m_foldWanted = false;
                    break;
                }
                lock.lock();
                m_wake.waitUntil(lock, stepEnded + (stepEnded - stepStarted),
                    [&] { return m_pending.has_value() || m_stopping || m_flushing > 0; });
            }
        }
        m_busy = false;
        m_idle.notify_all();
    }
}

bool ViewModelStoreWriter::takeMessages(PersistenceBatch& batch)
{
    // The list replaced goes on a worker: a million pointers let go of would lengthen the save.
    // A list handed whole is compared whole by the store at its save.
    if (batch.messages || batch.storedMessages) {
        m_placesKnown = false;
        m_unsavedPlaces.clear();
        m_removalKnown = false;
        m_removedPlaces.clear();
    }
    if (batch.messages) {
        reruvaz::releaseInBackground(std::exchange(m_messages, std::move(*batch.messages)));
        batch.messages.reset();
        m_holdsMessages = true;
        if (!batch.messageEdits)
            batch.messageEdits.emplace();
    } else if (batch.storedMessages) {
        reruvaz::releaseInBackground(std::exchange(
            m_messages, std::vector<SharedMailMessage>(batch.storedMessages->begin(), batch.storedMessages->end())));
        m_holdsMessages = true;
    }
    batch.storedMessages.reset();
    if (!batch.messageEdits)
        return true;
    // An edit must find the record it replaces where it stood: otherwise the change would be
    // written over another message.
    const std::vector<MessageEdit>& edits = *batch.messageEdits;
    for (std::size_t at = 0; at < edits.size(); ++at) {
        const MessageEdit& edit = edits[at];
        if (edit.inserted && m_holdsMessages && edit.index <= m_messages.size() && edit.message) {
            // Every place after it moves: the store compares the whole list, as when handed one.
            m_placesKnown = false;
            m_unsavedPlaces.clear();
            m_removalKnown = false;
            m_removedPlaces.clear();
            // The put-ins of one landing, each counted with those before it put in, at rising
            // places: merged in one pass, where one at a time would move the whole list each.
            std::size_t end = at + 1;
            while (end < edits.size() && edits[end].inserted && edits[end].message
                && edits[end].index > edits[end - 1].index && edits[end].index <= m_messages.size() + (end - at))
                ++end;
            if (end == at + 1) {
                m_messages.insert(m_messages.begin() + static_cast<std::ptrdiff_t>(edit.index), edit.message);
                continue;
            }
            std::vector<SharedMailMessage> merged;
            merged.reserve(m_messages.size() + (end - at));
            auto kept = m_messages.begin();
            for (std::size_t put = at; put < end; ++put) {
                const auto before = static_cast<std::ptrdiff_t>(edits[put].index - merged.size());
                merged.insert(merged.end(), std::make_move_iterator(kept), std::make_move_iterator(kept + before));
                kept += before;
                merged.push_back(edits[put].message);
            }
            merged.insert(merged.end(), std::make_move_iterator(kept), std::make_move_iterator(m_messages.end()));
            reruvaz::releaseInBackground(std::exchange(m_messages, std::move(merged)));
            at = end - 1;
            continue;
        }
        if (edit.removed && m_holdsMessages) {
            // The take-outs of one removal, each counted with those before it gone, so at places
            // that never fall: closed up in one pass, where one at a time would move the whole
            // list each. Each must find the message it takes out, or another would go.
            std::size_t end = at + 1;
            while (end < edits.size() && edits[end].removed && edits[end].index >= edits[end - 1].index)
                ++end;
            const auto placeOf = [&](std::size_t k) { return edits[k].index + (k - at); };
            bool found = true;
            for (std::size_t k = at; k < end && found; ++k) {
                found = placeOf(k) < m_messages.size() && edits[k].message
                    && m_messages[placeOf(k)]->id == edits[k].message->id;
            }
            if (found) {
                // Every place after the first moves: the store is told the places taken out where
                // this removal alone changed the list it saved last, else compares the whole list.
                const bool alone = m_placesKnown && m_unsavedPlaces.empty() && !m_removalKnown;
                m_placesKnown = false;
                m_unsavedPlaces.clear();
                m_removalKnown = alone;
                m_removedPlaces.clear();
                if (alone) {
                    for (std::size_t k = at; k < end; ++k)
                        m_removedPlaces.push_back(placeOf(k));
                }
                std::size_t to = placeOf(at);
                for (std::size_t from = to, k = at; from < m_messages.size(); ++from) {
                    if (k < end && placeOf(k) == from) {
                        ++k;
                        continue;
                    }
                    m_messages[to++] = std::move(m_messages[from]);
                }
                m_messages.resize(to);
                at = end - 1;
                continue;
            }
        }
        if (!m_holdsMessages || edit.inserted || edit.removed || edit.index >= m_messages.size() || !edit.message
            || m_messages[edit.index]->id != edit.message->id) {
            m_holdsMessages = false;
            m_placesKnown = false;
            m_unsavedPlaces.clear();
            m_removalKnown = false;
            m_removedPlaces.clear();
            reruvaz::releaseInBackground(std::exchange(m_messages, {}));
            return false;
        }
        m_messages[edit.index] = edit.message;
        m_unsavedPlaces.push_back(edit.index);
        // Another change after a removal: the store compares the whole list.
        m_removalKnown = false;
        m_removedPlaces.clear();
    }
    return true;
}

} // namespace zevezazi
