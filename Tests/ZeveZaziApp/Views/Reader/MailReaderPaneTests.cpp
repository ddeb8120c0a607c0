#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnElidedLabel.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "Support/ViewModelHarness.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetMenus.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Common/MailWebEnginePreload.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPopovers.h"
#include "ZeveZaziApp/Views/Reader/ReaderTestSupport.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;
namespace tokens = reruvaz::ZirnGlassTokens;

const bool paneWebViewsReady = test::prepareWebViewEnvironment();

TEST(MailReaderPaneValuesTest, AuthenticationPillTable)
{
    using S = MailAuthStatus;
    using T = readerpane::AuthTone;
    const struct {
        MailAuthBadge badge;
        std::string text;
        T tone;
    } rows[] = {
        { { S::pass, S::pass, S::pass }, "SPF\u00b7DKIM\u00b7DMARC \u2713", T::success },
        { { S::pass, S::fail, S::none }, "SPF:PASS DKIM:FAIL DMARC:\u2014", T::danger },
        { { S::none, S::none, S::none }, "SPF:\u2014 DKIM:\u2014 DMARC:\u2014", T::muted },
        { { S::pass, S::pass, S::none }, "SPF:PASS DKIM:PASS DMARC:\u2014", T::muted },
        { { S::fail, S::pass, S::pass }, "SPF:FAIL DKIM:PASS DMARC:PASS", T::danger },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(readerpane::authBadgeText(row.badge), row.text);
        EXPECT_EQ(readerpane::authBadgeTone(row.badge), row.tone) << row.text;
    }
}

TEST(MailReaderPaneValuesTest, TextsInEnglishAndTurkish)
{
    const struct {
        std::string actual;
        std::string expected;
    } rows[] = {
        { readerpane::trackersPillText(0, ZirnLanguage::en), "Zero Trackers Detected" },
        { readerpane::trackersPillText(-3, ZirnLanguage::tr), "\u0130zleyici Tespit Edilmedi" },
        { readerpane::trackersPillText(4, ZirnLanguage::en), "4 Tracker(s) Blocked" },
        { readerpane::trackersPillText(4, ZirnLanguage::tr), "4 \u0130zleyici Engellendi" },
        { readerpane::remoteImagesPillText(false, 3, ZirnLanguage::en), "Load Remote Images (3)" },
        { readerpane::remoteImagesPillText(true, 3, ZirnLanguage::tr), "Uzak G\u00f6rselleri Gizle" },
        { readerpane::plainTextPillText(false, ZirnLanguage::tr), "D\u00fcz Metin" },
        { readerpane::plainTextPillText(true, ZirnLanguage::en), "Show HTML" },
        { readerpane::shieldReportLine(MailPrivacyReport({ "a" }, 2, 0, 5, {}), ZirnLanguage::en),
            "Blocked pixels: 2 \u00b7 UTM params cleaned: 5" },
        { readerpane::emptyStateTitle(ZirnLanguage::tr), "Okumak i\u00e7in bir yaz\u0131\u015fma se\u00e7in" },
        { readerpane::participantsLine({ MailAddress("Ada", "ada@example.com"), MailAddress("", "bo@example.com") }),
            "Ada <ada@example.com>, bo@example.com" },
        { readerpane::participantsLine({}), "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.actual, row.expected);
    // This desktop's palette key, not the Mac's.
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        const auto hint = readerpane::emptyStateHint(language);
        EXPECT_NE(hint.find("Ctrl+K"), std::string::npos) << hint;
        EXPECT_NE(hint.find("Shift+R"), std::string::npos) << hint;
        for (const char* macKey : { "\u2318", "\u21e7", "\u2325" })
            EXPECT_EQ(hint.find(macKey), std::string::npos) << hint;
    }
    EXPECT_TRUE(readerpane::showsHTML(true, false));
    EXPECT_FALSE(readerpane::showsHTML(true, true));
    EXPECT_FALSE(readerpane::showsHTML(false, false));
}

class MailReaderPaneTest : public ::testing::Test {
protected:
    void SetUp() override { reruvaz::test::widgetApplication(); }

    // Shows the last thread and lets the cards its selection asked the plugins for come first, so
    // that they do not replace the card a test sets.
    void showLastThreadSettled(DuruVuvezoViewModel& model, MailReaderPaneView& pane, int width)
    {
        pane.resize(width, 900);
        pane.show();
        model.selectThread(model.visibleThreads().back());
        for (int round = 0; round < 3; ++round) {
            test::settleReader(harness);
            reruvaz::WorkerPool::shared().waitUntilIdle();
        }
        test::settleReader(harness);
    }

    test::ViewModelHarness harness;
};

TEST_F(MailReaderPaneTest, EmptyStateThenTheSelectedDemoThreadInBothLanguages)
{
    auto& model = harness.open();
    model.selectedThreadID.set(std::nullopt);
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    pane.resize(760, 820);
    pane.show();
    EXPECT_FALSE(pane.isShowingThread());
    reruvaz::test::saveArtifact(pane, "reader-empty-en");

    const auto& threads = model.visibleThreads();
    ASSERT_FALSE(threads.empty());
    // A demo thread with an HTML body shows it in the sandboxed view.
    const MailThread* htmlThread = &threads.front();
    for (const auto& thread : threads)
        if (thread.latestMessage() && thread.latestMessage()->htmlBody) {
            htmlThread = &thread;
            break;
        }
    const MailThread thread = *htmlThread;
    model.selectThread(thread);
    test::settleReader(harness);
    ASSERT_TRUE(pane.isShowingThread());
    const auto* subject = pane.findChild<QLabel*>(QStringLiteral("readerSubject"));
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->text().toStdString(), thread.subject);
    const auto* latest = thread.latestMessage();
    ASSERT_NE(latest, nullptr);
    const auto* pill = pane.findChild<QLabel*>(QStringLiteral("readerAuthPill"));
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text().toStdString(), readerpane::authBadgeText(latest->privacyReport.authBadge));
    const auto* trackers = pane.findChild<QAbstractButton*>(QStringLiteral("readerTrackersPill"));
    ASSERT_NE(trackers, nullptr);
    EXPECT_EQ(
        trackers->text().toStdString(), readerpane::trackersPillText(thread.totalBlockedTrackers, ZirnLanguage::en));
    for (const auto& message : thread.messages)
        EXPECT_NE(
            pane.findChild<QWidget*>(QStringLiteral("readerMessage-") + QString::fromStdString(message->id.string())),
            nullptr);

    auto* web = latest->htmlBody ? pane.webViewFor(latest->id) : nullptr;
    if (web) {
        QSignalSpy loaded(web, &MailSandboxedWebView::loadFinished);
        ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds));
        // Redraws reuse the view and its page: no second load.
        model.setLanguage(ZirnLanguage::tr);
        test::settleReader(harness);
        EXPECT_EQ(pane.webViewFor(latest->id), web);
        EXPECT_EQ(web->loadCount(), 1);
    } else {
        model.setLanguage(ZirnLanguage::tr);
        test::settleReader(harness);
    }
    reruvaz::test::saveArtifact(pane, "reader-thread-tr");
    trackers = pane.findChild<QAbstractButton*>(QStringLiteral("readerTrackersPill"));
    ASSERT_NE(trackers, nullptr);
    EXPECT_EQ(
        trackers->text().toStdString(), readerpane::trackersPillText(thread.totalBlockedTrackers, ZirnLanguage::tr));

    // Plain text only: the body is the message's text, no web view.
    model.showPlainTextOnly.set(true);
    test::settleReader(harness);
    EXPECT_EQ(pane.webViewFor(latest->id), nullptr);
    EXPECT_NE(pane.findChild<QLabel*>(QStringLiteral("readerPlainBody")), nullptr);
    model.setLanguage(ZirnLanguage::en);
    test::settleReader(harness);
    reruvaz::test::saveArtifact(pane, "reader-thread-plain-en");

    model.selectedThreadID.set(std::nullopt);
    test::settleReader(harness);
    EXPECT_FALSE(pane.isShowingThread());
    model.setLanguage(ZirnLanguage::tr);
    test::settleReader(harness);
    const auto labels = pane.findChildren<QLabel*>();
    bool turkishTitle = false;
    for (const auto* label : labels)
        turkishTitle = turkishTitle || label->text().toStdString() == readerpane::emptyStateTitle(ZirnLanguage::tr);
    EXPECT_TRUE(turkishTitle);
    reruvaz::test::saveArtifact(pane, "reader-empty-tr");
}

// A conversation of thousands of messages (a mailing list's, a bot's) opens at once on its
// newest message; the older ones appear as the reader is scrolled up, down to the first.
TEST_F(MailReaderPaneTest, ALongConversationOpensAtItsNewestAndScrollsBackToItsFirst)
{
    auto& model = harness.open();
    constexpr std::size_t count = 2500;
    std::vector<SharedMailMessage> ours;
    for (std::size_t i = 0; i < count; ++i) {
        MailMessage message;
        message.id = reruvaz::Uuid::random();
        message.accountID = model.accounts->front().id;
        message.from = MailAddress(i % 2 ? "Bo" : "Ada", i % 2 ? "bo@example.com" : "ada@example.com");
        message.subject = i ? "Re: Build failures" : "Build failures";
        message.plainTextBody = "Build " + std::to_string(i) + " failed.";
        message.threadID = "rfc:<builds@ci.example.com>";
        message.date = test::harnessStart() - std::chrono::minutes(count - i);
        ours.push_back(std::make_shared<const MailMessage>(MailMessage::make(std::move(message))));
    }
    auto messages = *model.messages;
    messages.insert(messages.end(), ours.begin(), ours.end());
    model.messages.set(messages);
    model.selectedThreadID.set(std::nullopt);
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    pane.resize(760, 820);
    pane.show();
    std::optional<MailThread> thread;
    for (const auto& candidate : model.visibleThreads())
        if (candidate.messages.size() == count)
            thread = candidate;
    ASSERT_TRUE(thread);
    model.selectThread(*thread);
    test::settleReader(harness);
    ASSERT_TRUE(pane.isShowingThread());

    auto* scroll = pane.findChild<QScrollArea*>(QStringLiteral("readerScroll"));
    ASSERT_NE(scroll, nullptr);
    const auto message = [&pane](const char* prefix, const SharedMailMessage& which) {
        return pane.findChild<QWidget*>(QLatin1String(prefix) + QString::fromStdString(which->id.string()));
    };
    // A redraw makes the scroll area anew.
    const auto inView = [&pane](QWidget* widget) {
        auto* shownScroll = pane.findChild<QScrollArea*>(QStringLiteral("readerScroll"));
        if (!widget || !widget->isVisible() || !shownScroll || !shownScroll->isAncestorOf(widget))
            return false;
        const QRect shown(widget->mapTo(shownScroll->viewport(), QPoint(0, 0)), widget->size());
        return shownScroll->viewport()->rect().intersects(shown);
    };
    // QTRY_* only reports to QtTest: a failure there would leave this test passing.
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return inView(message("readerMessage-", ours.back())); }));
    EXPECT_EQ(message("readerCollapsed-", ours.front()), nullptr);
    EXPECT_LT(pane.findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^readerCollapsed-"))).size(), 100);
    reruvaz::test::saveArtifact(pane, "reader-long-conversation-newest");

    // Scrolled up to the messages not built yet: the next ones go in above, and the strip that was
    // at the top of the view stays where it was.
    auto* bar = scroll->verticalScrollBar();
    auto* mark = pane.findChild<QWidget*>(QStringLiteral("readerOlderMessages"));
    ASSERT_NE(mark, nullptr);
    bar->setSliderPosition(mark->y() + mark->height() + 12);
    QWidget* oldestBuilt = nullptr;
    for (std::size_t i = 0; i < count && !oldestBuilt; ++i)
        oldestBuilt = message("readerCollapsed-", ours[i]);
    ASSERT_NE(oldestBuilt, nullptr);
    const int before = oldestBuilt->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    const auto built = [&pane] {
        return pane.findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^readerCollapsed-"))).size();
    };
    const auto builtAtFirst = built();
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return built() > builtAtFirst; }));
    const auto oldestAt = [&] { return oldestBuilt->mapTo(scroll->viewport(), QPoint(0, 0)).y(); };
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return oldestAt() == before; }))
        << oldestAt() << " instead of " << before;

    // Up and up again reaches the first message; a redraw keeps what was built and where the view is.
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] {
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return message("readerCollapsed-", ours.front()) != nullptr;
    }));
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return inView(message("readerCollapsed-", ours.front())); }));
    EXPECT_EQ(pane.findChild<QWidget*>(QStringLiteral("readerOlderMessages")), nullptr);
    model.setLanguage(ZirnLanguage::tr);
    test::settleReader(harness);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return inView(message("readerCollapsed-", ours.front())); }));
    EXPECT_TRUE(inView(message("readerCollapsed-", ours[1])));
    reruvaz::test::saveArtifact(pane, "reader-long-conversation-first-tr");
}

// Selecting a conversation changes several of the view model's properties in turn (the
// selection, the AI status, the read flags); the pane builds its column once for all of them.
// Quick j/k presses show the conversation selected last, never one passed over on the way.
TEST_F(MailReaderPaneTest, OneSelectionBuildsTheColumnOnceAndTheLastSelectedIsShown)
{
    auto& model = harness.open();
    const auto threads = model.visibleThreads();
    ASSERT_GE(threads.size(), 4u);
    model.selectThread(threads[0]);
    test::settleReader(harness);
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet(), nullptr, {}, MailReaderCommands {});
    pane.resize(760, 820);
    pane.show();
    // Whether the pane shows this conversation: its subject and its newest message's card.
    const auto shows = [&pane](const MailThread& thread) {
        const auto* subject = pane.findChild<QLabel*>(QStringLiteral("readerSubject"));
        return pane.isShowingThread() && subject && subject->text().toStdString() == thread.subject
            && pane.findChild<QWidget*>(
                QStringLiteral("readerMessage-") + QString::fromStdString(thread.latestMessage()->id.string()));
    };
    EXPECT_TRUE(shows(threads[0]));

    // An unread conversation, so that the selection also marks it read.
    model.markThreadRead(threads[1], false);
    test::settleReader(harness);
    std::optional<MailThread> unread;
    for (const auto& thread : model.visibleThreads())
        if (thread.id == threads[1].id)
            unread = thread;
    ASSERT_TRUE(unread && unread->hasUnread);
    int builds = pane.columnBuildCount();
    model.selectThread(*unread);
    test::settleReader(harness);
    EXPECT_EQ(pane.columnBuildCount(), builds + 1);
    EXPECT_TRUE(shows(*unread));

    // Three presses before the pane draws again: one build, of the last one's conversation.
    builds = pane.columnBuildCount();
    model.selectAdjacentThread(1);
    model.selectAdjacentThread(1);
    model.selectAdjacentThread(-1);
    model.selectAdjacentThread(1);
    test::settleReader(harness);
    EXPECT_EQ(pane.columnBuildCount(), builds + 1);
    ASSERT_TRUE(model.selectedThread());
    EXPECT_TRUE(shows(*model.selectedThread()));

    // Presses between which the pane draws, then a step back before it draws again.
    for (const int delta : { 1, -1, 1, 1 }) {
        model.selectAdjacentThread(delta);
        QCoreApplication::sendPostedEvents();
    }
    model.selectAdjacentThread(-1);
    const MailThread last = *model.selectedThread();
    test::settleReader(harness);
    EXPECT_TRUE(shows(last));

    // Plugin cards arriving for the shown conversation build the cards alone; a change of
    // language builds the messages again.
    // The cards the selections asked the plugins for come first, so that they do not replace ours.
    reruvaz::WorkerPool::shared().waitUntilIdle();
    test::settleReader(harness);
    const auto* header = pane.findChild<QWidget*>(QStringLiteral("readerHeader"));
    ASSERT_NE(header, nullptr);
    builds = pane.columnBuildCount();
    MailPluginCard card;
    card.id = "c1";
    card.pluginID = "demo.plugin";
    card.pluginName = "Demo";
    card.title = "Tracked";
    model.activePluginCards.set({ card });
    test::settleReader(harness);
    EXPECT_NE(pane.findChild<QWidget*>(QStringLiteral("readerPluginCard-c1")), nullptr);
    EXPECT_EQ(pane.columnBuildCount(), builds);
    EXPECT_EQ(pane.findChild<QWidget*>(QStringLiteral("readerHeader")), header);
    model.setLanguage(ZirnLanguage::tr);
    test::settleReader(harness);
    EXPECT_EQ(pane.columnBuildCount(), builds + 1);
    EXPECT_TRUE(shows(last));

    // The redraw shows the header in its pass and builds the messages in the pass after it, once.
    builds = pane.columnBuildCount();
    model.selectAdjacentThread(1);
    const MailThread next = *model.selectedThread();
    ASSERT_NE(next.id, last.id);
    QCoreApplication::sendPostedEvents();
    const auto* subject = pane.findChild<QLabel*>(QStringLiteral("readerSubject"));
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->text().toStdString(), next.subject);
    EXPECT_EQ(pane.columnBuildCount(), builds);
    test::settleReader(harness);
    EXPECT_TRUE(shows(next));
    EXPECT_EQ(pane.columnBuildCount(), builds + 1);
}

// Held, an HTML body keeps its frame and no web view (nor its engine) is made; let go, the view
// comes and the frame goes.
TEST_F(MailReaderPaneTest, HeldWebViewsLeaveTheBodyFrameEmptyUntilLetGo)
{
    auto& model = harness.open();
    const auto newsletter = test::addAndSelectNewsletter(model, *harness.loop);
    ASSERT_TRUE(model.selectedThread());

    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet(), nullptr, {}, std::nullopt, {}, true);
    pane.resize(760, 820);
    pane.show();
    ASSERT_TRUE(pane.isShowingThread());
    EXPECT_EQ(pane.webViewFor(newsletter->id), nullptr);
    const auto* frame = pane.findChild<QWidget*>(QStringLiteral("readerWebPending"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->height(), static_cast<int>(readerpane::defaultWebHeight));
    // Redraws while held make none either.
    model.setLanguage(ZirnLanguage::tr);
    test::settleReader(harness);
    EXPECT_EQ(pane.webViewFor(newsletter->id), nullptr);

    pane.setHoldsWebViews(false);
    ASSERT_NE(pane.webViewFor(newsletter->id), nullptr);
    EXPECT_EQ(pane.findChild<QWidget*>(QStringLiteral("readerWebPending")), nullptr);
    QSignalSpy loaded(pane.webViewFor(newsletter->id), &MailSandboxedWebView::loadFinished);
    ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds));
}

// Once the engine's load ahead is over with no page shown yet (a large mailbox still loading), the
// pane makes one HTML view ahead, shown out of its sight; the first HTML message then takes that
// very view instead of making its own, and its page loads in it.
TEST_F(MailReaderPaneTest, AViewMadeAheadAfterTheEngineLoadServesTheFirstHTMLMessage)
{
    auto& model = harness.open();
    model.selectedThreadID.set(std::nullopt);
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    pane.resize(760, 820);
    pane.show();
    ASSERT_FALSE(pane.isShowingThread());
    struct ShortSpareDelay {
        ShortSpareDelay() { MailReaderPaneView::setSpareWebViewDelayForTesting(std::chrono::milliseconds(50)); }
        ~ShortSpareDelay() { MailReaderPaneView::setSpareWebViewDelayForTesting(std::nullopt); }
    } shortDelay;
    MailWebEnginePreload::setRunningForTesting(true);
    pane.waitForEngineLoadAhead();
    MailWebEnginePreload::setRunningForTesting(false);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] {
        const auto* made = pane.findChild<MailSandboxedWebView*>(QStringLiteral("readerSpareWebView"));
        return made && made->isVisible();
    }));
    auto* spare = pane.findChild<MailSandboxedWebView*>(QStringLiteral("readerSpareWebView"));
    EXPECT_FALSE(pane.rect().intersects(spare->geometry()));
    // Its empty page is no document: nothing reports a load of it. Once it is drawn the view is
    // hidden again, before any message takes it.
    QSignalSpy blankLoaded(spare, &MailSandboxedWebView::loadFinished);
    ASSERT_NE(spare->webView(), nullptr);
    QSignalSpy engineLoaded(spare->webView(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(engineLoaded.count() > 0 || engineLoaded.wait(reruvaz::test::stateBoundMilliseconds));
    EXPECT_EQ(blankLoaded.count(), 0);
    EXPECT_TRUE(spare->document().empty());
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !spare->isVisible(); }));

    const auto newsletter = test::addAndSelectNewsletter(model, *harness.loop);
    test::settleReader(harness);
    ASSERT_TRUE(pane.isShowingThread());
    EXPECT_EQ(pane.webViewFor(newsletter->id), spare);
    EXPECT_EQ(pane.findChild<MailSandboxedWebView*>(QStringLiteral("readerSpareWebView")), nullptr);
    EXPECT_TRUE(pane.rect().intersects(QRect(spare->mapTo(&pane, QPoint(0, 0)), spare->size())));
    QSignalSpy loaded(spare, &MailSandboxedWebView::loadFinished);
    ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds));
    EXPECT_TRUE(loaded.front().front().toBool());
}

// As root the browser engine does not start without its sandbox, and its refusal ends the whole
// program: there an HTML message is shown as its plain text under a one-line note, unless the user
// turned the sandbox off themselves. Nothing else about the message changes.
TEST_F(MailReaderPaneTest, AsRootHTMLMailIsShownAsPlainTextUnderANote)
{
    const struct {
        bool root;
        bool sandboxOffByUser;
        bool works;
    } rows[] = { { false, false, true }, { false, true, true }, { true, false, false }, { true, true, true } };
    for (const auto& row : rows)
        EXPECT_EQ(MailSandboxedWebView::htmlViewWorks(row.root, row.sandboxOffByUser), row.works)
            << "root " << row.root << " sandbox off " << row.sandboxOffByUser;

    struct ResetAvailability {
        ~ResetAvailability() { MailSandboxedWebView::setHTMLViewAvailableForTesting(std::nullopt); }
    } reset;
    auto& model = harness.open();
    const auto newsletter = test::addAndSelectNewsletter(model, *harness.loop);
    ASSERT_TRUE(newsletter->htmlBody);
    for (const bool available : { false, true }) {
        SCOPED_TRACE(available ? "HTML view available" : "HTML view unavailable");
        MailSandboxedWebView::setHTMLViewAvailableForTesting(available);
        MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
        pane.resize(760, 820);
        pane.show();
        test::settleReader(harness);
        ASSERT_TRUE(pane.isShowingThread());
        EXPECT_EQ(pane.webViewFor(newsletter->id) != nullptr, available);
        const auto* note = pane.findChild<QLabel*>(QStringLiteral("readerHTMLViewUnavailable"));
        EXPECT_EQ(note != nullptr, !available);
        if (available)
            continue;
        EXPECT_EQ(note->text().toStdString(), MailSandboxedWebView::htmlViewUnavailableNote(ZirnLanguage::en));
        const auto* body = pane.findChild<QLabel*>(QStringLiteral("readerPlainBody"));
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->text().toStdString(), readerpane::plainBodyText(newsletter->plainTextBody, ZirnLanguage::en));
        reruvaz::test::saveArtifact(pane, "reader-html-as-root-en");
        model.setLanguage(ZirnLanguage::tr);
        test::settleReader(harness);
        note = pane.findChild<QLabel*>(QStringLiteral("readerHTMLViewUnavailable"));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text().toStdString(), MailSandboxedWebView::htmlViewUnavailableNote(ZirnLanguage::tr));
        EXPECT_EQ(pane.webViewFor(newsletter->id), nullptr);
        reruvaz::test::saveArtifact(pane, "reader-html-as-root-tr");
        model.setLanguage(ZirnLanguage::en);
        test::settleReader(harness);
    }
}

} // namespace

namespace {

// The widget drawn alone on a transparent picture: what it paints itself, without the window's
// ground.
QImage drawnAlone(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// At the default window the reader pane is about 600 wide: the subject and the participants show
// whole (the actions move under them rather than cutting them), each action keeps its tint and the
// authentication pill sits on its tinted capsule.
TEST_F(MailReaderPaneTest, HeaderShowsTheWholeSubjectAndTintedActionsAtTheDefaultWindow)
{
    auto& model = harness.open();
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    pane.resize(608, 760);
    pane.show();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        model.setLanguage(language);
        for (const auto& thread :
            std::vector<MailThread>(model.visibleThreads().begin(), model.visibleThreads().end())) {
            SCOPED_TRACE(thread.subject);
            model.selectThread(thread);
            test::settleReader(harness);
            QCoreApplication::processEvents();
            auto* subject = pane.findChild<QLabel*>(QStringLiteral("readerSubject"));
            ASSERT_NE(subject, nullptr);
            EXPECT_TRUE(subject->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
            EXPECT_GE(subject->width(), std::min(subject->fontMetrics().horizontalAdvance(subject->text()), 560));
            auto* participants = pane.findChild<reruvaz::ZirnElidedLabel*>(QStringLiteral("readerParticipants"));
            ASSERT_NE(participants, nullptr);
            if (participants->fontMetrics().horizontalAdvance(participants->text()) < 420) {
                EXPECT_FALSE(participants->isElided()) << participants->text().toStdString();
            }

            const auto* star = pane.findChild<reruvaz::ZirnGlassButton*>(QStringLiteral("readerStar"));
            const auto* trash = pane.findChild<reruvaz::ZirnGlassButton*>(QStringLiteral("readerTrash"));
            const auto* labels = pane.findChild<reruvaz::ZirnGlassButton*>(QStringLiteral("readerLabelsButton"));
            const auto* archive = pane.findChild<reruvaz::ZirnGlassButton*>(QStringLiteral("readerArchive"));
            ASSERT_TRUE(star && trash && labels && archive);
            EXPECT_EQ(star->contentColour(), thread.isStarred ? tokens::warning() : tokens::textPrimary());
            EXPECT_EQ(trash->contentColour(), tokens::danger());
            EXPECT_EQ(archive->contentColour(), tokens::textPrimary());
            EXPECT_EQ(labels->contentColour(),
                labels->isActive() ? reruvaz::ZirnGlassTokens::accentViolet() : tokens::textPrimary());

            auto* pill = pane.findChild<QLabel*>(QStringLiteral("readerAuthPill"));
            ASSERT_NE(pill, nullptr);
            // The capsule's fill shows left of the text.
            EXPECT_GT(drawnAlone(*pill).pixelColor(2, pill->height() / 2).alpha(), 0);
        }
        reruvaz::test::saveArtifact(
            pane, language == ZirnLanguage::en ? "reader-header-default-window-en" : "reader-header-default-window-tr");
    }
}

// The header's actions keep one place, the top right corner, from conversation to conversation:
// a long subject, a muted chip or a row of labels moves none of them, in a pane where they stand
// beside the titles and in one where they stand above them.
TEST_F(MailReaderPaneTest, TheActionsKeepOnePlaceWhateverTheSubjectAndLabels)
{
    auto& model = harness.open();
    // A label on one conversation and a long subject on another, beside the demo's own.
    const MailThread first = model.visibleThreads().front();
    const MailLabel label = model.labels->front();
    model.toggleLabel(label, first);
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    for (const int width : { 608, 980 }) {
        SCOPED_TRACE(width);
        pane.resize(width, 760);
        pane.show();
        std::optional<QRect> place;
        bool sawLabels = false;
        for (const auto& thread :
            std::vector<MailThread>(model.visibleThreads().begin(), model.visibleThreads().end())) {
            SCOPED_TRACE(thread.subject);
            model.selectThread(thread);
            test::settleReader(harness);
            QCoreApplication::processEvents();
            sawLabels = sawLabels || pane.findChild<QWidget*>(QStringLiteral("readerLabels"));
            const auto* trash = pane.findChild<reruvaz::ZirnGlassButton*>(QStringLiteral("readerTrash"));
            ASSERT_NE(trash, nullptr);
            const QRect now(trash->mapTo(&pane, QPoint()), trash->size());
            if (!place)
                place = now;
            EXPECT_EQ(now, *place);
            EXPECT_LE(now.right(), pane.width());
        }
        EXPECT_TRUE(sawLabels);
        reruvaz::test::saveArtifact(pane, "reader-header-actions-" + std::to_string(width));
    }
}

// An archived conversation offers the way back instead of archiving again, a trashed one both; a
// click through the window puts it back in the inbox.
TEST_F(MailReaderPaneTest, ArchivedOrTrashedMailGoesBackToTheInboxFromTheHeader)
{
    auto& model = harness.open();
    model.setLanguage(ZirnLanguage::en);
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    pane.resize(760, 820);
    pane.show();
    const MailThread inInbox = model.visibleThreads().front();
    const auto button
        = [&](const char* name) { return pane.findChild<reruvaz::ZirnGlassButton*>(QString::fromLatin1(name)); };
    const auto show = [&](MailMailboxKind mailbox) {
        model.selectMailbox(mailbox);
        const auto& visible = model.visibleThreads();
        const auto found
            = std::find_if(visible.begin(), visible.end(), [&](const MailThread& t) { return t.id == inInbox.id; });
        if (found == visible.end())
            return false;
        model.selectThread(*found);
        test::settleReader(harness);
        QCoreApplication::processEvents();
        return true;
    };
    ASSERT_TRUE(show(MailMailboxKind::inbox));
    EXPECT_EQ(button("readerMoveToInbox"), nullptr);
    EXPECT_NE(button("readerArchive"), nullptr);

    const struct {
        MailMailboxKind away;
        bool archiveOffered;
    } cases[] = { { MailMailboxKind::archive, false }, { MailMailboxKind::trash, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toRaw(c.away)));
        if (c.away == MailMailboxKind::archive)
            model.archiveThread(inInbox);
        else
            model.moveToTrash(inInbox);
        ASSERT_TRUE(show(c.away));
        EXPECT_EQ(button("readerArchive") != nullptr, c.archiveOffered);
        auto* back = button("readerMoveToInbox");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->toolTip(), QStringLiteral("Move to Inbox"));
        QTest::mouseClick(pane.windowHandle(), Qt::LeftButton, {}, back->mapTo(&pane, back->rect().center()));
        QCoreApplication::processEvents();
        EXPECT_EQ(**model.toastMessage, "Moved to Inbox");
        EXPECT_FALSE(show(c.away));
        ASSERT_TRUE(show(MailMailboxKind::inbox));
        EXPECT_EQ(button("readerMoveToInbox"), nullptr);
    }
}

// A plugin card in the order it is read: header, the "key:" chips, the body under them, then the
// actions with the test ping drawn as chosen; the whole card outlined in its tone.
TEST_F(MailReaderPaneTest, PluginCardShowsKeyedChipsAboveTheBodyAndOutlinesItsTone)
{
    auto& model = harness.open();
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    showLastThreadSettled(model, pane, 608);

    MailPluginCard card;
    card.id = "track";
    card.pluginID = "com.zevezazi.open-tracking";
    card.pluginName = "Open Tracking";
    card.title = "Read receipt";
    card.subtitle = "Waiting for the first open";
    card.body = "The pixel is served from your relay.";
    card.symbol = "eye";
    card.tone = MailPluginTone::warning;
    card.metadata = { { "Opens", "0" }, { "Beacon", "relay" } };
    card.actions
        = { { "a1", "Copy Link", "link", "copy_link" }, { "a2", "Test Open Ping", "bolt.fill", "simulate_open_ping" } };
    model.activePluginCards.set({ card });
    test::settleReader(harness);
    QCoreApplication::processEvents();

    auto* drawn = pane.findChild<QWidget*>(QStringLiteral("readerPluginCard-track"));
    ASSERT_NE(drawn, nullptr) << model.activePluginCards->size() << " shown " << pane.isShowingThread();
    std::vector<std::string> keys;
    for (const auto* chip : drawn->findChildren<QWidget*>(QStringLiteral("readerPluginField")))
        keys.push_back(chip->findChildren<QLabel*>().front()->text().toStdString());
    EXPECT_EQ(keys, (std::vector<std::string> { "Opens:", "Beacon:" }));
    const auto* fields = drawn->findChild<QWidget*>(QStringLiteral("readerPluginFields"));
    const auto* body = drawn->findChild<QWidget*>(QStringLiteral("readerPluginBody"));
    ASSERT_TRUE(fields && body);
    EXPECT_LT(fields->geometry().bottom(), body->geometry().top());

    const auto* ping
        = drawn->findChild<reruvaz::ZirnGlassButton*>(QStringLiteral("readerPluginAction-simulate_open_ping"));
    const auto* copy = drawn->findChild<reruvaz::ZirnGlassButton*>(QStringLiteral("readerPluginAction-copy_link"));
    ASSERT_TRUE(ping && copy);
    EXPECT_TRUE(ping->isActive());
    EXPECT_FALSE(copy->isActive());

    // The outline: the edge is drawn stronger than the fill just inside it.
    const QImage image = drawnAlone(*drawn);
    const int middle = image.height() / 2;
    EXPECT_GT(image.pixelColor(0, middle).alpha(), image.pixelColor(5, middle).alpha());
    reruvaz::test::saveArtifact(*drawn, "reader-plugin-card");
}

// A card whose status is a sentence and whose field is a long link stays inside the pane: the
// status wraps, the link is cut short but kept whole for copying, and the actions stay in view.
TEST_F(MailReaderPaneTest, PluginCardWithALongStatusAndLinkFitsTheNarrowPane)
{
    auto& model = harness.open();
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    showLastThreadSettled(model, pane, 520);

    const std::string link
        = "http://127.0.0.1:11442/t/4b1efe48ec57a92f1225894459d0c3a1e8b7f6a5c4d3e2f1a0b9c8d7e6f5a4b3.png";
    MailPluginCard card;
    card.id = "track";
    card.pluginID = "com.zevezazi.open-tracking";
    card.pluginName = "Open Tracking";
    card.title = "Not opened yet";
    card.subtitle = "Opens cannot be reported: tracking needs a public beacon address or the relay. Set \"Public "
                    "Beacon Base URL\" in "
                    "the plugin settings.";
    card.symbol = "eye";
    card.metadata = { { "Opens", "0" }, { "Pixel URL", link } };
    card.actions = { { "a1", "Test Open Ping", "bolt.fill", "simulate_open_ping" },
        { "a2", "Refresh Status", "arrow.clockwise", "refresh" } };
    model.activePluginCards.set({ card });
    test::settleReader(harness);
    QCoreApplication::processEvents();

    auto* drawn = pane.findChild<QWidget*>(QStringLiteral("readerPluginCard-track"));
    ASSERT_NE(drawn, nullptr);
    const int paneRight = pane.mapToGlobal(QPoint(pane.width(), 0)).x();
    EXPECT_LE(drawn->mapToGlobal(QPoint(drawn->width(), 0)).x(), paneRight);
    for (const auto* part : drawn->findChildren<QWidget*>()) {
        if (part->isVisible()) {
            EXPECT_LE(part->mapToGlobal(QPoint(part->width(), 0)).x(), paneRight) << part->metaObject()->className();
        }
    }
    auto* subtitle = drawn->findChild<QLabel*>(QStringLiteral("readerPluginSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_GE(subtitle->height(), 2 * subtitle->fontMetrics().height()) << "the status wraps";
    const auto values = drawn->findChildren<reruvaz::ZirnElidedLabel*>(QStringLiteral("readerPluginFieldValue"));
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[1]->text().toStdString(), link);
    EXPECT_TRUE(values[1]->isElided());
    reruvaz::test::saveArtifact(pane, "reader-plugin-card-narrow");
}

// The snooze popover writes its moments as the toast after a choice does (the interface
// language's month names and clock, no seconds), shows every title and moment whole in its 280
// width, and its picker keeps the same clock.
TEST_F(MailReaderPaneTest, SnoozePopoverWritesMomentsLikeTheToastAndCutsNothing)
{
    auto& model = harness.open();
    ASSERT_FALSE(model.visibleThreads().empty());
    const MailThread snoozed = model.visibleThreads().front();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(std::string(reruvaz::toRaw(language)));
        model.setLanguage(language);
        std::vector<reruvaz::TimePoint> chosen;
        MailCustomSnoozePopover popover(model, reruvaz::ZirnGlassTokens::accentViolet(),
            [&chosen](reruvaz::TimePoint at) { chosen.push_back(at); });
        popover.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(popover.width(), 280);
        for (int index = 0; index < 5; ++index) {
            auto* row = popover.findChild<QAbstractButton*>(QStringLiteral("snoozePreset-%1").arg(index));
            ASSERT_NE(row, nullptr);
            const auto* title = row->findChild<QLabel*>(QStringLiteral("snoozePresetTitle"));
            const auto* moment = row->findChild<QLabel*>(QStringLiteral("snoozePresetMoment"));
            ASSERT_TRUE(title && moment);
            for (const QLabel* label : { title, moment }) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
                EXPECT_LE(label->mapTo(&popover, QPoint(label->width(), 0)).x(), popover.width() - 14)
                    << label->text().toStdString();
            }
            row->click();
            ASSERT_EQ(chosen.size(), static_cast<std::size_t>(index + 1));
            // The toast after snoozing until the same moment writes it the same way.
            model.snoozeThread(snoozed, chosen.back());
            ASSERT_TRUE(model.toastMessage->has_value());
            EXPECT_NE((*model.toastMessage)->find(moment->text().toStdString()), std::string::npos)
                << **model.toastMessage << " / " << moment->text().toStdString();
            EXPECT_FALSE(moment->text().contains(QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d"))))
                << moment->text().toStdString();
        }
        // The custom moment is written as the preset rows write theirs.
        const auto* picker = popover.findChild<QDateTimeEdit*>(QStringLiteral("customSnoozePicker"));
        ASSERT_NE(picker, nullptr);
        const reruvaz::TimePoint custom(std::chrono::milliseconds(picker->dateTime().toMSecsSinceEpoch()));
        EXPECT_EQ(picker->text().toStdString(), mailcontrols::localDateText(custom, language, true));
        reruvaz::test::saveArtifact(popover, "reader-snooze-popover-moments-" + std::string(reruvaz::toRaw(language)));
    }
}

// A right click on the text of a message offers Copy and Select All, in the pane's language;
// Qt's own menu for a selectable label never opened, so the mouse could select but not copy.
TEST_F(MailReaderPaneTest, RightClickOnTheBodyCopiesTheSelectionInBothLanguages)
{
    auto& model = harness.open();
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    pane.resize(760, 820);
    pane.show();
    for (const auto& thread : model.visibleThreads())
        if (thread.latestMessage() && !thread.latestMessage()->htmlBody) {
            model.selectThread(thread);
            break;
        }
    const auto menuAt = [&](QLabel& label) { return reruvaz::test::rightClickMenu(pane, label, QPoint(8, 6)); };
    const auto choose = [](QMenu& menu, const char* name) {
        reruvaz::test::chooseInMenu(menu, menu.findChild<QAction*>(QString::fromLatin1(name)));
    };
    const struct {
        ZirnLanguage language;
        const char* copy;
        const char* selectAll;
    } rows[] = { { ZirnLanguage::en, "Copy", "Select All" }, { ZirnLanguage::tr, "Kopyala", "Tümünü Seç" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.copy);
        model.setLanguage(row.language);
        test::settleReader(harness);
        auto* body = pane.findChild<QLabel*>(QStringLiteral("readerPlainBody"));
        ASSERT_NE(body, nullptr);
        ASSERT_FALSE(body->text().isEmpty());
        QGuiApplication::clipboard()->clear();

        QMenu* menu = menuAt(*body);
        ASSERT_NE(menu, nullptr);
        auto* copy = menu->findChild<QAction*>(QStringLiteral("copyText"));
        auto* all = menu->findChild<QAction*>(QStringLiteral("selectAllText"));
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(copy->text().toStdString(), row.copy);
        EXPECT_EQ(all->text().toStdString(), row.selectAll);
        EXPECT_FALSE(copy->isEnabled()) << "nothing selected yet";
        choose(*menu, "selectAllText");
        EXPECT_EQ(body->selectedText().size(), body->text().size());

        menu = menuAt(*body);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("copyText"))->isEnabled());
        choose(*menu, "copyText");
        // Line breaks pasted as line breaks.
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), body->text().toStdString());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

// The "x" of a label pill in the header says what it does on hover, and a click on it through the
// window takes the label off the conversation.
TEST_F(MailReaderPaneTest, ALabelPillsRemoveMarkNamesItselfAndTakesTheLabelOff)
{
    auto& model = harness.open();
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    pane.resize(760, 820);
    pane.show();
    ASSERT_FALSE(model.labels->empty());
    const MailLabel label = model.labels->front();
    const struct {
        ZirnLanguage language;
        const char* tooltip;
    } rows[] = { { ZirnLanguage::en, "Remove Label" }, { ZirnLanguage::tr, "Etiketi Kaldır" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tooltip);
        model.setLanguage(row.language);
        const MailThread thread = model.visibleThreads().front();
        if (std::find(thread.labelIDs.begin(), thread.labelIDs.end(), label.id) == thread.labelIDs.end())
            model.toggleLabel(label, thread);
        model.selectThread(model.visibleThreads().front());
        test::settleReader(harness);
        auto* remove = pane.findChild<QAbstractButton*>(QStringLiteral("labelPillRemove"));
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(reruvaz::test::shownTooltip(*remove), row.tooltip);
        QTest::mouseClick(pane.windowHandle(), Qt::LeftButton, {}, remove->mapTo(&pane, remove->rect().center()));
        test::settleReader(harness);
        const auto& labelIDs = model.visibleThreads().front().labelIDs;
        EXPECT_EQ(std::find(labelIDs.begin(), labelIDs.end(), label.id), labelIDs.end());
    }
}

// A right click on who wrote a message copies the sender's address, and one on the To line offers
// to copy what is selected in it: the addresses in a message could be read but not taken away.
TEST_F(MailReaderPaneTest, RightClickOnTheSenderCopiesTheAddressInBothLanguages)
{
    auto& model = harness.open();
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    pane.resize(760, 820);
    pane.show();
    model.selectThread(model.visibleThreads().front());
    const MailMessage* latest = model.visibleThreads().front().latestMessage();
    ASSERT_NE(latest, nullptr);
    const auto menuAt
        = [&](QWidget& widget) { return reruvaz::test::rightClickMenu(pane, widget, QPoint(8, widget.height() / 2)); };
    const struct {
        ZirnLanguage language;
        const char* copyAddress;
        const char* copy;
    } rows[] = { { ZirnLanguage::en, "Copy Address", "Copy" }, { ZirnLanguage::tr, "Adresi Kopyala", "Kopyala" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.copyAddress);
        model.setLanguage(row.language);
        test::settleReader(harness);
        auto* sender
            = pane.findChild<QWidget*>(QStringLiteral("readerSender-") + QString::fromStdString(latest->id.string()));
        ASSERT_NE(sender, nullptr);
        QMenu* menu = menuAt(*sender);
        ASSERT_NE(menu, nullptr);
        auto* copy = menu->findChild<QAction*>(QStringLiteral("copySenderAddress"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->text().toStdString(), row.copyAddress);
        reruvaz::test::chooseInMenu(*menu, copy);
        ASSERT_FALSE(harness.clipboard->texts.empty());
        EXPECT_EQ(harness.clipboard->texts.back().first, latest->from.email);

        auto* to = pane.findChild<QLabel*>(QStringLiteral("readerTo"));
        ASSERT_NE(to, nullptr);
        menu = menuAt(*to);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("copyText"))->text().toStdString(), row.copy);
        menu->close();
    }
}
