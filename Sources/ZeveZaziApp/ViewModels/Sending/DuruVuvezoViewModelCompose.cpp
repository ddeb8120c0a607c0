// The composer's entries: a new message, a reply, a reply to all and a forward, the saved drafts,
// and what the composer says over a draft that may have been sent.

#include <algorithm>
#include <set>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Files/DuruVuvezoViewModelFiles.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziCore/Composer/DraftSendFingerprint.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi {

namespace {

std::string prefixedSubject(const std::string& subject, std::string_view lowerPrefix, std::string_view prefix)
{
    if (reruvaz::text::lowercased(subject).starts_with(lowerPrefix))
        return subject;
    return std::string(prefix) + subject;
}

// `text` is the latest message's plain-text body.
std::string quotedBody(const std::string& suggestion, const MailMessage& latest, std::string_view text)
{
    std::string body = suggestion;
    body += "\n\n--- " + latest.from.displayFormatted() + " ---\n";
    bool first = true;
    while (true) {
        const std::size_t end = text.find('\n');
        if (!first)
            body += '\n';
        body += "> ";
        body += text.substr(0, end);
        first = false;
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return body;
}

// The latest message's references and then its own Message-ID, joined with single blanks; an
// empty Message-ID is left out, and with `skipEmpty` every empty reference too.
std::string referencesOf(const MailMessage& latest, bool skipEmpty)
{
    std::string references;
    const auto add = [&](const std::string& reference) {
        if (!(skipEmpty && reference.empty()))
            references += (references.empty() ? "" : " ") + reference;
    };
    for (const std::string& reference : latest.references)
        add(reference);
    if (!latest.messageIDHeader.empty())
        add(latest.messageIDHeader);
    return references;
}

} // namespace

std::optional<reruvaz::Uuid> DuruVuvezoViewModelSending::defaultComposeAccountID(
    const std::optional<reruvaz::Uuid>& preferred) const
{
    if (preferred)
        return preferred;
    for (const MailAccount& account : *m_viewModel.accounts) {
        if (!account.isSampleAccount())
            return account.id;
    }
    if (!m_viewModel.accounts->empty())
        return m_viewModel.accounts->front().id;
    return std::nullopt;
}

void DuruVuvezoViewModelSending::openComposer(MailDraft draft)
{
    draft.updatedAt = m_viewModel.clock().now();
    m_viewModel.activeComposeDraft.set(std::move(draft));
    m_viewModel.showComposerSheet.set(true);
}

void DuruVuvezoViewModelSending::openNewComposer(const std::string& to, const std::string& cc, const std::string& bcc,
    const std::string& subject, const std::string& body)
{
    MailDraft draft;
    draft.accountID = defaultComposeAccountID(*m_viewModel.selectedAccountID);
    draft.to = to;
    draft.cc = cc;
    draft.bcc = bcc;
    draft.subject = subject;
    draft.bodyText = body;
    if (const MailAccount* sender = m_viewModel.account(draft.accountID); sender && !sender->signature.empty())
        draft.bodyText += "\n\n--\n" + sender->signature;
    draft.trackOpens = *m_viewModel.defaultTrackNewEmails;
    openComposer(std::move(draft));
}

void DuruVuvezoViewModelSending::openReply(const MailThread& thread, bool forward, bool replyAll)
{
    const MailMessage* latest = thread.latestMessage();
    if (!latest)
        return;
    MailDraft draft;
    draft.accountID = m_viewModel.account(latest->accountID) ? std::optional(latest->accountID)
                                                             : defaultComposeAccountID(std::nullopt);
    const MailAccount* own = m_viewModel.account(draft.accountID);
    const std::string ownAddress = own ? reruvaz::text::lowercased(own->emailAddress) : std::string();
    const MailAddress& target = latest->replyTo ? *latest->replyTo : latest->from;
    draft.subject
        = forward ? prefixedSubject(latest->subject, "fwd:", "Fwd: ") : prefixedSubject(latest->subject, "re:", "Re: ");
    std::string quoted;
    try {
        quoted = latest->plainTextBody.value();
    } catch (const MailStoredTextError& error) {
        // The reply still opens, without the quotation, and says why it is missing.
        m_viewModel.m_files->reportUnreadableStoredText(error.what());
    }
    draft.bodyText = quotedBody(*m_viewModel.aiSuggestedReply, *latest, quoted);
    draft.trackOpens = *m_viewModel.defaultTrackNewEmails;
    if (!forward) {
        draft.to = target.email;
        if (!latest->messageIDHeader.empty())
            draft.inReplyToMessageID = latest->messageIDHeader;
        const std::string references = referencesOf(*latest, false);
        // One line of identifiers separated by single blanks (RFC 5322 §3.6.4).
        if (!references.empty())
            draft.referencesHeader = references;
        if (replyAll) {
            std::set<std::string> leftOut { reruvaz::text::lowercased(target.email), ownAddress };
            std::string cc;
            const auto take = [&](const std::vector<MailAddress>& addresses) {
                for (const MailAddress& address : addresses) {
                    if (address.email.empty() || !leftOut.insert(reruvaz::text::lowercased(address.email)).second)
                        continue;
                    cc += (cc.empty() ? "" : ", ") + address.email;
                }
            };
            take(latest->to);
            take(latest->cc);
            draft.cc = cc;
        }
    }
    openComposer(std::move(draft));
}

void DuruVuvezoViewModelSending::sendQuickReply(const MailThread& thread)
{
    const std::string text = reruvaz::text::trimWhitespaceAndNewlines(*m_viewModel.quickReplyText);
    if (text.empty())
        return;
    const MailMessage* latest = thread.latestMessage();
    if (!latest)
        return;
    MailDraft draft;
    draft.updatedAt = m_viewModel.clock().now();
    draft.accountID = latest->accountID;
    draft.to = (latest->replyTo ? *latest->replyTo : latest->from).email;
    draft.subject = prefixedSubject(latest->subject, "re:", "Re: ");
    draft.bodyText = text;
    draft.trackOpens = false;
    if (!latest->messageIDHeader.empty())
        draft.inReplyToMessageID = latest->messageIDHeader;
    draft.referencesHeader = referencesOf(*latest, true);
    // A refused reply keeps its text in the field.
    if (m_viewModel.evaluateBeforeSendAndQueue(draft))
        m_viewModel.quickReplyText.set("");
}

// A piece that is no address would be left out and the others sent to: the writer would think it
// went to everyone. Every send is checked here, before it is queued and again as it goes out.
std::optional<std::string> DuruVuvezoViewModelSending::unusableRecipientsError(const MailDraft& draft) const
{
    std::string unusable;
    for (const std::string* field : { &draft.to, &draft.cc, &draft.bcc }) {
        for (const std::string& piece : MIMEParserEngine::unusableAddressPieces(*field))
            unusable += (unusable.empty() ? "\u201C" : ", \u201C") + piece + "\u201D";
    }
    if (unusable.empty())
        return std::nullopt;
    return reruvaz::zirnText("Not an email address: " + unusable + ". Correct or remove it, then send again.",
        "E-posta adresi değil: " + unusable + ". Düzeltin ya da silin, sonra yeniden gönderin.", *m_viewModel.language);
}

void DuruVuvezoViewModelSending::saveDraft(const MailDraft& draft, bool silent)
{
    forgetComposerEditsOf(draft.id);
    MailDraft copy = draft;
    copy.updatedAt = m_viewModel.clock().now();
    if (replaceOrReleaseScheduledCopy(copy, true)) {
        m_viewModel.persistAll();
        if (!silent)
            m_viewModel.showToast(reruvaz::zirnText("Draft saved", "Taslak kaydedildi", *m_viewModel.language), false);
        return;
    }
    m_viewModel.drafts.modify([&](std::vector<MailDraft>& list) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const MailDraft& d) { return d.id == copy.id; });
        if (found != list.end())
            *found = std::move(copy);
        else
            list.insert(list.begin(), std::move(copy));
    });
    m_viewModel.persistAll();
    if (!silent)
        m_viewModel.showToast(reruvaz::zirnText("Draft saved", "Taslak kaydedildi", *m_viewModel.language), false);
}

void DuruVuvezoViewModelSending::deleteDraft(const MailDraft& draft)
{
    forgetComposerEditsOf(draft.id);
    replaceOrReleaseScheduledCopy(draft, false);
    // The files of attempts that may have gone say nothing once the draft is gone.
    removeFilesOnceSaved(draft.id);
    m_viewModel.drafts.modify([&](std::vector<MailDraft>& list) {
        std::erase_if(list, [&](const MailDraft& d) { return d.id == draft.id; });
    });
    m_viewModel.persistAll();
}

std::optional<ResendNotice> DuruVuvezoViewModelSending::resendNotice(const MailDraft& draft) const
{
    if (draft.sendState != MailDraftSendState::possiblySent)
        return std::nullopt;
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    const auto t = [language](std::string_view en, std::string_view tr) { return reruvaz::zirnText(en, tr, language); };
    const std::string named = "\u201C" + subjectForNotice(draft, language) + "\u201D";
    // Changed since that attempt, it goes under a Message-ID of its own (see ensureMessageID).
    const bool changed = draft.sendFingerprint && *draft.sendFingerprint != draftSendFingerprint(draft);
    // Not every server keeps a copy of sent mail in its Sent folder (this one may only have been
    // storing ours): the folder may show nothing either way, so the advice does not end there.
    return ResendNotice {
        .heading = t("Possibly sent", "Gönderilmiş olabilir"),
        .text = t("ZeveZazi closed, or the connection broke, while the server was taking this message, so it may "
                  "already have reached its recipients. Before sending it again, look for it in your Sent folder, "
                  "here or in your mail provider's webmail (some servers keep no copy of sent mail there), or ask a "
                  "recipient whether it arrived.",
            "Sunucu bu iletiyi alırken ZeveZazi kapandı ya da bağlantı koptu; ileti alıcılarına ulaşmış olabilir. "
            "Yeniden göndermeden önce Gönderilenler klasörünüze burada ya da e-posta sağlayıcınızın web postasında "
            "bakın (bazı sunucular gönderilen iletilerin kopyasını orada tutmaz) ya da bir alıcıya iletinin ulaşıp "
            "ulaşmadığını sorun."),
        .question = t("Send it again?", "Yeniden gönderilsin mi?"),
        .detail = changed
            ? reruvaz::zirnText(named
                    + " may already have reached its recipients. You changed it since, so it goes as a new message: "
                      "a recipient who has the first one gets both.",
                named
                    + " alıcılarına ulaşmış olabilir. O zamandan beri değiştirdiğiniz için yeni bir ileti olarak "
                      "gider: ilkini almış bir alıcı ikisini de alır.",
                language)
            : reruvaz::zirnText(named
                    + " may already have reached its recipients. Unchanged, it goes again as the same message: many "
                      "mail services then keep one copy, but a recipient may still get it twice.",
                named
                    + " alıcılarına ulaşmış olabilir. Değiştirilmediği için yine aynı ileti olarak gider: birçok "
                      "e-posta hizmeti o zaman tek kopya tutar, ama bir alıcı yine de iki kez alabilir.",
                language),
        .sendAnyway = t("Send Anyway", "Yine de Gönder"),
        .cancel = t("Cancel", "Vazgeç"),
    };
}

} // namespace zevezazi
