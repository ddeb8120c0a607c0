#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ZeveZaziApp/ViewModels/Sending/ComposerAutosave.h"
#include "ZeveZaziApp/ViewModels/Sending/OutgoingMessageFiles.h"
#include "ZeveZaziApp/ViewModels/Sending/ResendNotice.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailSentCopy.h"
#include "ZeveZaziCore/Models/MailThread.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"

namespace zevezazi {

class DuruVuvezoViewModel;
struct OutboxLists;
struct SendOutcome;
struct SendRound;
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

    // The open composer's silent save (see the view model's composerDraftEdited).
    ComposerAutosave& composerAutosave() { return m_composerAutosave; }
    // An explicit save, a send or a discard of the draft ends what the silent save waited for.
    void forgetComposerEditsOf(const reruvaz::Uuid& draftID);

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
    // Marks a committed draft as stored until its send is confirmed: gone from `drafts` (or, with
    // `scheduled`, from `scheduledDrafts`, its date kept), still in the stored file, marked as
    // waiting (the end of its send takes it out). Gives `draft` its Message-ID when it has none.
    void keepStoredUntilSent(MailDraft& draft, bool scheduled = false);
    // The drafts, the scheduled drafts and the sent copies as they are to be stored: the drafts
    // whose send is not confirmed yet among them. Hands over the files to remove once they are.
    OutboxLists takeOutboxToStore();
    // The sent copies stored by the last run, at the start.
    void restoreSentCopies(std::vector<MailSentCopy> stored) { m_sentCopies = std::move(stored); }
    void stopUndoTimer() { m_undoTimer.cancel(); }

    // ---- dispatch ----
    void dispatchOutgoingMail(const MailDraft& draft);
    static std::optional<std::string> rawSourcePreview(std::span<const std::uint8_t> raw);

    // ---- sends cut by a quit or a kill ----
    // At the start, once the drafts are in: every send the last run left waiting, or whose
    // message went to its outgoing file, was cut. One the server never had is a draft again (a
    // scheduled one keeps its schedule, so it goes now); one whose message was handed over is a
    // draft marked possibly sent, or gone when its sent copy was stored. Each is kept to be named
    // once what became of it is known (see tellCutSendsOnceKnown), and the outgoing files nothing
    // stored names any more are let go.
    void takeCutSends();
    // A cut send waits to be named: the start's other notices are then told with it, so that a
    // second toast does not replace the first.
    bool holdsCutSendNotice() const { return !m_cutSendsToTell.empty(); }
    void holdNoticeForCutSends(const std::string& text);
    // At the start, once the messages are in (our own copies of sent mail among them): the sends
    // in doubt that they show were sent leave the drafts, and the Sent folder of each account with
    // a send still in doubt is read by a sync of the account. Once every such sync ended, done or
    // failed, one notice names each cut send once, as what it turned out to be: an error while
    // one of them waits for the user (not sent, possibly sent), news otherwise.
    void tellCutSendsOnceKnown();
    // The account's sync ended, done or failed (its Sent folder, when it was read, settled first).
    void accountSyncEnded(const reruvaz::Uuid& accountID);
    // Quitting: waits until `deadline` for the sends talking to their SMTP server and takes in how
    // they ended. What is still under way stays stored as waiting, for takeCutSends.
    void finishSendsBeforeQuit(std::chrono::steady_clock::time_point deadline);
    // The outgoing files of this data folder.
    OutgoingMessageFiles outgoingFiles() const;

    // ---- the copies for the servers' Sent folders ----
    // Starts the append of each sent copy kept (of one account) that is not under way: at the
    // start, after a send, once the account connected. One tried before is looked for in the Sent
    // folder by its Message-ID first, so that it is stored there once.
    void appendSentCopies(const std::optional<reruvaz::Uuid>& accountID = std::nullopt);
    // A draft marked possibly sent whose Message-ID the account's Sent folder shows (as the sync
    // read it, or our own copy stored when the server took it) was sent: it leaves the drafts, and
    // the user is told (a cut send waiting to be named is named so instead). One changed since that
    // attempt stays, a new message no longer in doubt. Once the messages are in, and after each
    // sync.
    void settleSendsFoundSent();
    // The account's sync reached its server: what waited for it goes.
    void accountConnected(const reruvaz::Uuid& accountID);

    // ---- the composer over a draft possibly sent ----
    // What the composer says over a draft an attempt of which may have reached its recipients,
    // and asks before it goes again; none for any other draft.
    std::optional<ResendNotice> resendNotice(const MailDraft& draft) const;

private:
    // What became of a send the last run left cut, as the start names it.
    enum class CutSend { notSent, goesNow, possiblySent, sent };
    struct CutSendToTell {
        MailDraft draft;
        CutSend cut = CutSend::notSent;
    };
    static std::string describeCut(CutSend cut, const std::string& subject, reruvaz::ZirnLanguage language);
    // Names the cut sends kept, with the notices held for them, in one toast.
    void tellCutSends();
    std::optional<reruvaz::Uuid> defaultComposeAccountID(const std::optional<reruvaz::Uuid>& preferred) const;
    void openComposer(MailDraft draft);
    void ensureUndoTimerRunning();
    void tickUndoSendQueue();
    void releaseStoredUntilSent(const reruvaz::Uuid& id);
    // A send that did not go out: the draft back among the drafts and `why` as an error toast. The
    // draft is marked possibly sent when it is, or when an earlier attempt of it may have gone
    // (`ended`: the file of the attempt that ended, refused).
    void keepUnsentInDrafts(MailDraft draft, const std::string& why, const std::string& ended = {});
    // The draft's subject as a notice names it.
    static std::string subjectForNotice(const MailDraft& draft, reruvaz::ZirnLanguage language);
    // A draft saved or deleted while a copy of it waits in the scheduled outbox: a saved copy
    // still scheduled ahead replaces the waiting one (true); otherwise the waiting one is taken out,
    // so a discarded or unscheduled mail is never sent by itself (false).
    bool replaceOrReleaseScheduledCopy(const MailDraft& saved, bool keepScheduled);
    static std::string renderSentHTML(const MailDraft& draft);
    MailMessage makeSentCopy(const MailDraft& draft, const MailAccount& sender, std::string messageID,
        const MailPluginBeforeSendResult& result) const;
    const MailAccount* sendingAccount(const MailDraft& draft) const;
    // How each send that ended on a worker came out, on the main thread.
    void landSendOutcomes();
    void finishSend(SendOutcome& outcome);
    void finishDemoSend(const MailDraft& draft, const MailAccount& sender, const MailPluginBeforeSendResult& result);
    void storeSentCopy(const MailDraft& draft, const MailMessage& sent);
    void runAfterSendPlugins(const MailMessage& sent, const MailPluginBeforeSendResult& result);
    void failSend(const SendOutcome& outcome);
    // Handed to the server, which did not say whether it took it.
    void keepPossiblySent(const SendOutcome& outcome);
    // The draft's state once an attempt ended without it being sent: possibly sent while a file of
    // an earlier attempt whose end is unknown is still kept (`ended`, this attempt's, aside), none
    // otherwise.
    std::optional<MailDraftSendState> stateAfterUnsentAttempt(
        const reruvaz::Uuid& draftID, const std::string& ended) const;
    // Every outgoing file of the draft, removed once the drafts are stored without needing them.
    void removeFilesOnceSaved(const reruvaz::Uuid& draftID, const std::string& except = {});
    void removeFileOnceSaved(const std::string& name);
    // Gives the draft a Message-ID unless it has one made for the message as it stands (see
    // MailDraft::sendFingerprint).
    void ensureMessageID(MailDraft& draft) const;
    // `refused`: the server refused it for good (RFC 5530: not a code that passes, such as
    // OVERQUOTA or UNAVAILABLE): sent again it would be refused again.
    enum class SentCopyAppend { stored, missing, failed, refused };
    // `fresh`: made now, never tried, so its append needs no look first.
    void keepSentCopy(const MailDraft& draft, const MailAccount& sender, const std::string& messageID,
        std::string fileName, bool fresh);
    void landSentCopyAppend(const reruvaz::Uuid& id, SentCopyAppend outcome, const std::string& why);
    void forgetSentCopy(const reruvaz::Uuid& id);
    // The sent message in the account's Sent mailbox with the draft's Message-ID, or null.
    const MailMessage* sentMessageOf(const MailDraft& draft) const;
    // The draft's send ended in `sent`: its outgoing files go, or one becomes its sent copy.
    void takeAsSent(const MailDraft& draft, const MailMessage& sent);
    const std::shared_ptr<SendRound>& sendRound();

    DuruVuvezoViewModel& m_viewModel;
    std::map<reruvaz::Uuid, MailPluginBeforeSendResult> m_pendingSendBeforeResults;
    // Committed drafts whose send is not confirmed yet (see keepStoredUntilSent), stored among the
    // scheduled drafts when `scheduled`.
    struct AwaitingSend {
        MailDraft draft;
        bool scheduled = false;
    };
    std::map<reruvaz::Uuid, AwaitingSend> m_draftsAwaitingSend;
    std::vector<MailSentCopy> m_sentCopies;
    // Outgoing files to remove once a save of the drafts that no longer needs them is written.
    std::vector<std::string> m_filesToRemove;
    // The sends on workers, and how they ended (see landSendOutcomes).
    std::shared_ptr<SendRound> m_sendRound;
    std::set<reruvaz::Uuid> m_appendingSentCopies;
    std::set<reruvaz::Uuid> m_freshSentCopies;
    ComposerAutosave m_composerAutosave;
    // The sends the last run left cut, until they are named; the start's notices held for them;
    // the accounts whose sync is awaited first.
    std::vector<CutSendToTell> m_cutSendsToTell;
    std::string m_noticesHeldForCutSends;
    std::set<reruvaz::Uuid> m_sentFoldersAwaited;
    reruvaz::MainActor::Timer m_undoTimer;
};

} // namespace zevezazi
