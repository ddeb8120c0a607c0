#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/DovecotServer.h"
#include "Support/LocalHttpServer.h"
#include "Support/SmtpTestServer.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

MailThread threadWith(std::vector<MailMessage> messages)
{
    MailThread thread;
    for (auto& m : messages)
        thread.messages.push_back(std::make_shared<const MailMessage>(std::move(m)));
    thread.id = thread.messages.front()->messageIDHeader;
    return thread;
}

TEST(ViewModelComposer, NewMessagesTakeTheAccountAndItsSignature)
{
    ViewModelHarness h;
    auto signed_ = realAccount();
    signed_.signature = "Ayşe";
    storeMail(h, {}, { signed_ });
    auto& vm = h.open();
    vm.openNewComposer("a@example.com", "", "", "Hi", "");
    ASSERT_TRUE(vm.activeComposeDraft->has_value());
    EXPECT_TRUE(*vm.showComposerSheet);
    const MailDraft& draft = **vm.activeComposeDraft;
    EXPECT_EQ(draft.accountID, realAccountID());
    EXPECT_EQ(draft.bodyText, "\n\n--\nAyşe");
    EXPECT_TRUE(draft.trackOpens);
    vm.openNewComposer("", "", "", "", "Text");
    EXPECT_EQ((*vm.activeComposeDraft)->bodyText, "Text\n\n--\nAyşe");
}

TEST(ViewModelComposer, RepliesAddressTheRightPeopleOnce)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    auto latest = mail(1, h.clock.now(), "RE: Budget");
    latest.replyTo = MailAddress("Desk", "desk@example.net");
    latest.to = { MailAddress("Me", "ME@example.org"), MailAddress("Bo", "Bo@Example.com"),
        MailAddress("Cy", "cy@example.com") };
    latest.cc = { MailAddress("Bo again", "bo@example.com"), MailAddress("Desk", "DESK@example.net") };
    latest.references = { "<root@example.org>" };
    latest.plainTextBody = "Line one\n\nLine three";
    const MailThread thread = threadWith({ latest });

    vm.openReply(thread, false, true);
    const MailDraft reply = **vm.activeComposeDraft;
    EXPECT_EQ(reply.to, "desk@example.net");
    EXPECT_EQ(reply.cc, "Bo@Example.com, cy@example.com");
    EXPECT_EQ(reply.subject, "RE: Budget");
    EXPECT_EQ(reply.inReplyToMessageID, "<m1@example.org>");
    EXPECT_EQ(reply.referencesHeader, "<root@example.org> <m1@example.org>");
    EXPECT_EQ(reply.bodyText, "\n\n--- Sender 1 <sender1@example.net> ---\n> Line one\n> \n> Line three");

    vm.openReply(thread, true, true);
    const MailDraft forward = **vm.activeComposeDraft;
    EXPECT_EQ(forward.subject, "Fwd: RE: Budget");
    EXPECT_TRUE(forward.to.empty());
    EXPECT_TRUE(forward.cc.empty());
    EXPECT_FALSE(forward.inReplyToMessageID.has_value());
    EXPECT_FALSE(forward.referencesHeader.has_value());
    EXPECT_EQ(forward.bodyText, reply.bodyText);
}

TEST(ViewModelDrafts, SavingKeepsThePlaceAndDeletingSaves)
{
    ViewModelHarness h;
    auto& vm = h.open();
    MailDraft first;
    MailDraft second;
    vm.saveDraft(first, false);
    EXPECT_EQ(*vm.toastMessage, "Draft saved");
    vm.saveDraft(second, true);
    first.subject = "edited";
    vm.saveDraft(first, true);
    ASSERT_EQ(vm.drafts->size(), 2u);
    EXPECT_EQ(vm.drafts->at(0).id, second.id);
    EXPECT_EQ(vm.drafts->at(1).subject, "edited");
    vm.deleteDraft(first);
    EXPECT_EQ(vm.drafts->size(), 1u);
}

// The open composer's draft is saved silently a few seconds after the typing pauses and at least
// every 30 s while it goes on; closing, sending or saving it ends what waited, and a quit saves it.
TEST(ViewModelComposerAutosave, SavesAfterAPauseAndWhileTypingGoesOn)
{
    ViewModelHarness h;
    auto& vm = h.open();
    const auto stored = [&](const MailDraft& draft) -> std::optional<std::string> {
        for (const MailDraft& d : *vm.drafts) {
            if (d.id == draft.id)
                return d.bodyText;
        }
        return std::nullopt;
    };
    const auto toastBefore = vm.toastMessage->value_or("");
    MailDraft draft;
    draft.accountID = vm.accounts->front().id;
    draft.to = "friend@example.com";

    // A pause.
    draft.bodyText = "One";
    vm.composerDraftEdited(draft);
    h.advance(2900ms);
    EXPECT_EQ(stored(draft), std::nullopt);
    h.advance(100ms);
    EXPECT_EQ(stored(draft), "One");

    // Typing that never pauses three seconds: kept at the latest 30 s after the first key.
    for (int second = 2; second <= 40; second += 2) {
        draft.bodyText = "Typing " + std::to_string(second);
        vm.composerDraftEdited(draft);
        h.advance(2s);
        if (second == 28) {
            EXPECT_EQ(stored(draft), "One");
        }
    }
    EXPECT_EQ(stored(draft), "Typing 30");
    h.advance(3s);
    EXPECT_EQ(stored(draft), "Typing 40");
    EXPECT_EQ(vm.toastMessage->value_or(""), toastBefore); // nothing shows

    // Closed, the composer's own close-time save decides; nothing comes after it.
    draft.bodyText = "Closed";
    vm.composerDraftEdited(draft);
    vm.composerClosed();
    h.advance(31s);
    EXPECT_EQ(stored(draft), "Typing 40");

    // Sent, it stays gone.
    vm.settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
    draft.bodyText = "Sent";
    vm.composerDraftEdited(draft);
    vm.commitValidatedDraftToSendQueue(draft);
    h.advance(31s);
    EXPECT_EQ(stored(draft), std::nullopt);

    // A quit keeps the last key.
    MailDraft other;
    other.accountID = vm.accounts->front().id;
    other.bodyText = "Up to the last key";
    vm.composerDraftEdited(other);
    vm.prepareForTermination();
    auto& reopened = h.open();
    ASSERT_EQ(reopened.drafts->size(), 1u);
    EXPECT_EQ(reopened.drafts->front().bodyText, "Up to the last key");
}

class ViewModelSendQueue : public ::testing::Test {
protected:
    ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;
    void SetUp() override
    {
        vm = &h.open(); // the demo inbox: sends only store a copy
    }
    MailDraft draftFromDemo()
    {
        MailDraft draft;
        draft.accountID = vm->accounts->front().id;
        draft.to = "friend@example.com";
        draft.subject = "Hello";
        draft.bodyText = "Hi there";
        return draft;
    }
    std::size_t sentCount() const
    {
        return static_cast<std::size_t>(std::count_if(vm->messages->begin(), vm->messages->end(),
            [](const auto& m) { return m->mailbox == MailMailboxKind::sent && m->subject == "Hello"; }));
    }
};

TEST_F(ViewModelSendQueue, UndoCountsDownAndDispatchesAtTheEighthTick)
{
    MailDraft draft = draftFromDemo();
    vm->saveDraft(draft, true);
    vm->commitValidatedDraftToSendQueue(draft);
    ASSERT_EQ(vm->pendingOutgoing->size(), 1u);
    EXPECT_TRUE(vm->drafts->empty());
    EXPECT_EQ(vm->pendingOutgoing->front().remainingSeconds, 8);
    for (int expected = 7; expected >= 1; --expected) {
        h.advance(1s);
        ASSERT_EQ(vm->pendingOutgoing->size(), 1u);
        EXPECT_EQ(vm->pendingOutgoing->front().remainingSeconds, expected);
    }
    h.advance(1s);
    EXPECT_TRUE(vm->pendingOutgoing->empty());
    ASSERT_TRUE(h.settle([&] { return sentCount() == 1; }));
    EXPECT_EQ(*vm->toastMessage, "Sent (Demo Inbox — add a real account for live SMTP)");
}

// The sent copy goes into the list as new mail lands: the list shown and the counts take it in
// place and read as the same list made afresh, and the save hands the store's writer that one
// record, so the messages stored are the list's in its order.
TEST(ViewModelSentCopy, LandsInTheListsAndTheStoreAsNewMailDoes)
{
    struct ShownCase {
        const char* name;
        MailMailboxKind shown;
    };
    const ShownCase cases[]
        = { { "the sent folder shown", MailMailboxKind::sent }, { "the inbox shown", MailMailboxKind::inbox } };
    ViewModelHarness h(true); // with the store's writer, which takes records put in
    auto& vm = h.open(); // the demo inbox: a send only stores a copy
    vm.persistAll();
    const auto shownIDs = [&] {
        std::vector<std::string> ids;
        for (const MailThread& thread : vm.visibleThreads())
            ids.push_back(thread.id + ":" + std::to_string(thread.messages.size()));
        return ids;
    };
    const auto counts = [&] {
        std::vector<std::int64_t> all;
        for (const auto kind : allMailMailboxKinds())
            all.push_back(vm.count(kind));
        return all;
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        vm.selectedMailbox.set(c.shown);
        const std::size_t before = vm.messages->size();
        shownIDs();
        counts();
        MailDraft draft;
        draft.accountID = vm.accounts->front().id;
        draft.to = "friend@example.com";
        draft.subject = c.name;
        draft.bodyText = "Hi there";
        vm.commitValidatedDraftToSendQueue(draft);
        h.advance(8s);
        ASSERT_TRUE(h.settle([&] { return vm.messages->size() == before + 1; }));
        EXPECT_EQ(vm.messages->front()->subject, c.name);
        const auto patched = shownIDs();
        const auto patchedCounts = counts();
        vm.dropDerivedCaches();
        EXPECT_EQ(patched, shownIDs());
        EXPECT_EQ(patchedCounts, counts());
        // The contacts the send brings are harvested on a worker and saved when the harvest
        // lands; the load below removes the temporary files of saves under way, so each is let
        // finish first.
        for (int round = 0; round < 4; ++round) {
            vm.waitForPendingSaves();
            reruvaz::WorkerPool::shared().waitUntilIdle();
            h.loop->runPending(); // a failed save reports back here
        }
        vm.waitForPendingSaves();
        EXPECT_FALSE(*vm.toastIsError) << vm.toastMessage->value_or("");
        const auto stored = MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll().messages;
        ASSERT_EQ(stored.size(), vm.messages->size());
        for (std::size_t i = 0; i < stored.size(); ++i)
            EXPECT_EQ(stored[i].id, (*vm.messages)[i]->id) << "at " << i;
    }
}

TEST_F(ViewModelSendQueue, UndoShedsPluginAdditionsAndRestoresTheComposer)
{
    MailDraft draft = draftFromDemo();
    draft.extraHeaders = { { "X-Plugin", "1" } };
    draft.extraHTMLFooter = "<p>footer</p>";
    draft.overrideHTMLBody = "<html></html>";
    vm->commitValidatedDraftToSendQueue(draft);
    const auto id = vm->pendingOutgoing->front().id;
    h.advance(3s);
    vm->undoPendingSend(id);
    EXPECT_TRUE(vm->pendingOutgoing->empty());
    ASSERT_TRUE(vm->activeComposeDraft->has_value());
    const MailDraft& back = **vm->activeComposeDraft;
    EXPECT_EQ(back.id, draft.id);
    EXPECT_TRUE(back.extraHeaders.empty());
    EXPECT_FALSE(back.extraHTMLFooter.has_value());
    EXPECT_FALSE(back.overrideHTMLBody.has_value());
    EXPECT_EQ(*vm->toastMessage, "Send cancelled — restored to Composer");
    h.advance(10s);
    h.loop->runPending();
    EXPECT_EQ(sentCount(), 0u);
    vm->undoPendingSend(id); // already gone: nothing
}

TEST_F(ViewModelSendQueue, DatesBeyondThirtyFiveSecondsAreScheduled)
{
    MailDraft near = draftFromDemo();
    near.scheduledSendDate = h.clock.now() + 35s;
    vm->commitValidatedDraftToSendQueue(near);
    EXPECT_EQ(vm->pendingOutgoing->size(), 1u);
    const auto scheduledBefore = vm->scheduledDrafts->size();

    MailDraft later = draftFromDemo();
    later.scheduledSendDate = h.clock.now() + 36s;
    vm->commitValidatedDraftToSendQueue(later);
    EXPECT_EQ(vm->pendingOutgoing->size(), 1u);
    ASSERT_EQ(vm->scheduledDrafts->size(), scheduledBefore + 1);
    EXPECT_EQ(vm->scheduledDrafts->front().id, later.id); // before the starter draft of tomorrow
    EXPECT_TRUE(vm->toastMessage->value_or("").starts_with("Scheduled for "));
}

TEST_F(ViewModelSendQueue, AQuitDuringTheUndoWaitKeepsTheDraftStored)
{
    MailDraft draft = draftFromDemo();
    vm->saveDraft(draft, true);
    vm->commitValidatedDraftToSendQueue(draft);
    vm->prepareForTermination();
    vm = &h.open();
    ASSERT_EQ(vm->drafts->size(), 1u);
    EXPECT_EQ(vm->drafts->front().id, draft.id);
    EXPECT_EQ(sentCount(), 0u);
}

// The drafts list shows the drafts in their list's order, whatever sort the conversations have:
// a new draft first, an edited one in its place, one back from the scheduled outbox or from a
// send a quit cut first again. The cut send's draft came back last, under every older draft.
TEST_F(ViewModelSendQueue, DraftsComeFirstWhenNewOrBackAndKeepTheirPlaceWhenEdited)
{
    const auto order = [&] {
        std::string subjects;
        for (const MailDraft& d : *vm->drafts)
            subjects += d.subject;
        return subjects;
    };
    vm->settings.modify([](MailSettings& s) { s.sortOrder = MailSortOrder::oldestFirst; });
    std::map<std::string, MailDraft> drafts;
    for (const char* subject : { "A", "B", "C" }) {
        MailDraft draft = draftFromDemo();
        draft.subject = subject;
        vm->saveDraft(draft, true);
        drafts[subject] = draft;
        h.advance(1s);
    }
    EXPECT_EQ(order(), "CBA");
    drafts["A"].bodyText = "Edited last";
    vm->saveDraft(drafts["A"], true);
    EXPECT_EQ(order(), "CBA");

    MailDraft later = drafts["B"];
    later.scheduledSendDate = h.clock.now() + 1h;
    vm->commitValidatedDraftToSendQueue(later);
    EXPECT_EQ(order(), "CA");
    vm->cancelScheduledDraft(vm->scheduledDrafts->front(), true);
    EXPECT_EQ(order(), "BCA");

    vm->commitValidatedDraftToSendQueue(drafts["A"]); // in the undo countdown
    EXPECT_EQ(order(), "BC");
    vm->prepareForTermination();
    vm = &h.open();
    EXPECT_EQ(order(), "ABC");
    EXPECT_EQ(sentCount(), 0u);
}

TEST_F(ViewModelSendQueue, ADraftWhoseAccountIsGoneIsKeptWithAnError)
{
    MailDraft draft = draftFromDemo();
    draft.accountID = fixedUuid(4040);
    vm->settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
    vm->commitValidatedDraftToSendQueue(draft);
    ASSERT_EQ(vm->drafts->size(), 1u);
    EXPECT_EQ(vm->drafts->front().id, draft.id);
    EXPECT_TRUE(*vm->toastIsError);
    EXPECT_EQ(sentCount(), 0u);
}

// The raw-source preview keeps the first 24,576 bytes; a cut that falls inside a character moves
// back to its start instead of losing the whole preview.
TEST(ViewModelDispatchPreview, TheRawPreviewIsCutOnACharacterBoundary)
{
    const std::string filler(24'575, 'a');
    struct Case {
        const char* name;
        std::string raw;
        std::optional<std::size_t> previewBytes;
    };
    const Case cases[] = {
        { "short", "Subject: hi\r\n\r\nbody", 19 },
        { "exactly-the-limit", filler + "b", 24'576 },
        { "two-byte-letter-across-the-cut", filler + "\xC3\xA7" + "tail", 24'575 },
        { "four-byte-letter-across-the-cut", std::string(24'574, 'a') + "\xF0\x9F\x93\xA7" + "tail", 24'574 },
        { "letter-ending-at-the-cut", std::string(24'574, 'a') + "\xC3\xA7" + "tail", 24'576 },
        { "not-utf8-before-the-cut", "\xFF" + filler, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preview = DuruVuvezoViewModel::rawSourcePreview(
            std::span(reinterpret_cast<const std::uint8_t*>(c.raw.data()), c.raw.size()));
        ASSERT_EQ(preview.has_value(), c.previewBytes.has_value());
        if (preview) {
            EXPECT_EQ(preview->size(), *c.previewBytes);
            EXPECT_EQ(*preview, c.raw.substr(0, *c.previewBytes));
        }
    }
}

// ---- over a real SMTP server ----

class ViewModelDispatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_peer = new reruvaz::test::SmtpSuitePeer(); }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }

    MailAccount smtpAccount() const
    {
        MailAccount account = realAccount();
        account.smtpHost = "127.0.0.1";
        account.smtpPort = s_peer->server.plainPort();
        account.smtpTLSMode = MailTLSMode::plainLocal;
        account.username = "me@example.org";
        account.appendSentCopyToIMAP = false;
        return account;
    }

    static reruvaz::test::SmtpSuitePeer* s_peer;
};

reruvaz::test::SmtpSuitePeer* ViewModelDispatch::s_peer = nullptr;

TEST_F(ViewModelDispatch, SendsOverSMTPAndStoresTheSentCopyFirst)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    ViewModelHarness h;
    storeMail(h, { mail(1, h.clock.now(), "Earlier", 60) }, { smtpAccount() });
    auto& vm = h.open();
    vm.store().savePassword("secret", realAccountID());
    vm.settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
    const auto before = s_peer->server.messages().size();

    MailDraft draft;
    draft.accountID = realAccountID();
    draft.to = "Ann <ann@example.com>";
    draft.cc = "cc@example.com";
    draft.bcc = "hidden@example.com";
    draft.subject = "Quarterly";
    draft.bodyText = "Numbers attached.";
    draft.inReplyToMessageID = "<m1@example.org>";
    draft.followUpDays = 3;
    vm.commitValidatedDraftToSendQueue(draft);
    ASSERT_TRUE(h.settle([&] { return vm.toastMessage->has_value(); }));
    EXPECT_EQ(*vm.toastMessage, "Email sent successfully");

    const auto received = s_peer->server.messages();
    ASSERT_EQ(received.size(), before + 1);
    EXPECT_EQ(received.back().rcptTos,
        (std::vector<std::string> { "ann@example.com", "cc@example.com", "hidden@example.com" }));
    ASSERT_TRUE(received.back().parsed.has_value());
    EXPECT_EQ(received.back().parsed->subject, "Quarterly");

    const MailMessage& sent = *vm.messages->front();
    EXPECT_EQ(sent.mailbox, MailMailboxKind::sent);
    EXPECT_EQ(sent.threadID, "<m1@example.org>");
    EXPECT_EQ(sent.messageIDHeader, received.back().parsed->messageID);
    EXPECT_TRUE(sent.rawSourcePreview.has_value());
    ASSERT_EQ(vm.followUps->size(), 1u);
    EXPECT_EQ(vm.followUps->front().recipientEmail, "ann@example.com");
    EXPECT_TRUE(vm.drafts->empty());
    const auto lines = h.logMirror->snapshot();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "smtp: Sent email via SMTP (127.0.0.1) to 3 recipient(s)"), lines.end());
}

// With a Sent copy asked for, the message the SMTP server took also lands in the IMAP server's
// Sent folder, byte for byte and marked seen.
TEST_F(ViewModelDispatch, TheSentCopyReachesTheServersSentFolderMarkedSeen)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    reruvaz::test::DovecotServer imap({ .user = { "me@example.org", "secret" } });
    imap.createFolder("Sent");
    MailAccount account = smtpAccount();
    account.imapHost = imap.host();
    account.imapPort = imap.plainPort();
    account.imapTLSMode = MailTLSMode::plainLocal;
    account.appendSentCopyToIMAP = true;
    ViewModelHarness h;
    storeMail(h, {}, { account });
    auto& vm = h.open();
    vm.store().savePassword("secret", realAccountID());
    vm.settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
    const auto before = s_peer->server.messages().size();

    MailDraft draft;
    draft.accountID = realAccountID();
    draft.to = "ann@example.com";
    draft.subject = "Copy kept";
    draft.bodyText = "Also in Sent.";
    vm.commitValidatedDraftToSendQueue(draft);
    ASSERT_TRUE(h.settle([&] { return vm.toastMessage->has_value(); }));
    ASSERT_EQ(*vm.toastMessage, "Email sent successfully");
    reruvaz::WorkerPool::shared().waitUntilIdle(); // the copy goes up in the background

    const auto received = s_peer->server.messages();
    ASSERT_EQ(received.size(), before + 1);
    const auto copies = imap.messages("Sent");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(std::find(copies[0].flags.begin(), copies[0].flags.end(), "\\Seen"), copies[0].flags.end());
    EXPECT_EQ(imap.fetchRaw("Sent", copies[0].uid), received.back().raw);
}

TEST_F(ViewModelDispatch, ARefusalPutsTheDraftBack)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    ViewModelHarness h;
    storeMail(h, {}, { smtpAccount() });
    auto& vm = h.open();
    vm.store().savePassword("secret", realAccountID());
    vm.settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
    MailDraft draft;
    draft.accountID = realAccountID();
    draft.to = "refused@example.com";
    draft.subject = "Nope";
    vm.commitValidatedDraftToSendQueue(draft);
    ASSERT_TRUE(h.settle([&] { return vm.toastMessage->has_value(); }));
    EXPECT_TRUE(*vm.toastIsError);
    EXPECT_TRUE(vm.toastMessage->value_or("").starts_with("Send failed: ")) << vm.toastMessage->value_or("");
    ASSERT_EQ(vm.drafts->size(), 1u);
    EXPECT_EQ(vm.drafts->front().id, draft.id);
    const auto lines = h.logMirror->snapshot();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
        [](const std::string& l) { return l.starts_with("smtp: SMTP send failed for me@example.org: "); }));
}

// A schedule that fell due while the program was closed goes out in the first maintenance pass:
// the before-send checks run again with their warnings bypassed (no one is there to answer
// them), dispatch reports the outcome, a refusal leaves the draft in Drafts, and nothing is sent
// twice on the next start.
TEST_F(ViewModelDispatch, ASchedulePassedWhileClosedGoesOutOnceAtStart)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    struct Case {
        const char* name;
        std::string to;
        std::string toast;
        std::size_t sent;
        std::size_t drafts;
    };
    const Case cases[] = {
        { "sent", "ann@example.com", "Email sent successfully", 1, 0 },
        { "refused", "refused@example.com", "Send failed: ", 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        storeMail(h, {}, { smtpAccount() });
        MailDraft draft;
        draft.id = fixedUuid(77);
        draft.accountID = realAccountID();
        draft.to = c.to;
        draft.subject = "Weekly numbers";
        draft.bodyText = "Please find the numbers attached."; // the attachment guard would stop this
        draft.scheduledSendDate = h.clock.now() - std::chrono::hours(3);
        {
            MailStore store(h.dataFolder(), h.logger.get(), h.clock);
            store.saveScheduledDrafts({ draft });
            store.savePassword("secret", realAccountID());
        }
        const auto before = s_peer->server.messages().size();
        auto& vm = h.open();
        EXPECT_TRUE(vm.scheduledDrafts->empty());
        ASSERT_TRUE(h.settle([&] { return vm.toastMessage->has_value(); }));
        EXPECT_TRUE(vm.toastMessage->value_or("").starts_with(c.toast)) << vm.toastMessage->value_or("");
        EXPECT_EQ(s_peer->server.messages().size(), before + c.sent);
        ASSERT_EQ(vm.drafts->size(), c.drafts);
        if (c.drafts) {
            EXPECT_FALSE(vm.drafts->front().scheduledSendDate.has_value());
        }

        auto& reopened = h.open();
        reruvaz::WorkerPool::shared().waitUntilIdle();
        h.loop->runPending();
        EXPECT_TRUE(reopened.scheduledDrafts->empty());
        EXPECT_EQ(reopened.drafts->size(), c.drafts);
        EXPECT_EQ(s_peer->server.messages().size(), before + c.sent);
    }
}

} // namespace
} // namespace zevezazi::test
