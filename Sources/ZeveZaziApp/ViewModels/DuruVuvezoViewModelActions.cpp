// The single-conversation actions: star, archive, trash, back to the inbox, snooze, remote images, unsubscribe and
// copying a one-time code.

#include <chrono>

#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziCore/Models/MailURLCommand.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"

namespace zevezazi {

using reruvaz::zirnText;

void DuruVuvezoViewModel::toggleStar(const MailThread& thread)
{
    const MailThread before = thread;
    const bool starred = !before.isStarred;
    editMessageFlags(messageIDs(before), std::nullopt, starred, before.messages);
    persistAll();
    m_sync->syncFlagMutationToServer(before.messages, std::nullopt, starred);
}

void DuruVuvezoViewModel::archiveThread(const MailThread& thread)
{
    moveThreadAway(
        thread, MailMailboxKind::archive, zirnText("Archived conversation", "Yazışma arşivlendi", *language));
}

void DuruVuvezoViewModel::moveToTrash(const MailThread& thread)
{
    moveThreadAway(thread, MailMailboxKind::trash, zirnText("Moved to Trash", "Çöp Kutusuna taşındı", *language));
}

void DuruVuvezoViewModel::moveThreadToInbox(const MailThread& thread)
{
    moveThreadAway(thread, MailMailboxKind::inbox, zirnText("Moved to Inbox", "Gelen Kutusuna taşındı", *language));
}

// Archive, trash and back to the inbox: the messages leave the list and their snooze ends; the
// server follows.
void DuruVuvezoViewModel::moveThreadAway(const MailThread& thread, MailMailboxKind mailbox, const std::string& toast)
{
    const MailThread before = thread;
    const auto moved = editMessages(
        messageIDs(before),
        [mailbox](MailMessage& message) {
            message.mailbox = mailbox;
            message.snoozedUntil.reset();
        },
        false, before.messages);
    if (*selectedThreadID == before.id)
        selectFirstVisibleThread();
    persistAll();
    showToast(toast, false);
    m_sync->syncMoveToServer(moved, mailbox);
}

void DuruVuvezoViewModel::snoozeThread(const MailThread& thread, std::int64_t hours)
{
    applySnooze(thread, m_clock->now() + std::chrono::hours(hours));
    const std::string count = std::to_string(hours);
    showToast(zirnText("Snoozed for " + count + "h", count + " saat ertelendi", *language), false);
}

// The conversation's messages wait in the inbox, hidden until `until`, whatever mailbox they were in.
void DuruVuvezoViewModel::applySnooze(const MailThread& thread, reruvaz::TimePoint until)
{
    const MailThread before = thread;
    const auto moved = editMessages(
        messageIDs(before),
        [until](MailMessage& message) {
            message.snoozedUntil = until;
            message.mailbox = MailMailboxKind::inbox;
        },
        false, before.messages);
    if (*selectedThreadID == before.id)
        selectFirstVisibleThread();
    persistAll();
    // Mail snoozed from the archive or the trash waits in the server's inbox as well, as mail
    // snoozed from the inbox does: left where it was, other mail programs never saw it come back.
    // A Sent copy stays in Sent, where it also belongs.
    std::vector<std::pair<SharedMailMessage, SharedMailMessage>> filedAway;
    for (const auto& pair : moved) {
        if (pair.first->mailbox == MailMailboxKind::archive || pair.first->mailbox == MailMailboxKind::trash)
            filedAway.push_back(pair);
    }
    if (!filedAway.empty())
        m_sync->syncMoveToServer(filedAway, MailMailboxKind::inbox);
}

void DuruVuvezoViewModel::toggleRemoteImages(const reruvaz::Uuid& messageID)
{
    remoteImagesAllowedMessageIDs.modify([&](std::set<reruvaz::Uuid>& allowed) {
        if (!allowed.erase(messageID))
            allowed.insert(messageID);
    });
}

void DuruVuvezoViewModel::unsubscribe(const MailMessage& message)
{
    if (message.listUnsubscribeURL) {
        const std::string cleaned
            = PrivacyShieldEngine::cleanTrackingURLWithCount(*message.listUnsubscribeURL).cleanedURL;
        // The link comes from the mail: only a web address goes to the browser.
        if (reruvaz::ZirnWebBrowser::isOpenable(cleaned)) {
            if (m_desktop.urlOpener)
                m_desktop.urlOpener->open(cleaned);
            showToast(
                zirnText("Opened clean unsubscribe link", "Temiz abonelik iptal bağlantısı açıldı", *language), false);
            return;
        }
    }
    if (message.listUnsubscribeMailto) {
        const auto command = MailURLCommand::parse(*message.listUnsubscribeMailto);
        if (const auto* compose = command ? std::get_if<MailURLCommand::Compose>(&command->action) : nullptr) {
            if (onOpenStudioRequested)
                onOpenStudioRequested();
            openNewComposer(compose->to, compose->cc, compose->bcc, compose->subject, compose->body);
        }
    }
}

void DuruVuvezoViewModel::copyOTP(const std::string& code)
{
    // A sign-in code: marked secret, so that clipboard managers keep it out of their history and
    // the desktop clears it after a minute unless something else was copied meanwhile.
    if (m_desktop.clipboard)
        m_desktop.clipboard->setText(code, true);
    showToast(zirnText("OTP copied: " + code, "Doğrulama kodu kopyalandı: " + code, *language), false);
}

} // namespace zevezazi
