// Sends cut by a quit or a kill: the quit's wait for those talking to their server, what the
// next start makes of those it finds waiting, and the outgoing files that say which of them the
// server may have.

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/Sending/SendRound.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

using reruvaz::zirnText;

std::string DuruVuvezoViewModelSending::describeCut(
    CutSend cut, const std::string& subject, reruvaz::ZirnLanguage language)
{
    const std::string named = "\u201C" + subject + "\u201D";
    switch (cut) {
    case CutSend::notSent:
        return zirnText(named + " was not sent: ZeveZazi closed before it went out. It is in Drafts.",
            named + " gönderilmedi: ZeveZazi ileti gitmeden kapandı. Taslaklar'da duruyor.", language);
    case CutSend::goesNow:
        return zirnText(named + " was not sent when ZeveZazi closed; it keeps its schedule and goes out now.",
            named + " ZeveZazi kapandığında gönderilmemişti; zamanlamasını koruyor ve şimdi gönderiliyor.", language);
    case CutSend::sent:
        return zirnText(named + " was sent before ZeveZazi closed; it is in your Sent folder.",
            named + " ZeveZazi kapanmadan önce gönderilmişti; Gönderilenler klasörünüzde.", language);
    case CutSend::possiblySent:
        return zirnText(named
                + " may have been sent: ZeveZazi closed while the server was taking it. It is in Drafts, marked "
                  "\u201CPossibly sent\u201D; check your Sent folder or ask a recipient before sending it again.",
            named
                + " gönderilmiş olabilir: ZeveZazi, sunucu iletiyi alırken kapandı. \u201CGönderilmiş olabilir\u201D "
                  "işaretiyle Taslaklar'da duruyor; yeniden göndermeden önce Gönderilenler klasörünüze bakın ya da "
                  "bir alıcıya sorun.",
            language);
    }
    return {};
}

OutgoingMessageFiles DuruVuvezoViewModelSending::outgoingFiles() const
{
    return OutgoingMessageFiles(m_viewModel.store().baseDirectory());
}

void DuruVuvezoViewModelSending::takeCutSends()
{
    const OutgoingMessageFiles files = outgoingFiles();
    const auto name = [&](CutSend cut, const MailDraft& draft) { m_cutSendsToTell.push_back({ draft, cut }); };
    // A draft with an outgoing file and no state was cut too: its send's state never reached the
    // disk (saves wait while a large mailbox is read at the start), but its message went to the
    // server. Left as it is, a scheduled one would go a second time by itself.
    const std::set<reruvaz::Uuid> handedOver = files.draftsWithFiles();
    const auto cut = [&](const MailDraft& draft) {
        return draft.sendState == MailDraftSendState::waiting || (!draft.sendState && handedOver.contains(draft.id));
    };
    std::vector<MailDraft> drafts = *m_viewModel.drafts;
    std::vector<MailDraft> scheduled = *m_viewModel.scheduledDrafts;
    const bool anyCut
        = std::any_of(drafts.begin(), drafts.end(), cut) || std::any_of(scheduled.begin(), scheduled.end(), cut);
    if (anyCut) {
        // One whose sent copy was stored before the kill (the messages are saved ahead of the
        // drafts) was taken by the server.
        std::vector<reruvaz::Uuid> sent;
        for (MailDraft& draft : drafts) {
            if (!cut(draft))
                continue;
            const bool given = handedOver.contains(draft.id);
            if (const MailMessage* copy = given ? sentMessageOf(draft) : nullptr) {
                takeAsSent(draft, *copy);
                sent.push_back(draft.id);
                name(CutSend::sent, draft);
                continue;
            }
            if (given)
                draft.sendState = MailDraftSendState::possiblySent;
            else
                draft.sendState.reset();
            name(given ? CutSend::possiblySent : CutSend::notSent, draft);
        }
        std::erase_if(
            drafts, [&](const MailDraft& d) { return std::find(sent.begin(), sent.end(), d.id) != sent.end(); });
        // A scheduled one the server may have is never sent again by itself: it waits among the
        // drafts for the user, as any other.
        std::vector<MailDraft> stillScheduled;
        for (MailDraft& draft : scheduled) {
            if (!cut(draft)) {
                stillScheduled.push_back(std::move(draft));
                continue;
            }
            if (!handedOver.contains(draft.id)) {
                draft.sendState.reset();
                name(CutSend::goesNow, draft);
                stillScheduled.push_back(std::move(draft));
                continue;
            }
            if (const MailMessage* copy = sentMessageOf(draft)) {
                takeAsSent(draft, *copy);
                name(CutSend::sent, draft);
                continue;
            }
            draft.sendState = MailDraftSendState::possiblySent;
            draft.scheduledSendDate.reset();
            name(CutSend::possiblySent, draft);
            drafts.insert(drafts.begin(), std::move(draft));
        }
        m_viewModel.drafts.set(std::move(drafts));
        m_viewModel.scheduledDrafts.set(std::move(stillScheduled));
        // Named once: the next start finds them as they are now (saved at once, or with the
        // messages when they are still being read), whether or not this one got to name them.
        m_viewModel.m_saving->markDirty(PersistedCollection::drafts);
        m_viewModel.m_saving->markDirty(PersistedCollection::scheduledDrafts);
        m_viewModel.persistAll();
    }
    // What the stored state names is kept: the attempts of drafts possibly sent, and the sent copies.
    std::set<reruvaz::Uuid> keptDrafts;
    for (const MailDraft& draft : *m_viewModel.drafts) {
        if (draft.sendState == MailDraftSendState::possiblySent)
            keptDrafts.insert(draft.id);
    }
    std::set<std::string> keptNames;
    for (const MailSentCopy& copy : m_sentCopies)
        keptNames.insert(copy.fileName);
    files.removeAllBut(keptDrafts, keptNames);
}

void DuruVuvezoViewModelSending::holdNoticeForCutSends(const std::string& text)
{
    if (!text.empty())
        m_noticesHeldForCutSends += (m_noticesHeldForCutSends.empty() ? "" : " ") + text;
}

void DuruVuvezoViewModelSending::tellCutSendsOnceKnown()
{
    settleSendsFoundSent();
    if (m_cutSendsToTell.empty())
        return;
    // A send in doubt may be in its account's Sent folder after all: filed there by a server that
    // does so itself, or stored there by the last run. Naming it before the folder is read would
    // call it possibly sent and then sent, at the same start.
    std::vector<reruvaz::Uuid> toRead;
    for (const CutSendToTell& told : m_cutSendsToTell) {
        if (told.cut != CutSend::possiblySent)
            continue;
        const MailAccount* account = sendingAccount(told.draft);
        if (!account || account->isSampleAccount() || !account->isEnabled)
            continue;
        if (m_sentFoldersAwaited.insert(account->id).second)
            toRead.push_back(account->id);
    }
    if (toRead.empty()) {
        tellCutSends();
        return;
    }
    // In a turn of its own, after the start. One account after another, as every sync goes; an
    // account removed meanwhile has nothing to read.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    const std::weak_ptr<std::function<void(std::size_t)>> step = next;
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    *next = [weak, toRead, step](std::size_t index) {
        const auto self = weak.lock();
        const auto keep = step.lock();
        if (!self || !keep || index >= toRead.size() || self->m_terminated)
            return;
        const MailAccount* account = self->account(toRead[index]);
        if (!account) {
            self->m_sending->accountSyncEnded(toRead[index]);
            (*keep)(index + 1);
            return;
        }
        self->syncAccount(*account, false, [keep, index] { (*keep)(index + 1); });
    };
    reruvaz::MainActor::post([next] { (*next)(0); });
}

void DuruVuvezoViewModelSending::accountSyncEnded(const reruvaz::Uuid& accountID)
{
    if (m_sentFoldersAwaited.erase(accountID) > 0 && m_sentFoldersAwaited.empty())
        tellCutSends();
}

void DuruVuvezoViewModelSending::tellCutSends()
{
    if (m_cutSendsToTell.empty())
        return;
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    std::string text = std::exchange(m_noticesHeldForCutSends, {});
    // Good news alone is no error; anything the user still has to act on (a damaged file, a
    // draft to send again or to check) is.
    bool toActOn = !text.empty();
    for (const CutSendToTell& told : std::exchange(m_cutSendsToTell, {})) {
        const bool waitsForUser = told.cut == CutSend::notSent || told.cut == CutSend::possiblySent;
        toActOn = toActOn || waitsForUser;
        m_viewModel.logger().log(waitsForUser ? reruvaz::ZirnLogLevel::warn : reruvaz::ZirnLogLevel::info, "smtp",
            describeCut(told.cut, subjectForNotice(told.draft, reruvaz::ZirnLanguage::en), reruvaz::ZirnLanguage::en));
        text += (text.empty() ? "" : " ") + describeCut(told.cut, subjectForNotice(told.draft, language), language);
    }
    // Posted: at a start without a send in doubt the window that shows toasts is made after the
    // loading, and watches from then on.
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    reruvaz::MainActor::post([weak, text = std::move(text), toActOn] {
        if (auto self = weak.lock())
            self->showToast(text, toActOn, DuruVuvezoViewModel::fileToastLifetime);
    });
}

void DuruVuvezoViewModelSending::finishSendsBeforeQuit(std::chrono::steady_clock::time_point deadline)
{
    if (!m_sendRound)
        return;
    if (!m_sendRound->waitUntilTalkingEnds(deadline))
        m_viewModel.logger().log(reruvaz::ZirnLogLevel::warn, "smtp",
            "Quit while a send was still talking to its SMTP server; the next start names it.");
    m_sendRound->closed = true;
    landSendOutcomes();
}

std::optional<MailDraftSendState> DuruVuvezoViewModelSending::stateAfterUnsentAttempt(
    const reruvaz::Uuid& draftID, const std::string& ended) const
{
    std::vector<std::string> names = outgoingFiles().namesOf(draftID);
    std::erase(names, ended);
    std::erase_if(names, [&](const std::string& name) {
        return std::find(m_filesToRemove.begin(), m_filesToRemove.end(), name) != m_filesToRemove.end();
    });
    if (names.empty())
        return std::nullopt;
    return MailDraftSendState::possiblySent;
}

void DuruVuvezoViewModelSending::removeFilesOnceSaved(const reruvaz::Uuid& draftID, const std::string& except)
{
    for (const std::string& name : outgoingFiles().namesOf(draftID)) {
        if (name != except)
            removeFileOnceSaved(name);
    }
}

void DuruVuvezoViewModelSending::removeFileOnceSaved(const std::string& name)
{
    if (std::find(m_filesToRemove.begin(), m_filesToRemove.end(), name) == m_filesToRemove.end())
        m_filesToRemove.push_back(name);
    m_viewModel.m_saving->markDirty(PersistedCollection::drafts);
}

} // namespace zevezazi
