// Outgoing dispatch: a draft whose undo window passed, or whose scheduled time came, becomes a sent
// message over SMTP (the demo account only pretends), with its follow-up, Sent-folder copy and
// after-send plugins.

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/SystemErrorText.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/Plugins/DuruVuvezoViewModelPlugins.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/Sending/SendRound.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"
#include "ZeveZaziCore/SMTP/NativeSMTPClient.h"
#include "ZeveZaziCore/SMTP/SMTPSession.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

constexpr double mailTimeoutSeconds = 25;
constexpr std::size_t rawPreviewBytes = 24'576;

MailAddress senderOf(const MailAccount& account)
{
    return MailAddress(reruvaz::text::trimWhitespaceAndNewlines(account.displayName),
        reruvaz::text::trimWhitespaceAndNewlines(account.emailAddress));
}

} // namespace

// The start of the raw message as text, cut back to a whole character so a preview is never lost
// to a cut inside one.
std::optional<std::string> DuruVuvezoViewModelSending::rawSourcePreview(std::span<const std::uint8_t> raw)
{
    std::size_t length = std::min(raw.size(), rawPreviewBytes);
    if (length < raw.size()) {
        while (length > 0 && (raw[length] & 0xC0) == 0x80)
            --length;
    }
    std::string text(reinterpret_cast<const char*>(raw.data()), length);
    if (!reruvaz::text::isValidUtf8(text))
        return std::nullopt;
    return text;
}

// The sent copy keeps the very HTML that went out.
std::string DuruVuvezoViewModelSending::renderSentHTML(const MailDraft& draft) { return MIMEComposer::htmlBody(draft); }

MailMessage DuruVuvezoViewModelSending::makeSentCopy(const MailDraft& draft, const MailAccount& sender,
    std::string messageID, const MailPluginBeforeSendResult& result) const
{
    MailMessage sent;
    sent.id = reruvaz::Uuid::random();
    sent.accountID = sender.id;
    sent.messageIDHeader = std::move(messageID);
    sent.inReplyTo = draft.inReplyToMessageID;
    sent.threadID = draft.inReplyToMessageID ? *draft.inReplyToMessageID : sent.messageIDHeader;
    sent.mailbox = MailMailboxKind::sent;
    sent.from = senderOf(sender);
    sent.to = MIMEParserEngine::parseAddressList(draft.to);
    sent.cc = MIMEParserEngine::parseAddressList(draft.cc);
    sent.subject = draft.subject.empty() ? "(No Subject)" : draft.subject;
    sent.date = m_viewModel.clock().now();
    sent.snippet = "";
    sent.plainTextBody = draft.bodyText;
    sent.htmlBody = renderSentHTML(draft);
    sent.isRead = true;
    sent.trackingToken = result.trackingToken;
    sent.pluginBadges = result.badges;
    return sent;
}

// The account a draft goes out from: its own, never another one. A draft without an account
// (none is made by the composer) takes the first real account, else the demo account.
const MailAccount* DuruVuvezoViewModelSending::sendingAccount(const MailDraft& draft) const
{
    if (draft.accountID)
        return m_viewModel.account(draft.accountID);
    return m_viewModel.account(defaultComposeAccountID(std::nullopt));
}

void DuruVuvezoViewModelSending::dispatchOutgoingMail(const MailDraft& draft)
{
    const MailAccount* found = sendingAccount(draft);
    if (!found) {
        // Kept, so the user can pick an account and send again.
        keepUnsentInDrafts(draft,
            m_viewModel.accounts->empty()
                ? zirnText(
                    "No sending account configured.", "Gönderici hesap yapılandırılmamış.", *m_viewModel.language)
                : zirnText("The account this draft was written from no longer exists. The draft is kept in "
                           "Drafts; choose another account and send it again.",
                    "Bu taslağın yazıldığı hesap artık yok. Taslak, Taslaklar'da tutuldu; başka bir "
                    "hesap seçip yeniden gönderin.",
                    *m_viewModel.language));
        return;
    }
    // A scheduled copy replaced by a save never passed Send's check.
    if (const auto error = unusableRecipientsError(draft)) {
        keepUnsentInDrafts(draft, *error);
        return;
    }
    const MailAccount sender = *found;
    std::optional<MailPluginBeforeSendResult> cached;
    if (const auto entry = m_pendingSendBeforeResults.find(draft.id); entry != m_pendingSendBeforeResults.end()) {
        cached = std::move(entry->second);
        m_pendingSendBeforeResults.erase(entry);
    }
    // The worker holds the view model, and with it this object, until its report is posted.
    auto self = m_viewModel.shared_from_this();
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    const std::shared_ptr<SendRound> round = sendRound();
    round->begin();
    reruvaz::WorkerPool::shared().post(
        [self, sending = this, round, files = outgoingFiles(), draft, sender, cached, lang] {
            // Off the main thread: plugins, the keyring and the SMTP dialogue all block.
            MailDraft ready = draft;
            MailPluginBeforeSendResult result;
            if (cached) {
                result = *cached;
            } else {
                MailDraft bypassing = draft;
                bypassing.bypassPluginWarnings = true;
                result = self->pluginManager().runBeforeSend(bypassing, senderOf(sender), lang);
                DuruVuvezoViewModelPlugins::foldBeforeSendResult(ready, result, sender.emailAddress);
            }
            if (sender.isSampleAccount()) {
                round->end(std::nullopt);
                reruvaz::MainActor::post(
                    [self, sending, ready, sender, result] { sending->finishDemoSend(ready, sender, result); });
                return;
            }
            SendOutcome outcome;
            outcome.draft = ready;
            outcome.sender = sender;
            outcome.result = result;
            outcome.password = self->store().loadPassword(sender.id).value_or("");
            NativeSMTPSendWatch watch;
            // Stored, and on disk, before the first byte of the message goes: a kill from there on
            // leaves the next start knowing that the server may have it.
            watch.beforeMessageGoes = [&](const ComposedRFC5322Message& composed) {
                if (round->closed)
                    throw std::runtime_error("The program quit before the message went");
                std::error_code error;
                outcome.fileName = files.write(draft.id, composed.rawData, error);
                if (error)
                    throw std::runtime_error(zirnText("The message could not be kept in " + files.path({}).string()
                            + " before it went (" + reruvaz::systemErrorText(error, lang) + "), so it was not sent",
                        "İleti gönderilmeden önce " + files.path({}).string() + " içinde saklanamadı ("
                            + reruvaz::systemErrorText(error, lang) + "), bu yüzden gönderilmedi",
                        lang));
            };
            try {
                outcome.composed = NativeSMTPClient(mailTimeoutSeconds).send(ready, sender, outcome.password, watch);
                outcome.kind = SendOutcome::Kind::accepted;
            } catch (const MailNetworkError& error) {
                outcome.description = error.description(lang);
                // Only the server's answer is missing: it may have taken the message.
                const bool unconfirmed = error.detail() == SMTPSession::deliveryUnconfirmed;
                outcome.kind = unconfirmed && !outcome.fileName.empty() ? SendOutcome::Kind::possiblySent
                                                                        : SendOutcome::Kind::failed;
            } catch (const MailComposerError& error) {
                outcome.description = error.description(lang);
            } catch (const std::exception& error) {
                outcome.description = error.what();
            }
            round->end(std::move(outcome));
            try {
                reruvaz::MainActor::post([self, sending] { sending->landSendOutcomes(); });
            } catch (const std::logic_error&) {
                // The main loop is gone: a quit took the outcome in, or nothing will.
            }
        });
}

const std::shared_ptr<SendRound>& DuruVuvezoViewModelSending::sendRound()
{
    if (!m_sendRound)
        m_sendRound = std::make_shared<SendRound>();
    return m_sendRound;
}

void DuruVuvezoViewModelSending::landSendOutcomes()
{
    // After the quit's last save, as if the program had ended there: the next start finds the send
    // as the quit left it.
    if (m_viewModel.m_terminated || !m_sendRound)
        return;
    for (SendOutcome& outcome : m_sendRound->take()) {
        switch (outcome.kind) {
        case SendOutcome::Kind::accepted:
            finishSend(outcome);
            break;
        case SendOutcome::Kind::possiblySent:
            keepPossiblySent(outcome);
            break;
        case SendOutcome::Kind::failed:
            failSend(outcome);
            break;
        }
    }
}

void DuruVuvezoViewModelSending::finishSend(SendOutcome& outcome)
{
    const MailDraft& draft = outcome.draft;
    const MailAccount& sender = outcome.sender;
    const ComposedRFC5322Message& composed = *outcome.composed;
    MailMessage sent = makeSentCopy(draft, sender, composed.messageID, outcome.result);
    sent.rawSourcePreview = rawSourcePreview(composed.rawData);
    storeSentCopy(draft, sent);
    // The copy for the server's Sent folder is stored in the same save that takes the draft out,
    // and kept until the server has it; the draft's other files go with it.
    if (sender.appendSentCopyToIMAP) {
        std::string name = outcome.fileName;
        if (name.empty()) {
            std::error_code error;
            name = outgoingFiles().write(draft.id, composed.rawData, error);
        }
        removeFilesOnceSaved(draft.id, name);
        if (!name.empty()) {
            keepSentCopy(draft, sender, composed.messageID, name, true);
            appendSentCopies(sender.id);
        }
    } else {
        removeFilesOnceSaved(draft.id);
    }
    m_viewModel.m_plugins->runAfterSendPlugins(sent, outcome.result);
    m_viewModel.persistAll();
    m_viewModel.logger().log(reruvaz::ZirnLogLevel::info, "smtp",
        "Sent email via SMTP (" + sender.smtpHost + ") to " + std::to_string(composed.recipients.size())
            + " recipient(s)");
    m_viewModel.showToast(
        zirnText("Email sent successfully", "E-posta başarıyla gönderildi", *m_viewModel.language), false);
}

void DuruVuvezoViewModelSending::finishDemoSend(
    const MailDraft& draft, const MailAccount& sender, const MailPluginBeforeSendResult& result)
{
    std::string lower = reruvaz::Uuid::random().string();
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    MailMessage sent = makeSentCopy(draft, sender, "<sent-" + lower + "@zevezazi.local>", result);
    sent.isSample = true;
    storeSentCopy(draft, sent);
    m_viewModel.m_plugins->runAfterSendPlugins(sent, result);
    m_viewModel.persistAll();
    m_viewModel.showToast(result.trackingToken
            ? zirnText("Sent with ViveDozev active (Demo Inbox)", "ViveDozev aktif olarak gönderildi (Demo Kutusu)",
                *m_viewModel.language)
            : zirnText("Sent (Demo Inbox — add a real account for live SMTP)",
                "Gönderildi (Demo Kutusu — canlı SMTP için gerçek hesap ekleyin)", *m_viewModel.language),
        false);
}

void DuruVuvezoViewModelSending::storeSentCopy(const MailDraft& draft, const MailMessage& sent)
{
    releaseStoredUntilSent(draft.id);
    m_viewModel.m_messageList->insertSentMessage(std::make_shared<const MailMessage>(sent));
    if (draft.followUpDays && *draft.followUpDays >= 1) {
        const auto addresses = MIMEParserEngine::parseAddressList(draft.to);
        const std::string recipient = addresses.empty() ? draft.to : addresses.front().email;
        if (!recipient.empty())
            m_viewModel.addFollowUpReminder(sent.threadID, sent.subject, recipient, *draft.followUpDays, true);
    }
}

void DuruVuvezoViewModelSending::failSend(const SendOutcome& outcome)
{
    m_viewModel.logger().log(reruvaz::ZirnLogLevel::error, "smtp",
        "SMTP send failed for " + outcome.sender.emailAddress + ": " + outcome.description);
    // Refused after it was handed over: this attempt's file says nothing any more.
    if (!outcome.fileName.empty())
        removeFileOnceSaved(outcome.fileName);
    keepUnsentInDrafts(outcome.draft,
        zirnText(
            "Send failed: " + outcome.description, "Gönderim başarısız: " + outcome.description, *m_viewModel.language),
        outcome.fileName);
}

void DuruVuvezoViewModelSending::keepPossiblySent(const SendOutcome& outcome)
{
    m_viewModel.logger().log(reruvaz::ZirnLogLevel::warn, "smtp",
        "SMTP send to " + outcome.sender.smtpHost
            + " ended without the server's answer to the message: " + outcome.description);
    MailDraft draft = outcome.draft;
    draft.sendState = MailDraftSendState::possiblySent;
    const std::string subject = subjectForNotice(draft, *m_viewModel.language);
    keepUnsentInDrafts(draft,
        zirnText("\u201C" + subject + "\u201D may have been sent: " + outcome.description
                + ". It is in Drafts, marked \u201CPossibly sent\u201D; check your Sent folder or ask a recipient "
                  "before sending it again.",
            "\u201C" + subject + "\u201D gönderilmiş olabilir: " + outcome.description
                + ". \u201CGönderilmiş olabilir\u201D işaretiyle Taslaklar'da duruyor; yeniden göndermeden önce "
                  "Gönderilenler klasörünüze bakın ya da bir alıcıya sorun.",
            *m_viewModel.language));
}

void DuruVuvezoViewModelSending::keepUnsentInDrafts(MailDraft draft, const std::string& why, const std::string& ended)
{
    m_pendingSendBeforeResults.erase(draft.id);
    releaseStoredUntilSent(draft.id);
    if (draft.sendState != MailDraftSendState::possiblySent)
        draft.sendState = stateAfterUnsentAttempt(draft.id, ended);
    saveDraft(draft, true);
    m_viewModel.showToast(why, true);
}

std::string DuruVuvezoViewModelSending::subjectForNotice(const MailDraft& draft, reruvaz::ZirnLanguage language)
{
    return draft.subject.empty() ? zirnText("(No Subject)", "(Konu Yok)", language) : draft.subject;
}

} // namespace zevezazi
