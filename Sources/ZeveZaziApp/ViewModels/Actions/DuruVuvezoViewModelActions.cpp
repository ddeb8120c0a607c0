// The single-conversation actions: star, archive, trash, back to the inbox, snooze, remote images, unsubscribe and
// copying a one-time code; the feature object's construction, and the view model's action operations forwarded to it.

#include "ZeveZaziApp/ViewModels/Actions/DuruVuvezoViewModelActions.h"

#include <chrono>
#include <string>

#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Feedback/DuruVuvezoViewModelFeedback.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziCore/Models/MailURLCommand.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"

namespace zevezazi {

using reruvaz::zirnText;

DuruVuvezoViewModelActions::DuruVuvezoViewModelActions(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

void DuruVuvezoViewModelActions::toggleStar(const MailThread& thread)
{
    const MailThread before = thread;
    const bool starred = !before.isStarred;
    m_viewModel.m_messageList->editMessageFlags(
        DuruVuvezoViewModelMessages::messageIDs(before), std::nullopt, starred, before.messages);
    // Saved with the change for the server, which stays stored until the server has it.
    m_viewModel.m_sync->syncFlagMutationToServer(before.messages, std::nullopt, starred);
    m_viewModel.persistAll();
}

void DuruVuvezoViewModelActions::archiveThread(const MailThread& thread)
{
    moveThreadAway(thread, MailMailboxKind::archive,
        zirnText("Archived conversation", "Yazışma arşivlendi", *m_viewModel.language));
}

void DuruVuvezoViewModelActions::moveToTrash(const MailThread& thread)
{
    moveThreadAway(
        thread, MailMailboxKind::trash, zirnText("Moved to Trash", "Çöp Kutusuna taşındı", *m_viewModel.language));
}

void DuruVuvezoViewModelActions::moveThreadToInbox(const MailThread& thread)
{
    moveThreadAway(
        thread, MailMailboxKind::inbox, zirnText("Moved to Inbox", "Gelen Kutusuna taşındı", *m_viewModel.language));
}

// Archive, trash and back to the inbox: the messages leave the list and their snooze ends; the
// server follows.
void DuruVuvezoViewModelActions::moveThreadAway(
    const MailThread& thread, MailMailboxKind mailbox, const std::string& toast)
{
    const MailThread before = thread;
    const auto moved = m_viewModel.m_messageList->editMessages(
        DuruVuvezoViewModelMessages::messageIDs(before),
        [mailbox](MailMessage& message) {
            message.mailbox = mailbox;
            message.snoozedUntil.reset();
        },
        false, before.messages);
    if (*m_viewModel.selectedThreadID == before.id)
        m_viewModel.m_threadCaches->selectFirstVisibleThread();
    m_viewModel.m_sync->syncMoveToServer(moved, mailbox);
    m_viewModel.persistAll();
    m_viewModel.showToast(toast, false);
}

void DuruVuvezoViewModelActions::snoozeThread(const MailThread& thread, std::int64_t hours)
{
    applySnooze(thread, m_viewModel.m_clock->now() + std::chrono::hours(hours));
    const std::string count = std::to_string(hours);
    m_viewModel.showToast(
        zirnText("Snoozed for " + count + "h", count + " saat ertelendi", *m_viewModel.language), false);
}

void DuruVuvezoViewModelActions::snoozeThread(const MailThread& thread, reruvaz::TimePoint until)
{
    applySnooze(thread, until);
    const std::string date = m_viewModel.m_feedback->formatDateForToast(until);
    m_viewModel.showToast(
        zirnText("Snoozed until " + date, date + " tarihine ertelendi", *m_viewModel.language), false);
}

// The conversation's messages wait in the inbox, hidden until `until`, whatever mailbox they were in.
void DuruVuvezoViewModelActions::applySnooze(const MailThread& thread, reruvaz::TimePoint until)
{
    const MailThread before = thread;
    const auto moved = m_viewModel.m_messageList->editMessages(
        DuruVuvezoViewModelMessages::messageIDs(before),
        [until](MailMessage& message) {
            message.snoozedUntil = until;
            message.mailbox = MailMailboxKind::inbox;
        },
        false, before.messages);
    if (*m_viewModel.selectedThreadID == before.id)
        m_viewModel.m_threadCaches->selectFirstVisibleThread();
    m_viewModel.persistAll();
    // Mail snoozed from the archive or the trash waits in the server's inbox as well, as mail
    // snoozed from the inbox does: left where it was, other mail programs never saw it come back.
    // A Sent copy stays in Sent, where it also belongs.
    std::vector<std::pair<SharedMailMessage, SharedMailMessage>> filedAway;
    for (const auto& pair : moved) {
        if (pair.first->mailbox == MailMailboxKind::archive || pair.first->mailbox == MailMailboxKind::trash)
            filedAway.push_back(pair);
    }
    if (!filedAway.empty())
        m_viewModel.m_sync->syncMoveToServer(filedAway, MailMailboxKind::inbox);
}

void DuruVuvezoViewModelActions::toggleRemoteImages(const reruvaz::Uuid& messageID)
{
    m_viewModel.remoteImagesAllowedMessageIDs.modify([&](std::set<reruvaz::Uuid>& allowed) {
        if (!allowed.erase(messageID))
            allowed.insert(messageID);
    });
}

void DuruVuvezoViewModelActions::unsubscribe(const MailMessage& message)
{
    if (message.listUnsubscribeURL) {
        const std::string cleaned
            = PrivacyShieldEngine::cleanTrackingURLWithCount(*message.listUnsubscribeURL).cleanedURL;
        // The link comes from the mail: only a web address goes to the browser.
        if (reruvaz::ZirnWebBrowser::isOpenable(cleaned)) {
            if (m_viewModel.m_desktop.urlOpener)
                m_viewModel.m_desktop.urlOpener->open(cleaned);
            m_viewModel.showToast(zirnText("Opened clean unsubscribe link", "Temiz abonelik iptal bağlantısı açıldı",
                                      *m_viewModel.language),
                false);
            return;
        }
    }
    if (message.listUnsubscribeMailto) {
        const auto command = MailURLCommand::parse(*message.listUnsubscribeMailto);
        if (const auto* compose = command ? std::get_if<MailURLCommand::Compose>(&command->action) : nullptr) {
            if (m_viewModel.onOpenStudioRequested)
                m_viewModel.onOpenStudioRequested();
            m_viewModel.openNewComposer(compose->to, compose->cc, compose->bcc, compose->subject, compose->body);
        }
    }
}

void DuruVuvezoViewModelActions::copyOTP(const std::string& code)
{
    // A sign-in code: marked secret, so that clipboard managers keep it out of their history and
    // the desktop clears it after a minute unless something else was copied meanwhile.
    if (m_viewModel.m_desktop.clipboard)
        m_viewModel.m_desktop.clipboard->setText(code, true);
    m_viewModel.showToast(
        zirnText("OTP copied: " + code, "Doğrulama kodu kopyalandı: " + code, *m_viewModel.language), false);
}

// ---- the view model's operations, forwarded ----

void DuruVuvezoViewModel::toggleStar(const MailThread& thread) { m_actions->toggleStar(thread); }
void DuruVuvezoViewModel::archiveThread(const MailThread& thread) { m_actions->archiveThread(thread); }
void DuruVuvezoViewModel::moveToTrash(const MailThread& thread) { m_actions->moveToTrash(thread); }
void DuruVuvezoViewModel::moveThreadToInbox(const MailThread& thread) { m_actions->moveThreadToInbox(thread); }
void DuruVuvezoViewModel::snoozeThread(const MailThread& thread, std::int64_t hours)
{
    m_actions->snoozeThread(thread, hours);
}
void DuruVuvezoViewModel::snoozeThread(const MailThread& thread, reruvaz::TimePoint until)
{
    m_actions->snoozeThread(thread, until);
}
void DuruVuvezoViewModel::toggleRemoteImages(const reruvaz::Uuid& messageID)
{
    m_actions->toggleRemoteImages(messageID);
}
void DuruVuvezoViewModel::unsubscribe(const MailMessage& message) { m_actions->unsubscribe(message); }
void DuruVuvezoViewModel::copyOTP(const std::string& code) { m_actions->copyOTP(code); }
void DuruVuvezoViewModel::toggleThreadSelection(const std::string& threadID)
{
    m_actions->toggleThreadSelection(threadID);
}
void DuruVuvezoViewModel::selectThreads(const std::vector<std::string>& threadIDs)
{
    m_actions->selectThreads(threadIDs);
}
std::vector<MailThread> DuruVuvezoViewModel::selectedThreadsForBulk() const
{
    return m_actions->selectedThreadsForBulk();
}
void DuruVuvezoViewModel::bulkArchive() { m_actions->bulkArchive(); }
void DuruVuvezoViewModel::bulkTrash() { m_actions->bulkTrash(); }
void DuruVuvezoViewModel::bulkMarkRead(bool isRead) { m_actions->bulkMarkRead(isRead); }
void DuruVuvezoViewModel::bulkStar() { m_actions->bulkStar(); }
bool DuruVuvezoViewModel::isEditingInBulk() const { return m_actions->isEditingInBulk(); }
void DuruVuvezoViewModel::bulkApplyLabel(const MailLabel& label) { m_actions->bulkApplyLabel(label); }

} // namespace zevezazi
