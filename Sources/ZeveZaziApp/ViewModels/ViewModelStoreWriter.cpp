#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"

#include <algorithm>
#include <exception>
#include <utility>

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
    return !accounts && !messages && !drafts && !rules && !settings && !labels && !templates && !contacts
        && !vipEmails && !blockedSenders && !mutedThreadIDs && !scheduledDrafts && !followUps && !syncMarks;
}

void PersistenceBatch::absorb(PersistenceBatch&& newer)
{
    take(accounts, newer.accounts);
    take(messages, newer.messages);
    take(drafts, newer.drafts);
    take(rules, newer.rules);
    take(settings, newer.settings);
    take(labels, newer.labels);
    take(templates, newer.templates);
    take(contacts, newer.contacts);
    take(vipEmails, newer.vipEmails);
    take(blockedSenders, newer.blockedSenders);
    take(mutedThreadIDs, newer.mutedThreadIDs);
    take(scheduledDrafts, newer.scheduledDrafts);
    take(followUps, newer.followUps);
    take(syncMarks, newer.syncMarks);
    onlySyncProgress = onlySyncProgress && newer.onlySyncProgress;
    withoutRest = withoutRest || newer.withoutRest;
}

PersistenceOutcome ViewModelStoreWriter::write(MailStore& store, PersistenceBatch& batch)
{
    PersistenceOutcome outcome;
    const auto attempt = [&](PersistedCollection collection, bool present, const auto& save) {
        if (!present)
            return;
        try {
            save();
        } catch (const std::exception& error) {
            if (outcome.failed.empty())
                outcome.firstError = error.what();
            outcome.failed.push_back(collection);
        }
    };
    using C = PersistedCollection;
    attempt(C::accounts, batch.accounts.has_value(), [&] { store.saveAccounts(*batch.accounts); });
    attempt(C::messages, batch.messages.has_value(),
        [&] { store.saveSharedMessages(*batch.messages); });
    attempt(C::drafts, batch.drafts.has_value(), [&] { store.saveDrafts(*batch.drafts); });
    attempt(C::rules, batch.rules.has_value(), [&] { store.saveRules(*batch.rules); });
    attempt(C::settings, batch.settings.has_value(), [&] { store.saveSettings(*batch.settings); });
    attempt(C::labels, batch.labels.has_value(), [&] { store.saveLabels(*batch.labels); });
    attempt(C::templates, batch.templates.has_value(), [&] { store.saveTemplates(*batch.templates); });
    attempt(C::contacts, batch.contacts.has_value(), [&] { store.saveContacts(*batch.contacts); });
    attempt(C::vipEmails, batch.vipEmails.has_value(), [&] { store.saveVIPEmails(*batch.vipEmails); });
    attempt(C::blockedSenders, batch.blockedSenders.has_value(), [&] { store.saveBlockedSenders(*batch.blockedSenders); });
    attempt(C::mutedThreadIDs, batch.mutedThreadIDs.has_value(), [&] { store.saveMutedThreadIDs(*batch.mutedThreadIDs); });
    attempt(C::scheduledDrafts, batch.scheduledDrafts.has_value(),
        [&] { store.saveScheduledDrafts(*batch.scheduledDrafts); });
    attempt(C::followUps, batch.followUps.has_value(), [&] { store.saveFollowUps(*batch.followUps); });
    if (batch.syncMarks) {
        const bool messagesSaved = batch.messages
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
    m_thread = std::thread([this] { run(); });
}

ViewModelStoreWriter::~ViewModelStoreWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ViewModelStoreWriter::submit(PersistenceBatch batch)
{
    if (batch.empty())
        return;
    std::optional<std::vector<SharedMailMessage>> displaced;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending) {
            if (batch.messages)
                displaced = std::exchange(m_pending->messages, std::nullopt);
            m_pending->absorb(std::move(batch));
        } else {
            m_pending = std::move(batch);
        }
        ++m_submitted;
    }
    m_wake.notify_all();
    // The caller is the main thread.
    if (displaced)
        reruvaz::releaseInBackground(std::move(*displaced));
}

void ViewModelStoreWriter::flush()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_submitted;
    ++m_flushing;
    m_wake.notify_all(); // ends a rest
    m_idle.wait(lock, [&] { return m_written >= target; });
    --m_flushing;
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
            m_wake.wait_until(lock, until);
        }
        PersistenceBatch batch = std::move(*m_pending);
        m_pending.reset();
        const std::uint64_t covered = m_submitted;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        PersistenceOutcome outcome = write(m_store, batch);
        const auto ended = std::chrono::steady_clock::now();
        if (m_onWritten)
            m_onWritten(std::move(outcome));
        lock.lock();
        m_restUntil = ended + (ended - started);
        m_syncProgressRestUntil = ended + 3 * (ended - started);
        m_written = covered;
        m_idle.notify_all();
    }
}

} // namespace zevezazi
