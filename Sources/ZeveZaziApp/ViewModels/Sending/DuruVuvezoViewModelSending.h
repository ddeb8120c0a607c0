#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailThread.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"

namespace zevezazi {

class DuruVuvezoViewModel;
struct ComposedRFC5322Message;

// The view model's sending: the composer's entries and the saved drafts, the send queue with its
// undo countdown and the scheduled outbox, and the dispatch over SMTP with the sent copy it
// stores. Owned by the view model, whose published drafts, outbox and composer state it changes
// and whose operations it runs for the screens; it lives exactly as long as the view model, so a
// result posted back to a living view model finds it too. Main thread only, like the view model.
class DuruVuvezoViewModelSending {
public:
    explicit DuruVuvezoViewModelSending(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelSending(const DuruVuvezoViewModelSending&) = delete;
    DuruVuvezoViewModelSending& operator=(const DuruVuvezoViewModelSending&) = delete;

    // ---- composing and drafts (see the view model's operations of the same names) ----
    void openNewComposer(const std::string& to, const std::string& cc, const std::string& bcc,
        const std::string& subject, const std::string& body);
    void openReply(const MailThread& thread, bool forward, bool replyAll);
    void sendQuickReply(const MailThread& thread);
    void saveDraft(const MailDraft& draft, bool silent);
    void deleteDraft(const MailDraft& draft);
    // The error toast for recipient pieces of To, Cc or Bcc that are no address, or nothing.
    std::optional<std::string> unusableRecipientsError(const MailDraft& draft) const;

    // ---- the send queue and the scheduled outbox ----
    void commitValidatedDraftToSendQueue(const MailDraft& draft);
    void undoPendingSend(const reruvaz::Uuid& id);
    void cancelScheduledDraft(const MailDraft& draft, bool moveToDrafts);
    void sendScheduledDraftNow(const MailDraft& draft);
    // The before-send plugins' result for a draft let through, used when it goes out.
    void holdBeforeSendResult(const reruvaz::Uuid& draftID, MailPluginBeforeSendResult result);
    bool holdsBeforeSendResult(const reruvaz::Uuid& draftID) const
    {
        return m_pendingSendBeforeResults.contains(draftID);
    }
    // Committed drafts whose send is not confirmed yet: gone from `drafts`, still in the stored
    // file (keepStoredUntilSent puts one there, the end of its send takes it out).
    const std::map<reruvaz::Uuid, MailDraft>& draftsAwaitingSend() const { return m_draftsAwaitingSend; }
    void keepStoredUntilSent(const MailDraft& draft);
    void stopUndoTimer() { m_undoTimer.cancel(); }

    // ---- dispatch ----
    void dispatchOutgoingMail(const MailDraft& draft);
    static std::optional<std::string> rawSourcePreview(std::span<const std::uint8_t> raw);

private:
    std::optional<reruvaz::Uuid> defaultComposeAccountID(const std::optional<reruvaz::Uuid>& preferred) const;
    void openComposer(MailDraft draft);
    void ensureUndoTimerRunning();
    void tickUndoSendQueue();
    void releaseStoredUntilSent(const reruvaz::Uuid& id);
    // A send that did not go out: the draft back among the drafts and `why` as an error toast.
    void keepUnsentInDrafts(const MailDraft& draft, const std::string& why);
    // A draft saved or deleted while a copy of it waits in the scheduled outbox: a saved copy
    // still scheduled ahead replaces the waiting one (true); otherwise the waiting one is taken out,
    // so a discarded or unscheduled mail is never sent by itself (false).
    bool replaceOrReleaseScheduledCopy(const MailDraft& saved, bool keepScheduled);
    static std::string renderSentHTML(const MailDraft& draft);
    MailMessage makeSentCopy(const MailDraft& draft, const MailAccount& sender, std::string messageID,
        const MailPluginBeforeSendResult& result) const;
    const MailAccount* sendingAccount(const MailDraft& draft) const;
    void finishSend(const MailDraft& draft, const MailAccount& sender, const MailPluginBeforeSendResult& result,
        const std::string& password, const ComposedRFC5322Message& composed);
    void finishDemoSend(const MailDraft& draft, const MailAccount& sender, const MailPluginBeforeSendResult& result);
    void storeSentCopy(const MailDraft& draft, const MailMessage& sent);
    void runAfterSendPlugins(const MailMessage& sent, const MailPluginBeforeSendResult& result);
    void failSend(const MailDraft& draft, const MailAccount& sender, const std::string& description);

    DuruVuvezoViewModel& m_viewModel;
    std::map<reruvaz::Uuid, MailPluginBeforeSendResult> m_pendingSendBeforeResults;
    std::map<reruvaz::Uuid, MailDraft> m_draftsAwaitingSend;
    reruvaz::MainActor::Timer m_undoTimer;
};

} // namespace zevezazi
