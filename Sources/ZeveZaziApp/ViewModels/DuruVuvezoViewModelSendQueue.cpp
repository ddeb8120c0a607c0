// The send queue: scheduling, the undo-send countdown and taking a send back.

#include <algorithm>
#include <chrono>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

namespace zevezazi {

namespace {

using namespace std::chrono_literals;

// A send date further ahead than this goes to the scheduled outbox.
constexpr auto schedulingThreshold = 35s;

reruvaz::TimePoint sendDateOrFarFuture(const MailDraft& draft)
{
    return draft.scheduledSendDate.value_or(reruvaz::TimePoint::max());
}

} // namespace

void DuruVuvezoViewModel::commitValidatedDraftToSendQueue(const MailDraft& draft)
{
    const reruvaz::TimePoint now = m_clock->now();
    drafts.modify([&](auto& list) { std::erase_if(list, [&](const MailDraft& d) { return d.id == draft.id; }); });
    scheduledDrafts.modify(
        [&](auto& list) { std::erase_if(list, [&](const MailDraft& d) { return d.id == draft.id; }); });
    showComposerSheet.set(false);
    activeComposeDraft.set(std::nullopt);

    if (draft.scheduledSendDate && *draft.scheduledSendDate > now + schedulingThreshold) {
        MailDraft scheduled = draft;
        scheduled.updatedAt = now;
        scheduledDrafts.modify([&](auto& list) {
            list.push_back(std::move(scheduled));
            std::stable_sort(list.begin(), list.end(),
                [](const MailDraft& a, const MailDraft& b) { return sendDateOrFarFuture(a) < sendDateOrFarFuture(b); });
        });
        persistAll();
        const std::string when = formatDateForToast(*draft.scheduledSendDate);
        showToast(reruvaz::zirnText("Scheduled for " + when, when + " için zamanlandı", *language), false);
        return;
    }

    // Until its send is confirmed the draft stays in the stored drafts, so a quit or a crash
    // during the undo wait or the SMTP dialogue leaves it there, never sent twice by itself.
    keepStoredUntilSent(draft);
    const std::int64_t delay = std::max<std::int64_t>(settings->undoSendSeconds, 0);
    if (delay == 0) {
        persistAll();
        dispatchOutgoingMail(draft);
        return;
    }
    pendingOutgoing.modify([&](auto& queue) {
        queue.emplace_back(reruvaz::Uuid::random(), draft, now + std::chrono::seconds(delay), delay);
    });
    ensureUndoTimerRunning();
    persistAll();
}

void DuruVuvezoViewModel::ensureUndoTimerRunning()
{
    if (m_undoTimer.isActive())
        return;
    std::weak_ptr<DuruVuvezoViewModel> weak = weak_from_this();
    m_undoTimer = reruvaz::MainActor::startRepeating(1000ms, [weak] {
        if (auto self = weak.lock())
            self->tickUndoSendQueue();
    });
}

void DuruVuvezoViewModel::tickUndoSendQueue()
{
    if (pendingOutgoing->empty()) {
        m_undoTimer.cancel();
        return;
    }
    const reruvaz::TimePoint now = m_clock->now();
    std::vector<PendingOutgoingMail> keep;
    std::vector<MailDraft> due;
    for (PendingOutgoingMail entry : *pendingOutgoing) {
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
    pendingOutgoing.set(std::move(keep));
    if (pendingOutgoing->empty())
        m_undoTimer.cancel();
    for (const MailDraft& draft : due)
        dispatchOutgoingMail(draft);
}

void DuruVuvezoViewModel::undoPendingSend(const reruvaz::Uuid& id)
{
    const auto found = std::find_if(pendingOutgoing->begin(), pendingOutgoing->end(),
        [&](const PendingOutgoingMail& entry) { return entry.id == id; });
    if (found == pendingOutgoing->end())
        return;
    MailDraft draft = found->draft;
    pendingOutgoing.modify([&](auto& queue) {
        queue.erase(std::find_if(queue.begin(), queue.end(), [&](const PendingOutgoingMail& e) { return e.id == id; }));
    });
    m_pendingSendBeforeResults.erase(draft.id);
    releaseStoredUntilSent(draft.id);
    draft.extraHeaders.clear();
    draft.extraHTMLFooter.reset();
    draft.overrideHTMLBody.reset();
    activeComposeDraft.set(draft);
    showComposerSheet.set(true);
    showToast(
        reruvaz::zirnText("Send cancelled — restored to Composer", "Gönderim iptal edildi — Taslak açıldı", *language),
        false);
}

bool DuruVuvezoViewModel::replaceOrReleaseScheduledCopy(const MailDraft& saved, bool keepScheduled)
{
    const auto& outbox = *scheduledDrafts;
    if (std::none_of(outbox.begin(), outbox.end(), [&](const MailDraft& d) { return d.id == saved.id; }))
        return false;
    // The plugins judged the old text: their check and additions go, and run again at dispatch
    // on what was saved.
    m_pendingSendBeforeResults.erase(saved.id);
    const bool stillAhead
        = keepScheduled && saved.scheduledSendDate && *saved.scheduledSendDate > m_clock->now() + schedulingThreshold;
    MailDraft replacement = saved;
    replacement.extraHeaders.clear();
    replacement.extraHTMLFooter.reset();
    replacement.overrideHTMLBody.reset();
    scheduledDrafts.modify([&](auto& list) {
        std::erase_if(list, [&](const MailDraft& d) { return d.id == saved.id; });
        if (!stillAhead)
            return;
        list.push_back(std::move(replacement));
        std::stable_sort(list.begin(), list.end(),
            [](const MailDraft& a, const MailDraft& b) { return sendDateOrFarFuture(a) < sendDateOrFarFuture(b); });
    });
    if (stillAhead)
        drafts.modify([&](auto& list) { std::erase_if(list, [&](const MailDraft& d) { return d.id == saved.id; }); });
    return stillAhead;
}

void DuruVuvezoViewModel::keepStoredUntilSent(const MailDraft& draft)
{
    m_draftsAwaitingSend[draft.id] = draft;
    markDirty(PersistedCollection::drafts);
}

void DuruVuvezoViewModel::releaseStoredUntilSent(const reruvaz::Uuid& id)
{
    if (m_draftsAwaitingSend.erase(id) > 0)
        markDirty(PersistedCollection::drafts);
}

} // namespace zevezazi
