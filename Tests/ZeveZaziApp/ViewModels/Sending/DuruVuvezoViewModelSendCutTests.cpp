// A send cut by a quit or a SIGKILL at each moment of its way, against the project's SMTP server
// (which holds its greeting or its 250 when asked) and Dovecot for the Sent folder: the message is
// taken exactly once or kept in Drafts and named at the next start, never sent twice by the
// program itself, and its copy ends in the server's Sent folder once. Sent again by the user, it
// keeps its Message-ID only while it is the same message. A kill runs the view model
// in a child (this test program started again, ViewModelSendCutChild.Run); a quit runs the view
// model's own quit in this process.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/DovecotServer.h"
#include "Support/LocalHttpServer.h"
#include "Support/LoopbackHelper.h"
#include "Support/SelfChildProcess.h"
#include "Support/SmtpTestServer.h"
#include "Support/WaitUntil.h"
#include "ZeveZaziApp/ViewModels/Sending/ComposerAutosave.h"
#include "ZeveZaziApp/ViewModels/Sending/OutgoingMessageFiles.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* cutChildModeVariable = "ZEVEZAZI_SENDCUT_CHILD";
constexpr const char* cutChildDataVariable = "ZEVEZAZI_SENDCUT_DATA";
constexpr const char* cutChildSubjectVariable = "ZEVEZAZI_SENDCUT_SUBJECT";
constexpr const char* typedToThePause = "Typed up to the pause";
constexpr const char* typedAfterThePause = ", and on";

// ---- the child ----

// Runs a view model on the parent's data folder, does what the mode says, reports it as one line
// and runs until it is killed.
TEST(ViewModelSendCutChild, Run)
{
    const char* mode = std::getenv(cutChildModeVariable);
    const char* data = std::getenv(cutChildDataVariable);
    if (!mode || !data)
        GTEST_SKIP() << "runs only as the child of the send cut tests";
    const std::filesystem::path folder(data);
    ChildViewModel child(folder);
    auto& vm = child.vm;
    const std::string what = mode;
    // "sent" says so once the send was reported, its copy for the Sent folder on its way.
    const auto reported = vm->toastMessage.changed().connect([&] {
        if (what == "sent" && vm->toastMessage->value_or("") == "Email sent successfully")
            std::cout << "sent" << std::endl;
    });
    if (what == "undo" || what == "send" || what == "sent") {
        vm->settings.modify([&](MailSettings& s) { s.undoSendSeconds = what == "undo" ? 30 : 0; });
        vm->commitValidatedDraftToSendQueue(vm->drafts->front());
    }
    // "composer" types, pauses until the text is kept, then types on and says so.
    MailDraft typed;
    bool typingOn = false;
    const auto kept = vm->drafts.changed().connect([&] {
        if (what != "composer" || typingOn
            || std::none_of(vm->drafts->begin(), vm->drafts->end(),
                [](const MailDraft& d) { return d.bodyText == typedToThePause; }))
            return;
        typingOn = true;
        // In a turn of its own: the save that changed the drafts goes on to the disk first.
        reruvaz::MainActor::post([&] {
            typed.bodyText += typedAfterThePause;
            vm->composerDraftEdited(typed);
            std::cout << "typing on" << std::endl;
        });
    });
    if (what == "composer") {
        vm->openNewComposer("ann@example.com", "", "", std::getenv(cutChildSubjectVariable), "");
        typed = **vm->activeComposeDraft;
        typed.bodyText = typedToThePause;
        vm->composerDraftEdited(typed);
    }
    std::cout << "ready" << std::endl; // a scheduled draft went at the opening
    child.runUntilKilled();
    FAIL() << "the child was not killed";
}

// ---- the parent ----

// Where the send stands when it is cut.
enum class Moment {
    countdown, // in the undo countdown
    greeting, // the server holds its greeting
    reply, // the server holds its 250 to the message it took
    replyForAWhile, // the same, for a moment only, well within the quit's time
    scheduledGreeting, // a scheduled send that fell due, the server holding its greeting
    scheduledReply, // the same, the server holding its 250
    sent, // right after "Email sent successfully", the copy for the Sent folder on its way
    sentOutOfReach, // the same, the IMAP server out of reach until the next start
    replyFiledInSent, // the 250 held, the server filing the message in Sent by itself (as Gmail does)
    composer, // a message being written, typing on after a pause
};
enum class Cut { quit, kill };
enum class Notice { none, notSent, goesNow, possiblySent, sent };

struct CutCase {
    const char* name;
    Moment moment;
    Cut cut;
    Notice notice; // at the next start
    std::size_t taken; // messages the server took in the end
    bool inDrafts; // the draft is still there
    bool markedPossiblySent;
};

constexpr CutCase cutCases[] = {
    { "countdown, quit", Moment::countdown, Cut::quit, Notice::notSent, 0, true, false },
    { "countdown, kill", Moment::countdown, Cut::kill, Notice::notSent, 0, true, false },
    { "greeting held, kill", Moment::greeting, Cut::kill, Notice::notSent, 0, true, false },
    { "250 held, quit waits for it", Moment::replyForAWhile, Cut::quit, Notice::none, 1, false, false },
    { "250 held, quit", Moment::reply, Cut::quit, Notice::possiblySent, 1, true, true },
    { "250 held, kill", Moment::reply, Cut::kill, Notice::possiblySent, 1, true, true },
    { "scheduled, greeting held, quit", Moment::scheduledGreeting, Cut::quit, Notice::goesNow, 1, false, false },
    { "scheduled, greeting held, kill", Moment::scheduledGreeting, Cut::kill, Notice::goesNow, 1, false, false },
    { "scheduled, 250 held, kill", Moment::scheduledReply, Cut::kill, Notice::possiblySent, 1, true, true },
    { "sent, quit at once", Moment::sent, Cut::quit, Notice::none, 1, false, false },
    { "sent, kill at once", Moment::sent, Cut::kill, Notice::none, 1, false, false },
    { "sent, IMAP out of reach, quit", Moment::sentOutOfReach, Cut::quit, Notice::none, 1, false, false },
    { "250 held, kill, filed in Sent", Moment::replyFiledInSent, Cut::kill, Notice::sent, 1, false, false },
    { "composer, quit", Moment::composer, Cut::quit, Notice::none, 0, true, false },
    { "composer, kill", Moment::composer, Cut::kill, Notice::none, 0, true, false },
};

const char* noticeText(Notice notice)
{
    switch (notice) {
    case Notice::none:
        return "";
    case Notice::notSent:
        return "was not sent: ZeveZazi closed before it went out. It is in Drafts.";
    case Notice::goesNow:
        return "was not sent when ZeveZazi closed; it keeps its schedule and goes out now.";
    case Notice::possiblySent:
        return "may have been sent: ZeveZazi closed while the server was taking it.";
    case Notice::sent:
        return "was sent before ZeveZazi closed; it is in your Sent folder.";
    }
    return "";
}

bool scheduled(Moment moment) { return moment == Moment::scheduledGreeting || moment == Moment::scheduledReply; }

std::uint16_t closedPort() { return reruvaz::test::closedLoopbackPort(); }

class ViewModelSendCut : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
            return;
        s_peer = new reruvaz::test::SmtpSuitePeer();
        s_imap = new reruvaz::test::DovecotServer({ .user = { "me@example.org", "secret" } });
        s_imap->createFolder("Sent");
    }
    static void TearDownTestSuite()
    {
        delete s_imap;
        s_imap = nullptr;
        delete s_peer;
        s_peer = nullptr;
    }

    void SetUp() override
    {
        if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
            GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    }

    static reruvaz::test::SmtpTestServer& smtp() { return s_peer->server; }
    static reruvaz::test::DovecotServer& imap() { return *s_imap; }

    // One password for both servers, in the keyring under the account.
    static MailAccount account(bool imapInReach = true)
    {
        MailAccount account = realAccount();
        account.smtpHost = "127.0.0.1";
        account.smtpPort = smtp().plainPort();
        account.smtpTLSMode = MailTLSMode::plainLocal;
        account.imapHost = imap().host();
        account.imapPort = imapInReach ? imap().plainPort() : closedPort();
        account.imapTLSMode = MailTLSMode::plainLocal;
        account.username = "me@example.org";
        account.appendSentCopyToIMAP = true;
        return account;
    }

    // The copies in the server's Sent folder of the message with `subject`.
    static std::size_t sentFolderCopies(const std::string& subject)
    {
        std::size_t count = 0;
        for (const auto& message : imap().messages("Sent")) {
            if (imap().fetchRaw("Sent", message.uid).value_or("").find("Subject: " + subject + "\r\n")
                != std::string::npos)
                ++count;
        }
        return count;
    }

    // The messages the server took with `subject`.
    static std::vector<reruvaz::test::SmtpTestServer::ReceivedMessage> taken(const std::string& subject)
    {
        std::vector<reruvaz::test::SmtpTestServer::ReceivedMessage> found;
        for (auto& message : smtp().messages()) {
            if (message.parsed && message.parsed->subject == subject)
                found.push_back(std::move(message));
        }
        return found;
    }

    static std::size_t localSentCopies(const DuruVuvezoViewModel& vm, const std::string& subject)
    {
        return static_cast<std::size_t>(std::count_if(vm.messages->begin(), vm.messages->end(),
            [&](const auto& m) { return m->mailbox == MailMailboxKind::sent && m->subject == subject; }));
    }

    // Every send the program starts by itself (the maintenance's passes, a schedule) has run.
    static void letSendsEnd(ViewModelHarness& h)
    {
        for (int pass = 0; pass < 3; ++pass) {
            h.advance(31s);
            reruvaz::WorkerPool::shared().waitUntilIdle();
            h.loop->runPending();
        }
    }

    // The draft sent, its server's 250 held until the quit gave up on it: the server took the
    // message, and the next start keeps the draft marked possibly sent. Returns the Message-ID the
    // server got.
    static std::string cutAfterTheServerTookIt(ViewModelHarness& h, const MailDraft& draft)
    {
        h.customize = [](DuruVuvezoViewModel::Dependencies& d) { d.quitWriteBackTime = 300ms; };
        storeMail(h, {}, { account() });
        {
            MailStore store(h.dataFolder(), h.logger.get(), h.clock);
            store.savePassword("secret", account().id);
            store.saveDrafts({ draft });
        }
        const std::size_t heldBefore = smtp().eventCount("reply-held");
        const std::size_t takenBefore = smtp().messages().size();
        smtp().holdReplies(true);
        auto& vm = h.open();
        vm.settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
        vm.commitValidatedDraftToSendQueue(vm.drafts->front());
        EXPECT_TRUE(h.settle([&] { return smtp().eventCount("reply-held") > heldBefore; }));
        vm.prepareForTermination();
        smtp().holdReplies(false);
        h.dropModel();
        EXPECT_TRUE(reruvaz::test::waitUntil([&] { return smtp().messages().size() == takenBefore + 1; }));
        const auto received = smtp().messages();
        return received.empty() || !received.back().parsed ? std::string() : received.back().parsed->messageID;
    }

    static reruvaz::test::SmtpSuitePeer* s_peer;
    static reruvaz::test::DovecotServer* s_imap;
};

reruvaz::test::SmtpSuitePeer* ViewModelSendCut::s_peer = nullptr;
reruvaz::test::DovecotServer* ViewModelSendCut::s_imap = nullptr;

TEST_F(ViewModelSendCut, EndsSentOnceOrInDraftsAndNamed)
{
    for (const CutCase& c : cutCases) {
        SCOPED_TRACE(c.name);
        const std::string subject = std::string("Cut: ") + c.name;
        ViewModelHarness h;
        // A cut quit gives the send little time; the one that waits for it, time enough for any
        // machine (the server answers after a moment).
        const auto quitTime = c.moment == Moment::replyForAWhile ? std::chrono::milliseconds(10min) : 300ms;
        h.customize = [&](DuruVuvezoViewModel::Dependencies& d) { d.quitWriteBackTime = quitTime; };
        storeMail(h, {}, { account(c.moment != Moment::sentOutOfReach) });
        MailDraft draft;
        draft.id = fixedUuid(501);
        draft.accountID = account().id;
        draft.to = "ann@example.com";
        draft.subject = subject;
        draft.bodyText = "Once only.";
        {
            MailStore store(h.dataFolder(), h.logger.get(), h.clock);
            store.savePassword("secret", account().id);
            if (scheduled(c.moment)) {
                draft.scheduledSendDate = h.clock.now() - 1h;
                store.saveScheduledDrafts({ draft });
            } else if (c.moment != Moment::composer) {
                store.saveDrafts({ draft });
            }
        }
        const bool holdsGreeting = c.moment == Moment::greeting || c.moment == Moment::scheduledGreeting;
        const bool holdsReply
            = c.moment == Moment::reply || c.moment == Moment::scheduledReply || c.moment == Moment::replyFiledInSent;
        const bool afterSent = c.moment == Moment::sent || c.moment == Moment::sentOutOfReach;
        const char* heldEvent = holdsGreeting ? "greeting-held" : "reply-held";
        const std::size_t heldBefore = smtp().eventCount(heldEvent);
        smtp().holdGreeting(holdsGreeting);
        if (holdsReply)
            smtp().holdReplies(true);
        if (c.moment == Moment::replyForAWhile)
            smtp().holdReplies(true, 300ms);
        const auto held = [&] { return smtp().eventCount(heldEvent) > heldBefore; };

        if (c.cut == Cut::kill) {
            const char* mode = scheduled(c.moment) ? "scheduled"
                : c.moment == Moment::countdown    ? "undo"
                : afterSent                        ? "sent"
                : c.moment == Moment::composer     ? "composer"
                                                   : "send";
            reruvaz::test::SelfChildProcess child("ViewModelSendCutChild.Run",
                { std::string(cutChildModeVariable) + "=" + mode,
                    std::string(cutChildDataVariable) + "=" + h.dataFolder().string(),
                    std::string(cutChildSubjectVariable) + "=" + subject },
                h.dir().path() / "child.out");
            ASSERT_TRUE(child.waitFor(afterSent    ? "sent"
                    : c.moment == Moment::composer ? "typing on"
                                                   : "ready"))
                << child.output();
            if (c.moment != Moment::countdown && c.moment != Moment::composer && !afterSent) {
                ASSERT_TRUE(reruvaz::test::waitUntil(held)) << child.output();
            }
            child.kill();
        } else {
            auto& vm = h.open(); // a schedule that fell due goes at the opening
            if (c.moment == Moment::composer) {
                vm.openNewComposer("ann@example.com", "", "", subject, "");
                MailDraft typed = **vm.activeComposeDraft;
                typed.bodyText = typedToThePause;
                vm.composerDraftEdited(typed);
                h.advance(ComposerAutosave::pauseWait);
                typed.bodyText += typedAfterThePause;
                vm.composerDraftEdited(typed);
            } else if (!scheduled(c.moment)) {
                vm.settings.modify(
                    [&](MailSettings& s) { s.undoSendSeconds = c.moment == Moment::countdown ? 30 : 0; });
                vm.commitValidatedDraftToSendQueue(vm.drafts->front());
            }
            if (afterSent) {
                ASSERT_TRUE(h.settle([&] { return vm.toastMessage->value_or("") == "Email sent successfully"; }));
            } else if (c.moment != Moment::countdown && c.moment != Moment::composer) {
                ASSERT_TRUE(h.settle(held));
            }
            vm.prepareForTermination();
        }
        // The server lets go; a send still running in this process after its quit ends now, as
        // one in a process that ended never would.
        smtp().holdGreeting(false);
        smtp().holdReplies(false);
        h.dropModel();
        if (c.moment == Moment::sentOutOfReach)
            MailStore(h.dataFolder(), h.logger.get(), h.clock).saveAccounts({ account() });
        if (c.moment == Moment::replyFiledInSent) {
            const auto filed = taken(subject);
            ASSERT_EQ(filed.size(), 1u);
            imap().append("Sent", filed.front().raw, { "\\Seen" });
        }

        // The next start. A send in doubt is named once its account's Sent folder was read: one
        // the server filed there itself is named sent, never possibly sent first.
        auto& vm = h.open();
        ToastLog toasts(vm);
        h.loop->runPending();
        const std::string expected = noticeText(c.notice);
        const auto naming = [&](const auto& toast) { return toast.first.find("ZeveZazi closed") != std::string::npos; };
        if (c.notice != Notice::none) {
            ASSERT_TRUE(h.settle([&] { return std::any_of(toasts.texts.begin(), toasts.texts.end(), naming); }));
        }
        const auto named = std::count_if(toasts.texts.begin(), toasts.texts.end(), naming);
        if (c.notice == Notice::none) {
            EXPECT_EQ(named, 0);
        } else {
            ASSERT_EQ(named, 1);
            const auto notice = std::find_if(toasts.texts.begin(), toasts.texts.end(), naming);
            EXPECT_NE(notice->first.find("\u201C" + subject + "\u201D " + expected), std::string::npos)
                << notice->first;
            // What waits for the user is an error; news is not.
            EXPECT_EQ(notice->second, c.notice == Notice::notSent || c.notice == Notice::possiblySent);
        }
        if (c.notice == Notice::goesNow) {
            ASSERT_TRUE(h.settle([&] { return taken(subject).size() == 1 && localSentCopies(vm, subject) == 1; }));
        }
        letSendsEnd(h);
        // One message for the cut send, all start long.
        EXPECT_EQ(std::count_if(toasts.texts.begin(), toasts.texts.end(),
                      [&](const auto& toast) {
                          return toast.first.find("\u201C" + subject + "\u201D") != std::string::npos;
                      }),
            c.notice == Notice::none ? 0 : 1);
        EXPECT_EQ(taken(subject).size(), c.taken);
        EXPECT_EQ(localSentCopies(vm, subject), c.inDrafts ? 0u : c.taken);
        EXPECT_TRUE(vm.scheduledDrafts->empty());
        ASSERT_EQ(vm.drafts->size(), c.inDrafts ? 1u : 0u);
        if (!c.inDrafts) {
            // The copy reached the Sent folder once, at the latest when the next start stored it.
            EXPECT_EQ(sentFolderCopies(subject), c.taken);
            continue;
        }
        EXPECT_EQ(sentFolderCopies(subject), 0u);
        const MailDraft& kept = vm.drafts->front();
        // A quit keeps the composer's text up to the last key, a kill up to the last pause.
        EXPECT_EQ(kept.bodyText,
            c.moment != Moment::composer ? std::string("Once only.")
                : c.cut == Cut::quit     ? std::string(typedToThePause) + typedAfterThePause
                                         : std::string(typedToThePause));
        EXPECT_EQ(kept.subject, subject);
        EXPECT_EQ(kept.sendState == MailDraftSendState::possiblySent, c.markedPossiblySent);
        EXPECT_FALSE(kept.scheduledSendDate.has_value());

        // Named once: the start after it says nothing more.
        auto& again = h.open();
        ToastLog later(again);
        h.loop->runPending();
        EXPECT_TRUE(std::none_of(later.texts.begin(), later.texts.end(),
            [&](const auto& toast) { return toast.first.find("ZeveZazi closed") != std::string::npos; }));
        if (!c.markedPossiblySent)
            continue;
        // Sent again by the user, it is the same message: the recipients' programs see one.
        again.settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
        again.commitValidatedDraftToSendQueue(again.drafts->front());
        ASSERT_TRUE(h.settle([&] { return localSentCopies(again, subject) == 1; }));
        EXPECT_TRUE(again.drafts->empty());
        const auto both = taken(subject);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[0].parsed->messageID, both[1].parsed->messageID);
        letSendsEnd(h);
        EXPECT_EQ(sentFolderCopies(subject), 1u);
    }
}

// Sent again after a cut, a draft the user changed is a new message with a Message-ID of its own
// (a receiving system that drops a Message-ID it holds would drop the correction); one sent
// again as it was, or changed only in what never reaches the recipients, keeps the Message-ID of
// the attempt that may have reached them.
TEST_F(ViewModelSendCut, AChangedMessageGoesUnderANewMessageIDAndAnUnchangedOneKeepsIts)
{
    const auto write = [](const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    struct Case {
        const char* name;
        std::function<void(MailDraft&, const std::filesystem::path& folder)> edit;
        bool newMessageID;
    };
    const Case cases[] = {
        { "unchanged", [](MailDraft&, const auto&) {}, false },
        { "a follow-up reminder asked for", [](MailDraft& d, const auto&) { d.followUpDays = 3; }, false },
        { "subject", [](MailDraft& d, const auto&) { d.subject += " (corrected)"; }, true },
        { "body", [](MailDraft& d, const auto&) { d.bodyText = "The price is 90, not 900."; }, true },
        { "To", [](MailDraft& d, const auto&) { d.to += ", bo@example.com"; }, true },
        { "Cc", [](MailDraft& d, const auto&) { d.cc = "cy@example.com"; }, true },
        { "Bcc", [](MailDraft& d, const auto&) { d.bcc = "di@example.com"; }, true },
        { "a file attached",
            [&](MailDraft& d, const std::filesystem::path& folder) {
                write(folder / "terms.txt", "Terms");
                d.attachmentPaths.push_back((folder / "terms.txt").string());
            },
            true },
        { "the attached file written again",
            [&](MailDraft&, const std::filesystem::path& folder) {
                write(folder / "offer.txt", "Offer, corrected: 90");
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const std::filesystem::path folder = h.dir().path() / "files";
        std::filesystem::create_directories(folder);
        write(folder / "offer.txt", "Offer: 900");
        MailDraft draft;
        draft.accountID = account().id;
        draft.to = "ann@example.com";
        draft.subject = std::string("Resent: ") + c.name;
        draft.bodyText = "The price is 900.";
        draft.attachmentPaths = { (folder / "offer.txt").string() };
        const std::string first = cutAfterTheServerTookIt(h, draft);
        ASSERT_FALSE(first.empty());

        auto& vm = h.open();
        ToastLog toasts(vm);
        ASSERT_TRUE(h.settle([&] {
            return std::any_of(toasts.texts.begin(), toasts.texts.end(),
                [&](const auto& toast) { return toast.first.find("ZeveZazi closed") != std::string::npos; });
        }));
        ASSERT_EQ(vm.drafts->size(), 1u);
        ASSERT_EQ(vm.drafts->front().sendState, MailDraftSendState::possiblySent);
        MailDraft edited = vm.drafts->front();
        c.edit(edited, folder);
        const std::size_t before = smtp().messages().size();
        vm.settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
        vm.commitValidatedDraftToSendQueue(edited);
        ASSERT_TRUE(h.settle([&] { return smtp().messages().size() == before + 1 && vm.drafts->empty(); }));
        const auto again = smtp().messages().back();
        ASSERT_TRUE(again.parsed) << again.parseError;
        if (c.newMessageID)
            EXPECT_NE(again.parsed->messageID, first);
        else
            EXPECT_EQ(again.parsed->messageID, first);
    }
}

// A send whose message reached its outgoing file while its own state never reached the disk (saves
// wait while a large mailbox is read at the start, when a schedule that fell due goes): it is in
// doubt all the same, and a scheduled one does not go a second time by itself.
TEST(ViewModelSendCutState, AMessageHandedOverWithoutItsStateIsInDoubt)
{
    struct Case {
        const char* name;
        bool scheduledDraft;
    };
    for (const Case c : { Case { "a scheduled draft", true }, Case { "a draft", false } }) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        MailAccount account = realAccount();
        account.smtpHost = "127.0.0.1";
        account.smtpPort = closedPort(); // a send would fail at once, and say so
        account.smtpTLSMode = MailTLSMode::plainLocal;
        // So does the read of its Sent folder, after which the send in doubt is named.
        account.imapHost = "127.0.0.1";
        account.imapPort = closedPort();
        account.imapTLSMode = MailTLSMode::plainLocal;
        storeMail(h, {}, { account });
        MailDraft draft;
        draft.id = fixedUuid(601);
        draft.accountID = account.id;
        draft.to = "ann@example.com";
        draft.subject = "Handed over";
        draft.sendMessageID = "<handed-over@example.org>";
        {
            MailStore store(h.dataFolder(), h.logger.get(), h.clock);
            if (c.scheduledDraft) {
                draft.scheduledSendDate = h.clock.now() - 1h;
                store.saveScheduledDrafts({ draft });
            } else {
                store.saveDrafts({ draft });
            }
        }
        std::error_code error;
        const std::string raw = "Subject: Handed over\r\n\r\nBody\r\n";
        OutgoingMessageFiles(h.dataFolder())
            .write(draft.id, std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()), error);
        ASSERT_FALSE(error);

        auto& vm = h.open();
        ToastLog toasts(vm);
        const auto named = [&] {
            return std::any_of(toasts.texts.begin(), toasts.texts.end(), [](const auto& toast) {
                return toast.first.find("\u201CHanded over\u201D may have been sent") != std::string::npos;
            });
        };
        ASSERT_TRUE(h.settle(named));
        reruvaz::WorkerPool::shared().waitUntilIdle();
        h.loop->runPending();
        EXPECT_TRUE(vm.scheduledDrafts->empty());
        ASSERT_EQ(vm.drafts->size(), 1u);
        EXPECT_EQ(vm.drafts->front().sendState, MailDraftSendState::possiblySent);
        EXPECT_EQ(vm.drafts->front().sendMessageID, draft.sendMessageID);
        EXPECT_TRUE(std::none_of(toasts.texts.begin(), toasts.texts.end(),
            [](const auto& toast) { return toast.first.starts_with("Send failed"); }));
    }
}

} // namespace
} // namespace zevezazi::test
