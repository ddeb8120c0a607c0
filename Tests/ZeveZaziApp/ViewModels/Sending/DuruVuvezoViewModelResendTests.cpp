// What the start says of a send cut after the server's answer, what becomes of a draft possibly
// sent whose attempt turns up in the Sent folder, and what the composer is given to say and ask
// over such a draft. (Sent again against the SMTP server: DuruVuvezoViewModelSendCutTests.)

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/LoopbackHelper.h"
#include "ZeveZaziApp/ViewModels/Sending/OutgoingMessageFiles.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziCore/Composer/DraftSendFingerprint.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

void writeResendFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void keepOutgoingFile(ViewModelHarness& h, const reruvaz::Uuid& draftID, const std::string& raw)
{
    std::error_code error;
    OutgoingMessageFiles(h.dataFolder())
        .write(draftID, std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()), error);
    ASSERT_FALSE(error);
}

// The toasts that name `subject` in quotation marks.
std::vector<std::pair<std::string, bool>> toastsNaming(const ToastLog& toasts, const std::string& subject)
{
    std::vector<std::pair<std::string, bool>> found;
    for (const auto& toast : toasts.texts) {
        if (toast.first.find("\u201C" + subject + "\u201D") != std::string::npos)
            found.push_back(toast);
    }
    return found;
}

// A kill just after the server's 250: the sent copy was stored with the messages, the drafts still
// say the send was under way. The start names it once, as sent and not as an error, however the
// messages are read; a damaged file found at the same start is told in the same notice.
TEST(ViewModelCutSendNotice, ACopyStoredBeforeTheKillIsNamedSentOnce)
{
    struct Case {
        const char* name;
        bool messagesInBackground;
        bool damagedFile;
    };
    const Case cases[] = {
        { "messages read at once", false, false },
        { "messages read in the background", true, false },
        { "with a damaged file", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        h.customize
            = [&](DuruVuvezoViewModel::Dependencies& d) { d.loadMessagesInBackground = c.messagesInBackground; };
        // Both servers out of reach: nothing needs them.
        MailAccount account = realAccount();
        account.smtpHost = account.imapHost = "127.0.0.1";
        account.smtpPort = reruvaz::test::closedLoopbackPort();
        account.imapPort = reruvaz::test::closedLoopbackPort();
        account.smtpTLSMode = account.imapTLSMode = MailTLSMode::plainLocal;
        MailMessage copy = mail(1, h.clock.now(), "Kept");
        copy.mailbox = MailMailboxKind::sent;
        copy.uid = 0;
        copy.messageIDHeader = "<kept@example.org>";
        copy.from = MailAddress("Me", "me@example.org");
        storeMail(h, { copy }, { account });
        MailDraft draft;
        draft.accountID = account.id;
        draft.to = "ann@example.com";
        draft.subject = "Kept";
        draft.sendMessageID = "<kept@example.org>";
        draft.sendState = MailDraftSendState::waiting;
        MailStore(h.dataFolder(), h.logger.get(), h.clock).saveDrafts({ draft });
        keepOutgoingFile(h, draft.id, "Subject: Kept\r\nMessage-ID: <kept@example.org>\r\n\r\nBody\r\n");
        if (c.damagedFile)
            writeResendFile(h.dataFolder() / MailStore::rulesFileName, "{");

        auto& vm = h.open();
        ToastLog toasts(vm);
        ASSERT_TRUE(
            h.settle([&] { return !toastsNaming(toasts, "Kept").empty() && !vm.messagesLoading->has_value(); }));
        for (int i = 0; i < 3; ++i) {
            reruvaz::WorkerPool::shared().waitUntilIdle();
            h.loop->runPending();
        }
        const auto named = toastsNaming(toasts, "Kept");
        ASSERT_EQ(named.size(), 1u);
        EXPECT_NE(named.front().first.find("\u201CKept\u201D was sent before ZeveZazi closed"), std::string::npos)
            << named.front().first;
        EXPECT_EQ(named.front().second, c.damagedFile);
        EXPECT_EQ(named.front().first.find(MailStore::rulesFileName) != std::string::npos, c.damagedFile)
            << named.front().first;
        EXPECT_TRUE(vm.drafts->empty());
    }
}

// A draft possibly sent whose attempt turns up in the Sent folder was sent: unchanged since, it
// leaves the drafts; changed since, what the user wrote after it is kept as a new message.
TEST(ViewModelSentFolderSettle, AnAttemptFoundSentTakesOnlyAnUnchangedDraft)
{
    for (const bool changed : { false, true }) {
        SCOPED_TRACE(changed ? "changed since" : "unchanged");
        ViewModelHarness h;
        MailMessage copy = mail(7, h.clock.now(), "Offer");
        copy.mailbox = MailMailboxKind::sent;
        copy.messageIDHeader = "<first@example.org>";
        copy.remoteFolderName = "Sent";
        storeMail(h, { copy });
        MailDraft draft;
        draft.accountID = realAccount().id;
        draft.to = "ann@example.com";
        draft.subject = "Offer";
        draft.bodyText = "The price is 900.";
        draft.sendMessageID = "<first@example.org>";
        draft.sendFingerprint = draftSendFingerprint(draft);
        draft.sendState = MailDraftSendState::possiblySent;
        if (changed)
            draft.bodyText = "The price is 90.";
        MailStore(h.dataFolder(), h.logger.get(), h.clock).saveDrafts({ draft });
        keepOutgoingFile(h, draft.id, "Subject: Offer\r\n\r\nThe price is 900.\r\n");

        auto& vm = h.open();
        ToastLog toasts(vm);
        h.loop->runPending();
        const auto named = toastsNaming(toasts, "Offer");
        ASSERT_EQ(named.size(), 1u);
        EXPECT_FALSE(named.front().second);
        if (!changed) {
            EXPECT_TRUE(vm.drafts->empty());
            EXPECT_NE(named.front().first.find("is in your Sent folder: it was sent."), std::string::npos);
            continue;
        }
        EXPECT_NE(named.front().first.find("as it was first sent is in your Sent folder"), std::string::npos)
            << named.front().first;
        ASSERT_EQ(vm.drafts->size(), 1u);
        const MailDraft& kept = vm.drafts->front();
        EXPECT_EQ(kept.bodyText, "The price is 90.");
        EXPECT_FALSE(kept.sendState.has_value());
        EXPECT_FALSE(kept.sendMessageID.has_value());
        // The attempt's file says nothing any more once the drafts are saved without it.
        vm.waitForPendingSaves();
        EXPECT_TRUE(OutgoingMessageFiles(h.dataFolder()).namesOf(draft.id).empty());
    }
}

// What the composer says over a draft possibly sent, in both languages: how to find out whether
// it arrived when the Sent folder shows nothing (a server that keeps no copy there), and whether
// it goes again as the same message.
TEST(ViewModelResendNotice, SaysHowToFindOutAndWhatSendingAgainDoes)
{
    struct Case {
        reruvaz::ZirnLanguage language;
        const char* heading;
        std::vector<const char*> advice;
        const char* unchanged;
        const char* changed;
        const char* sendAnyway;
    };
    const Case cases[] = {
        { reruvaz::ZirnLanguage::en, "Possibly sent", { "Sent folder", "webmail", "ask a recipient" },
            "Unchanged, it goes again as the same message", "You changed it since, so it goes as a new message",
            "Send Anyway" },
        { reruvaz::ZirnLanguage::tr, "Gönderilmiş olabilir", { "Gönderilenler", "web postası", "bir alıcıya" },
            "Değiştirilmediği için yine aynı ileti olarak gider",
            "O zamandan beri değiştirdiğiniz için yeni bir ileti olarak gider", "Yine de Gönder" },
    };
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    MailDraft draft;
    draft.accountID = realAccount().id;
    draft.subject = "Offer";
    draft.bodyText = "The price is 900.";
    EXPECT_FALSE(vm.resendNotice(draft).has_value());
    draft.sendMessageID = "<first@example.org>";
    draft.sendFingerprint = draftSendFingerprint(draft);
    draft.sendState = MailDraftSendState::possiblySent;
    MailDraft edited = draft;
    edited.bodyText = "The price is 90.";
    for (const Case& c : cases) {
        vm.setLanguage(c.language);
        const auto same = vm.resendNotice(draft);
        const auto other = vm.resendNotice(edited);
        ASSERT_TRUE(same && other);
        EXPECT_EQ(same->heading, c.heading);
        for (const char* advice : c.advice)
            EXPECT_NE(same->text.find(advice), std::string::npos) << advice << " in " << same->text;
        EXPECT_NE(same->detail.find(c.unchanged), std::string::npos) << same->detail;
        EXPECT_NE(other->detail.find(c.changed), std::string::npos) << other->detail;
        EXPECT_EQ(same->sendAnyway, c.sendAnyway);
    }
}

} // namespace
} // namespace zevezazi::test
