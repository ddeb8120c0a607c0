// The send queue: scheduling, the undo-send countdown and taking a send back.

#include <algorithm>
#include <chrono>
#include <utility>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Feedback/DuruVuvezoViewModelFeedback.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Composer/DraftSendFingerprint.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"

namespace zevezazi {

namespace {

using namespace std::chrono_literals;
using reruvaz::zirnText;

// A send date further ahead than this goes to the scheduled outbox.
constexpr auto schedulingThreshold = 35s;

reruvaz::TimePoint sendDateOrFarFuture(const MailDraft& draft)
{
    return draft.scheduledSendDate.value_or(reruvaz::TimePoint::max());
}

} // namespace

void DuruVuvezoViewModelSending::commitValidatedDraftToSendQueue(const MailDraft& draft)
{
    // Copied before the lists change: the caller's draft may be an element of one of them. Sent
    // again, a draft marked possibly sent is the user's to judge now: the mark goes, the
    // Message-ID of its first attempt stays while the message is the same.
    MailDraft committed = draft;
    committed.sendState.reset();
    ensureMessageID(committed);
    // An edit of the composer still to be saved would put the draft back after it went.
    forgetComposerEditsOf(committed.id);
    const reruvaz::TimePoint now = m_viewModel.clock().now();
    m_viewModel.drafts.modify(
        [&](auto& list) { std::erase_if(list, [&](const MailDraft& d) { return d.id == committed.id; }); });
    m_viewModel.scheduledDrafts.modify(
        [&](auto& list) { std::erase_if(list, [&](const MailDraft& d) { return d.id == committed.id; }); });
    m_viewModel.showComposerSheet.set(false);
    m_viewModel.activeComposeDraft.set(std::nullopt);

    if (committed.scheduledSendDate && *committed.scheduledSendDate > now + schedulingThreshold) {
        MailDraft scheduled = committed;
        scheduled.updatedAt = now;
        m_viewModel.scheduledDrafts.modify([&](auto& list) {
            list.push_back(std::move(scheduled));
            std::stable_sort(list.begin(), list.end(),
                [](const MailDraft& a, const MailDraft& b) { return sendDateOrFarFuture(a) < sendDateOrFarFuture(b); });
        });
        m_viewModel.persistAll();
        const std::string when = m_viewModel.m_feedback->formatDateForToast(*committed.scheduledSendDate);
        m_viewModel.showToast(
            reruvaz::zirnText("Scheduled for " + when, when + " için zamanlandı", *m_viewModel.language), false);
        return;
    }

    // Until its send is confirmed the draft stays in the stored drafts, marked as waiting, so a
    // quit or a crash during the undo wait or the SMTP dialogue leaves it there, never sent twice
    // by itself, and the next start names it.
    keepStoredUntilSent(committed);
    const std::int64_t delay = std::max<std::int64_t>(m_viewModel.settings->undoSendSeconds, 0);
    if (delay == 0) {
        m_viewModel.persistAll();
        dispatchOutgoingMail(committed);
        return;
    }
    m_viewModel.pendingOutgoing.modify([&](auto& queue) {
        queue.emplace_back(reruvaz::Uuid::random(), committed, now + std::chrono::seconds(delay), delay);
    });
    ensureUndoTimerRunning();
    m_viewModel.persistAll();
}

void DuruVuvezoViewModelSending::ensureUndoTimerRunning()
{
    if (m_undoTimer.isActive())
        return;
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    // A living view model has this object too.
    m_undoTimer = reruvaz::MainActor::startRepeating(1000ms, [this, weak] {
        if (auto self = weak.lock())
            tickUndoSendQueue();
    });
}

void DuruVuvezoViewModelSending::tickUndoSendQueue()
{
    if (m_viewModel.pendingOutgoing->empty()) {
        m_undoTimer.cancel();
        return;
    }
    const reruvaz::TimePoint now = m_viewModel.clock().now();
    std::vector<PendingOutgoingMail> keep;
    std::vector<MailDraft> due;
    for (PendingOutgoingMail entry : *m_viewModel.pendingOutgoing) {
        const auto left = entry.sendAt - now;
        // Whole seconds, rounded up.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
        if (seconds <= 0) {
            due.push_back(entry.draft);
            continue;
        }
        entry.remainingSeconds = seconds;
        keep.push_back(std::move(entry));
    }
    m_viewModel.pendingOutgoing.set(std::move(keep));
    if (m_viewModel.pendingOutgoing->empty())
        m_undoTimer.cancel();
    for (const MailDraft& draft : due)
        dispatchOutgoingMail(draft);
}

void DuruVuvezoViewModelSending::undoPendingSend(const reruvaz::Uuid& id)
{
    const auto found = std::find_if(m_viewModel.pendingOutgoing->begin(), m_viewModel.pendingOutgoing->end(),
        [&](const PendingOutgoingMail& entry) { return entry.id == id; });
    if (found == m_viewModel.pendingOutgoing->end())
        return;
    MailDraft draft = found->draft;
    m_viewModel.pendingOutgoing.modify([&](auto& queue) {
        queue.erase(std::find_if(queue.begin(), queue.end(), [&](const PendingOutgoingMail& e) { return e.id == id; }));
    });
    m_pendingSendBeforeResults.erase(draft.id);
    releaseStoredUntilSent(draft.id);
    draft.extraHeaders.clear();
    draft.extraHTMLFooter.reset();
    draft.overrideHTMLBody.reset();
    m_viewModel.activeComposeDraft.set(draft);
    m_viewModel.showComposerSheet.set(true);
    m_viewModel.showToast(reruvaz::zirnText("Send cancelled — restored to Composer",
                              "Gönderim iptal edildi — Taslak açıldı", *m_viewModel.language),
        false);
}

bool DuruVuvezoViewModelSending::replaceOrReleaseScheduledCopy(const MailDraft& saved, bool keepScheduled)
{
    const auto& outbox = *m_viewModel.scheduledDrafts;
    if (std::none_of(outbox.begin(), outbox.end(), [&](const MailDraft& d) { return d.id == saved.id; }))
        return false;
    // The plugins judged the old text: their check and additions go, and run again at dispatch
    // on what was saved.
    m_pendingSendBeforeResults.erase(saved.id);
    const bool stillAhead = keepScheduled && saved.scheduledSendDate
        && *saved.scheduledSendDate > m_viewModel.clock().now() + schedulingThreshold;
    MailDraft replacement = saved;
    replacement.extraHeaders.clear();
    replacement.extraHTMLFooter.reset();
    replacement.overrideHTMLBody.reset();
    m_viewModel.scheduledDrafts.modify([&](auto& list) {
        std::erase_if(list, [&](const MailDraft& d) { return d.id == saved.id; });
        if (!stillAhead)
            return;
        list.push_back(std::move(replacement));
        std::stable_sort(list.begin(), list.end(),
            [](const MailDraft& a, const MailDraft& b) { return sendDateOrFarFuture(a) < sendDateOrFarFuture(b); });
    });
    if (stillAhead)
        m_viewModel.drafts.modify(
            [&](auto& list) { std::erase_if(list, [&](const MailDraft& d) { return d.id == saved.id; }); });
    return stillAhead;
}

void DuruVuvezoViewModelSending::keepStoredUntilSent(MailDraft& draft, bool scheduled)
{
    ensureMessageID(draft);
    MailDraft stored = draft;
    stored.sendState = MailDraftSendState::waiting;
    m_draftsAwaitingSend[draft.id] = { std::move(stored), scheduled };
    m_viewModel.m_saving->markDirty(PersistedCollection::drafts);
}

void DuruVuvezoViewModelSending::ensureMessageID(MailDraft& draft) const
{
    // Every attempt of the same message goes with one Message-ID, so that a second one after an
    // attempt that may have gone is one message to the recipients' programs. A message changed
    // since (subject, body, recipients, files, account) is a new one: under the old Message-ID a
    // receiving system that drops the ones it already holds would drop the correction without a
    // word. A Message-ID stored without a fingerprint cannot be shown to belong to this text and is
    // made anew too: at worst a recipient gets the message twice.
    std::string fingerprint = draftSendFingerprint(draft);
    if (draft.sendMessageID && draft.sendFingerprint == fingerprint)
        return;
    draft.sendMessageID.reset();
    draft.sendFingerprint.reset();
    const MailAccount* sender = sendingAccount(draft);
    if (!sender)
        return; // refused at dispatch
    try {
        draft.sendMessageID = MIMEComposer::newMessageID(MailAddress(sender->displayName, sender->emailAddress));
        draft.sendFingerprint = std::move(fingerprint);
    } catch (const MailComposerError&) {
        // The send is refused for the same reason when it is composed.
    }
}

OutboxLists DuruVuvezoViewModelSending::takeOutboxToStore()
{
    OutboxLists lists { *m_viewModel.drafts, *m_viewModel.scheduledDrafts, m_sentCopies, {} };
    for (const auto& [id, waiting] : m_draftsAwaitingSend) {
        auto& list = waiting.scheduled ? lists.scheduledDrafts : lists.drafts;
        if (std::any_of(list.begin(), list.end(), [&](const MailDraft& d) { return d.id == id; }))
            continue;
        // A send cut by a quit or a kill brings its draft back first among the drafts, where a
        // failed send puts it back (saveDraft puts a new draft first).
        if (waiting.scheduled)
            list.push_back(waiting.draft);
        else
            list.insert(list.begin(), waiting.draft);
    }
    const OutgoingMessageFiles files = outgoingFiles();
    for (const std::string& name : std::exchange(m_filesToRemove, {}))
        lists.removedOnceSaved.push_back(files.path(name));
    return lists;
}

void DuruVuvezoViewModelSending::releaseStoredUntilSent(const reruvaz::Uuid& id)
{
    if (m_draftsAwaitingSend.erase(id) > 0)
        m_viewModel.m_saving->markDirty(PersistedCollection::drafts);
}

void DuruVuvezoViewModelSending::cancelScheduledDraft(const MailDraft& draft, bool moveToDrafts)
{
    MailDraft cancelled = draft; // the caller's draft may be an element of `scheduledDrafts`
    m_viewModel.scheduledDrafts.modify([&](std::vector<MailDraft>& list) {
        std::erase_if(list, [&](const MailDraft& d) { return d.id == cancelled.id; });
    });
    // The before-send check of a cancelled send is never used.
    m_pendingSendBeforeResults.erase(cancelled.id);
    if (moveToDrafts) {
        cancelled.scheduledSendDate.reset();
        cancelled.updatedAt = m_viewModel.clock().now();
        m_viewModel.drafts.modify(
            [&](std::vector<MailDraft>& list) { list.insert(list.begin(), std::move(cancelled)); });
    }
    m_viewModel.persistAll();
    m_viewModel.showToast(moveToDrafts
            ? zirnText("Scheduled send moved to Drafts", "Zamanlı gönderim Taslaklara taşındı", *m_viewModel.language)
            : zirnText("Scheduled send cancelled", "Zamanlı gönderim iptal edildi", *m_viewModel.language),
        false);
}

void DuruVuvezoViewModelSending::sendScheduledDraftNow(const MailDraft& draft)
{
    MailDraft now = draft;
    m_viewModel.scheduledDrafts.modify(
        [&](std::vector<MailDraft>& list) { std::erase_if(list, [&](const MailDraft& d) { return d.id == now.id; }); });
    now.scheduledSendDate.reset();
    now.sendState.reset();
    // Stored among the drafts until the send is confirmed, like a scheduled draft that fell due.
    keepStoredUntilSent(now);
    m_viewModel.persistAll();
    // Dispatch works off the main thread and reports success or failure itself.
    dispatchOutgoingMail(now);
}

} // namespace zevezazi
