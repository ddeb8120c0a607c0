// The copies of sent messages for the servers' Sent folders, kept until the server has each, and
// the sends in doubt that a Sent folder shows were sent after all.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/VisibleText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/Sending/SendRound.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Composer/DraftSendFingerprint.h"
#include "ZeveZaziCore/IMAP/IMAPWriteBackPlan.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

constexpr double appendTimeoutSeconds = 25;

} // namespace

void DuruVuvezoViewModelSending::keepSentCopy(
    const MailDraft& draft, const MailAccount& sender, const std::string& messageID, std::string fileName, bool fresh)
{
    m_sentCopies.push_back({ draft.id, sender.id, messageID, std::move(fileName), m_viewModel.clock().now() });
    if (fresh)
        m_freshSentCopies.insert(draft.id);
    m_viewModel.m_saving->markDirty(PersistedCollection::drafts);
}

void DuruVuvezoViewModelSending::appendSentCopies(const std::optional<reruvaz::Uuid>& accountID)
{
    // Not once a quit began: what it would start is stored, for the next start.
    if (m_viewModel.m_terminated || (m_sendRound && m_sendRound->closed))
        return;
    std::vector<MailSentCopy> dropped;
    auto self = m_viewModel.shared_from_this();
    for (const MailSentCopy& copy : m_sentCopies) {
        if ((accountID && copy.accountID != *accountID) || m_appendingSentCopies.contains(copy.id))
            continue;
        const MailAccount* account = m_viewModel.account(copy.accountID);
        // Gone, or no longer keeping copies on the server: nothing to store them for.
        if (!account || !account->appendSentCopyToIMAP) {
            dropped.push_back(copy);
            continue;
        }
        m_appendingSentCopies.insert(copy.id);
        // A copy tried before may be there already, its answer lost: looked for first.
        const std::optional<std::string> lookFor
            = m_freshSentCopies.erase(copy.id) > 0 ? std::nullopt : std::optional(copy.messageID);
        reruvaz::WorkerPool::shared().post(
            [self, sending = this, account = *account, copy, lookFor, files = outgoingFiles()] {
                SentCopyAppend outcome = SentCopyAppend::stored;
                std::string why;
                const auto bytes = files.read(copy.fileName);
                if (!bytes) {
                    outcome = SentCopyAppend::missing;
                } else {
                    try {
                        const std::string password = self->store().loadPassword(account.id).value_or("");
                        NativeIMAPClient(appendTimeoutSeconds).appendToSentFolder(account, password, *bytes, lookFor);
                    } catch (const MailNetworkError& error) {
                        outcome = isRefusedForGood(error) ? SentCopyAppend::refused : SentCopyAppend::failed;
                        why = error.what();
                    } catch (const std::exception& error) {
                        outcome = SentCopyAppend::failed;
                        why = error.what();
                    }
                }
                try {
                    reruvaz::MainActor::post(
                        [self, sending, id = copy.id, outcome, why] { sending->landSentCopyAppend(id, outcome, why); });
                } catch (const std::logic_error&) {
                    // The main loop is gone: the copy stays stored, and is looked for next time.
                }
            });
    }
    for (const MailSentCopy& copy : dropped)
        forgetSentCopy(copy.id);
    if (!dropped.empty())
        m_viewModel.persistAll();
}

void DuruVuvezoViewModelSending::landSentCopyAppend(
    const reruvaz::Uuid& id, SentCopyAppend outcome, const std::string& why)
{
    m_appendingSentCopies.erase(id);
    // After the quit's last save, as if the program had ended there.
    if (m_viewModel.m_terminated)
        return;
    const auto found
        = std::find_if(m_sentCopies.begin(), m_sentCopies.end(), [&](const MailSentCopy& c) { return c.id == id; });
    if (found == m_sentCopies.end())
        return;
    const MailAccount* account = m_viewModel.account(found->accountID);
    const std::string address = account ? account->emailAddress : found->accountID.string();
    switch (outcome) {
    case SentCopyAppend::stored:
        break;
    case SentCopyAppend::missing:
        m_viewModel.logger().log(reruvaz::ZirnLogLevel::warn, "imap",
            "The copy of a sent message for the Sent folder of " + address + " could not be read back from "
                + found->fileName + "; it is not stored on the server.");
        break;
    case SentCopyAppend::refused: {
        // Ended like any refusal for good: told once, its file removed.
        m_viewModel.logger().log(reruvaz::ZirnLogLevel::warn, "imap",
            "The server refused for good to store the copy of a sent message in the Sent folder of " + address + ": "
                + why + ". It is not tried again.");
        const std::string words = reruvaz::text::asPlainLine(why);
        m_viewModel.showToast(reruvaz::zirnText("The mail server of " + address
                                      + " would not keep a copy of a sent message in its Sent folder: " + words
                                      + " The message itself was sent.",
                                  address
                                      + " posta sunucusu gönderilen bir iletinin kopyasını Gönderilenler klasöründe "
                                        "saklamadı: "
                                      + words + " İletinin kendisi gönderildi.",
                                  *m_viewModel.language),
            true);
        break;
    }
    case SentCopyAppend::failed:
        m_viewModel.logger().log(reruvaz::ZirnLogLevel::warn, "imap",
            "Could not store the copy of a sent message in the Sent folder of " + address + ": " + why
                + ". It is kept, and tried again at the next start or sync.");
        return;
    }
    forgetSentCopy(id);
    m_viewModel.persistAll();
}

void DuruVuvezoViewModelSending::forgetSentCopy(const reruvaz::Uuid& id)
{
    const auto found
        = std::find_if(m_sentCopies.begin(), m_sentCopies.end(), [&](const MailSentCopy& c) { return c.id == id; });
    if (found == m_sentCopies.end())
        return;
    removeFileOnceSaved(found->fileName);
    m_freshSentCopies.erase(id);
    m_sentCopies.erase(found);
    m_viewModel.m_saving->markDirty(PersistedCollection::drafts);
}

const MailMessage* DuruVuvezoViewModelSending::sentMessageOf(const MailDraft& draft) const
{
    if (!draft.sendMessageID)
        return nullptr;
    const MailAccount* sender = sendingAccount(draft);
    if (!sender)
        return nullptr;
    for (const SharedMailMessage& message : *m_viewModel.messages) {
        if (message->mailbox == MailMailboxKind::sent && message->accountID == sender->id
            && message->messageIDHeader == *draft.sendMessageID)
            return message.get();
    }
    return nullptr;
}

void DuruVuvezoViewModelSending::takeAsSent(const MailDraft& draft, const MailMessage& sent)
{
    const MailAccount* sender = sendingAccount(draft);
    // Our own copy, stored when the server took the message, whose send ended before the drafts
    // were saved without it: its copy for the server's Sent folder goes as any other.
    std::vector<std::string> names = outgoingFiles().namesOf(draft.id);
    if (sent.uid == 0 && !sent.remoteFolderName && sender && sender->appendSentCopyToIMAP && !names.empty()) {
        const OutgoingMessageFiles files = outgoingFiles();
        const auto newest = std::max_element(names.begin(), names.end(), [&](const auto& a, const auto& b) {
            std::error_code ignored;
            return std::filesystem::last_write_time(files.path(a), ignored)
                < std::filesystem::last_write_time(files.path(b), ignored);
        });
        keepSentCopy(draft, *sender, *draft.sendMessageID, *newest, false);
        removeFilesOnceSaved(draft.id, *newest);
    } else {
        removeFilesOnceSaved(draft.id);
    }
}

void DuruVuvezoViewModelSending::settleSendsFoundSent()
{
    std::vector<MailDraft> found;
    // Changed since the attempt that was sent: what the user wrote after it is a new message.
    std::vector<MailDraft> changedSince;
    for (const MailDraft& draft : *m_viewModel.drafts) {
        if (draft.sendState != MailDraftSendState::possiblySent)
            continue;
        if (const MailMessage* sent = sentMessageOf(draft)) {
            takeAsSent(draft, *sent);
            const bool changed = draft.sendFingerprint && *draft.sendFingerprint != draftSendFingerprint(draft);
            (changed ? changedSince : found).push_back(draft);
        }
    }
    if (found.empty() && changedSince.empty())
        return;
    const auto among = [](const std::vector<MailDraft>& list, const reruvaz::Uuid& id) {
        return std::any_of(list.begin(), list.end(), [&](const MailDraft& d) { return d.id == id; });
    };
    m_viewModel.drafts.modify([&](std::vector<MailDraft>& list) {
        std::erase_if(list, [&](const MailDraft& d) { return among(found, d.id); });
        for (MailDraft& draft : list) {
            if (!among(changedSince, draft.id))
                continue;
            draft.sendState.reset();
            draft.sendMessageID.reset();
            draft.sendFingerprint.reset();
        }
    });
    std::string text;
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    const auto say = [&](const MailDraft& draft, bool changed) {
        // A cut send the start has yet to name is named so, once.
        const auto cut = std::find_if(m_cutSendsToTell.begin(), m_cutSendsToTell.end(),
            [&](const CutSendToTell& told) { return told.draft.id == draft.id; });
        if (cut != m_cutSendsToTell.end()) {
            cut->cut = CutSend::sent;
            return;
        }
        const std::string named = "\u201C" + subjectForNotice(draft, language) + "\u201D";
        text += (text.empty() ? "" : " ")
            + (changed ? zirnText(named
                       + " as it was first sent is in your Sent folder: it was sent. Your changes since stay in "
                         "Drafts, and go as a new message.",
                   named
                       + " ilk gönderildiği hâliyle Gönderilenler klasörünüzde: gönderilmiş. Sonraki değişiklikleriniz "
                         "Taslaklar'da duruyor ve yeni bir ileti olarak gider.",
                   language)
                       : zirnText(named + " is in your Sent folder: it was sent. It is no longer in Drafts.",
                           named + " Gönderilenler klasörünüzde: gönderilmiş. Artık Taslaklar'da değil.", language));
    };
    for (const MailDraft& draft : found)
        say(draft, false);
    for (const MailDraft& draft : changedSince)
        say(draft, true);
    m_viewModel.persistAll();
    // Good news: shown as such, not as an error. Posted: at the start the window that shows
    // toasts is made after the loading.
    if (!text.empty()) {
        std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
        reruvaz::MainActor::post([weak, text = std::move(text)] {
            if (auto self = weak.lock())
                self->showToast(text, false, DuruVuvezoViewModel::fileToastLifetime);
        });
    }
    appendSentCopies();
}

void DuruVuvezoViewModelSending::accountConnected(const reruvaz::Uuid& accountID)
{
    settleSendsFoundSent();
    appendSentCopies(accountID);
}

} // namespace zevezazi
