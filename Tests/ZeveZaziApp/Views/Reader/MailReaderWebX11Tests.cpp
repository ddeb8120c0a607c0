// HTML mail in the reader drawn for real: the messages' sandboxed web views on a private Xvfb
// (Mesa's software GL), so their pictures show the message and their heights are measured.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>
#include <string>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "Support/PictureColours.h"
#include "Support/ViewModelHarness.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/Reader/ReaderTestSupport.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;
using reruvaz::test::colourCount;

const bool webViewsReady = test::prepareWebViewEnvironment();

// The reader pane on the window's ground, shown at `size`, as a person sees it.
struct ReaderOnGround {
    ReaderOnGround(DuruVuvezoViewModel& model, QSize size)
        : ground(reruvaz::ZirnProductPalette::deepCobalt)
    {
        auto* layout = new QVBoxLayout(&ground);
        layout->setContentsMargins(0, 0, 0, 0);
        pane = new MailReaderPaneView(
            model, reruvaz::ZirnGlassTokens::accentViolet(), &ground, {}, MailReaderCommands {});
        layout->addWidget(pane);
        ground.resize(size);
        ground.show();
    }
    reruvaz::ZirnGroundBackground ground;
    MailReaderPaneView* pane = nullptr;
};

class MailReaderWebTest : public ::testing::Test {
protected:
    void SetUp() override { reruvaz::test::widgetApplication(); }
    test::ViewModelHarness harness;
};

TEST_F(MailReaderWebTest, HTMLMessagesDrawMeasureAndSurviveRedrawsInBothPapersAndLanguages)
{
    auto& model = harness.open();
    const auto& threads = model.visibleThreads();
    std::optional<MailThread> htmlThread;
    for (const auto& thread : threads)
        if (thread.messages.size() == 1 && thread.latestMessage()->htmlBody
            && !thread.latestMessage()->htmlBody.empty()) {
            htmlThread = thread;
            break;
        }
    ASSERT_TRUE(htmlThread) << "the demo inbox holds an HTML newsletter";
    const auto messageID = htmlThread->latestMessage()->id;
    model.selectThread(*htmlThread);
    test::settleReader(harness);

    ReaderOnGround shown(model, QSize(860, 1000));
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&shown.ground));
    auto& ground = shown.ground;
    auto* pane = shown.pane;

    auto* first = pane->webViewFor(messageID);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return first->loadCount() == 1 && first->contentHeight() > 0; }))
        << "the page did not load";
    for (const bool dark : { false, true }) {
        auto* web = pane->webViewFor(messageID);
        ASSERT_NE(web, nullptr);
        QSignalSpy loaded(web, &MailSandboxedWebView::loadFinished);
        auto settings = *model.settings;
        settings.readerDarkMode = dark;
        model.settings.set(settings);
        // A change of paper is a new document: loaded once more, in the same view.
        if (dark) {
            ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds)) << "the dark page did not load";
            EXPECT_TRUE(loaded.first().first().toBool());
        }
        ASSERT_EQ(pane->webViewFor(messageID), web);
        // Measured, within its bounds, and the frame follows the measurement.
        ASSERT_TRUE(
            reruvaz::test::waitWithEvents([&] { return pane->uiState().measuredWebHeights.contains(messageID); }));
        const double height = pane->uiState().measuredWebHeights.at(messageID);
        EXPECT_GE(height, 180);
        EXPECT_LE(height, 1600);
        EXPECT_EQ(web->height(), static_cast<int>(height));
        // The picture shows the message, not a blank page.
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return colourCount(web->grab().toImage()) > 4; }))
            << "the page stayed blank";
        const int loads = web->loadCount();
        for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
            model.setLanguage(language);
            test::settleReader(harness);
            QTest::qWait(200);
            reruvaz::test::saveArtifact(ground,
                std::string("reader-html-") + (dark ? "dark-" : "light-")
                    + (language == ZirnLanguage::en ? "en" : "tr"));
        }
        // Ten redraws that change nothing the page shows load nothing again.
        for (int i = 0; i < 10; ++i) {
            model.messages.set(*model.messages);
            test::settleReader(harness);
        }
        EXPECT_EQ(pane->webViewFor(messageID), web);
        EXPECT_EQ(web->loadCount(), loads);
    }
}

// Where a message's links go: a web link to the browser without its tracking parameters, a mail
// link into our composer, anything else nowhere; the message stays loaded.
TEST_F(MailReaderWebTest, LinksOpenCleanedComposeOrDoNothing)
{
    auto& model = harness.open();
    std::optional<MailThread> htmlThread;
    for (const auto& thread : model.visibleThreads())
        if (!htmlThread && thread.messages.size() == 1 && thread.latestMessage()->htmlBody
            && !thread.latestMessage()->htmlBody.empty())
            htmlThread = thread;
    ASSERT_TRUE(htmlThread) << "the demo inbox holds an HTML newsletter";
    model.selectThread(*htmlThread);
    test::settleReader(harness);
    model.activeComposeDraft.set(std::nullopt);
    model.showComposerSheet.set(false);
    std::vector<std::string> opened;
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet(), nullptr, [&](std::string_view url) {
        opened.emplace_back(url);
        return true;
    });
    pane.resize(820, 900);
    pane.show();
    auto* web = pane.webViewFor(htmlThread->latestMessage()->id);
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return web->loadCount() == 1 && web->contentHeight() > 0; }));

    // A link whose text names another host opens only when the person says so.
    std::vector<std::string> asked;
    bool openAnyway = false;
    pane.setLinkConfirmation([&](const MailLinkMismatch& mismatch) {
        asked.push_back(mismatch.shownHost + " -> " + mismatch.targetHost);
        return openAnyway;
    });
    const struct {
        const char* url;
        const char* text;
        std::vector<std::string> opened;
        bool composes;
        const char* asked = nullptr;
        bool openAnyway = false;
    } links[] = {
        { "https://shop.example.com/offer?utm_source=mail&id=7", "", { "https://shop.example.com/offer?id=7" }, false },
        { "HTTPS://shop.example.com/a", "shop.example.com", { "https://shop.example.com/a" }, false },
        { "https://paypa1.example/signin", "paypal.example", {}, false, "paypal.example -> paypa1.example" },
        { "https://paypa1.example/signin", "paypal.example", { "https://paypa1.example/signin" }, false,
            "paypal.example -> paypa1.example", true },
        { "https://paypa1.example/signin", "Sign in", { "https://paypa1.example/signin" }, false },
        { "mailto:ada@example.com?subject=Hi", "", {}, true },
        { "javascript:alert(1)", "paypal.example", {}, false },
        { "file:///etc/passwd", "", {}, false },
        { "data:text/html,hi", "", {}, false },
        { "zevezazi-mail:1#bottom", "", {}, false },
        { "ftp://example.com/file", "", {}, false },
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.url);
        opened.clear();
        asked.clear();
        openAnyway = link.openAnyway;
        model.showComposerSheet.set(false);
        model.activeComposeDraft.set(std::nullopt);
        Q_EMIT web->linkActivated(QUrl(QString::fromLatin1(link.url)), QString::fromUtf8(link.text));
        EXPECT_EQ(opened, link.opened);
        EXPECT_EQ(asked, link.asked ? std::vector<std::string> { link.asked } : std::vector<std::string> {});
        EXPECT_EQ(*model.showComposerSheet, link.composes);
        if (link.composes) {
            ASSERT_TRUE(model.activeComposeDraft->has_value());
            EXPECT_EQ((*model.activeComposeDraft)->to, "ada@example.com");
            EXPECT_EQ((*model.activeComposeDraft)->subject, "Hi");
        }
    }
    EXPECT_EQ(pane.webViewFor(htmlThread->latestMessage()->id), web);
    EXPECT_EQ(web->loadCount(), 1);
}

// The documents of HTML messages are made on a worker. One that arrives after its message was
// left is dropped, so quick switching ends on the last conversation's page; and a change of
// settings undone before its document arrived loads nothing.
TEST_F(MailReaderWebTest, LateDocumentsOfLeftMessagesOrUndoneSettingsAreDropped)
{
    auto& model = harness.open();
    auto messages = *model.messages;
    const auto accountID = model.accounts->front().id;
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        const std::string raw = "From: News <news@example.com>\r\nTo: me@example.org\r\nSubject: Issue " + n
            + "\r\nMessage-ID: <issue" + n + "@example.com>\r\nDate: Mon, 02 Mar 2026 0" + n + ":00:00 +0000\r\n"
            + "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<h1>Issue " + n + "</h1><p>marker-"
            + n + "</p>\r\n";
        messages.push_back(std::make_shared<const MailMessage>(MIMEParserEngine::buildEnrichedMessage(raw, accountID, 0,
            MailMailboxKind::inbox, true, false, std::nullopt, test::harnessStart() + std::chrono::hours(i))
                                                                   .message));
    }
    model.messages.set(messages);
    const auto issue = [&](int i) {
        for (const auto& thread : model.visibleThreads())
            if (thread.subject == "Issue " + std::to_string(i))
                return thread;
        ADD_FAILURE() << "issue " << i << " is not shown";
        return MailThread {};
    };
    const MailThread issues[] = { issue(0), issue(1), issue(2) };
    ASSERT_FALSE(issues[2].messages.empty());

    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet(), nullptr, {}, MailReaderCommands {});
    pane.resize(820, 900);
    pane.show();
    // Each selection drawn at once, and no event handled in between: every document is still to
    // come when the next is asked for.
    for (const auto& thread : issues) {
        model.selectThread(thread);
        pane.refresh();
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(pane.webViewFor(issues[i].latestMessage()->id), nullptr);
    auto* web = pane.webViewFor(issues[2].latestMessage()->id);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->loadCount(), 0) << "the document is made off the main thread";
    QSignalSpy loaded(web, &MailSandboxedWebView::loadFinished);
    reruvaz::WorkerPool::shared().waitUntilIdle();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return loaded.count() == 1; })) << "the page did not load";
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(web->loadCount(), 1);
    std::optional<QString> text;
    web->webView()->page()->toPlainText([&](const QString& shown) { text = shown; });
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return text.has_value(); }));
    EXPECT_TRUE(text->contains(QStringLiteral("marker-2"))) << text->toStdString();

    for (const bool dark : { true, false }) {
        auto settings = *model.settings;
        settings.readerDarkMode = dark;
        model.settings.set(settings);
        pane.refresh();
    }
    reruvaz::WorkerPool::shared().waitUntilIdle();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(pane.webViewFor(issues[2].latestMessage()->id), web);
    EXPECT_EQ(web->loadCount(), 1) << "the dark document came after the light one was asked for again";
    EXPECT_FALSE(web->isShowingPlainText());
}

// Mail that colours its own text black is read on the dark paper: its words come out light on a
// dark page. Before, the dark paper's page kept the mail's black text, black on dark navy.
TEST_F(MailReaderWebTest, BlackTextOfAMailReadsOnTheDarkPaper)
{
    auto& model = harness.open();
    auto messages = *model.messages;
    const std::string raw = "From: Carol <carol@example.com>\r\nTo: me@example.org\r\nSubject: Dark ink\r\n"
                            "Message-ID: <ink@example.com>\r\nDate: Mon, 02 Mar 2026 09:00:00 +0000\r\n"
                            "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                            "<p style=\"color:#000000;font-size:28px\">Explicit black text in a mail</p>\r\n";
    messages.push_back(std::make_shared<const MailMessage>(MIMEParserEngine::buildEnrichedMessage(
        raw, model.accounts->front().id, 0, MailMailboxKind::inbox, true, false, std::nullopt, test::harnessStart())
                                                               .message));
    model.messages.set(messages);
    std::optional<MailThread> ink;
    for (const auto& thread : model.visibleThreads())
        if (thread.subject == "Dark ink")
            ink = thread;
    ASSERT_TRUE(ink);
    auto settings = *model.settings;
    settings.readerDarkMode = true;
    model.settings.set(settings);
    model.selectThread(*ink);
    test::settleReader(harness);

    ReaderOnGround shown(model, QSize(860, 900));
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&shown.ground));
    auto& ground = shown.ground;
    auto* pane = shown.pane;
    auto* web = pane->webViewFor(ink->latestMessage()->id);
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return web->loadCount() == 1 && web->contentHeight() > 0; }))
        << "the page did not load";
    // Light pixels are the words; the page around them is dark.
    const auto lightAndDark = [&] {
        const QImage picture = web->grab().toImage();
        int light = 0, dark = 0;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2)
                (QColor(picture.pixel(x, y)).lightness() > 150 ? light : dark) += 1;
        return std::pair(light, dark);
    };
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return colourCount(web->grab().toImage()) > 4; }))
        << "the page stayed blank";
    const auto [light, dark] = lightAndDark();
    reruvaz::test::saveArtifact(ground, "reader-html-dark-black-text");
    EXPECT_GT(light, 60) << "the black words are drawn light";
    EXPECT_GT(dark, 10 * light) << "on a dark page";
}

// The hand-off pill clicked where a person clicks it, in the top-level window: its link is searched
// for after the click, off the main thread, and what is handed off is the clicked message's link,
// though another conversation was opened before the search ended; in both languages.
TEST_F(MailReaderWebTest, TheHandOffPillClickedInTheWindowHandsOffTheClickedMessagesLink)
{
    auto& model = harness.open();
    std::optional<MailThread> newsletter;
    std::optional<MailThread> other;
    for (const auto& thread : model.visibleThreads()) {
        if (thread.subject == "DevPulse Weekly - Issue #412")
            newsletter = thread;
        else if (!other)
            other = thread;
    }
    ASSERT_TRUE(newsletter && other) << "the demo inbox holds the DevPulse newsletter";

    reruvaz::ZirnGroundBackground ground(reruvaz::ZirnProductPalette::deepCobalt);
    auto* layout = new QVBoxLayout(&ground);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane
        = new MailReaderPaneView(model, reruvaz::ZirnGlassTokens::accentViolet(), &ground, {}, MailReaderCommands {});
    layout->addWidget(pane);
    ground.resize(860, 900);
    ground.show();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&ground));

    const struct {
        ZirnLanguage language;
        const char* toast;
    } rows[] = {
        { ZirnLanguage::en, "ZozoVoru CLI unavailable — clean URL copied to clipboard" },
        { ZirnLanguage::tr, "ZozoVoru CLI bulunamadı — temiz URL panoya kopyalandı" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.language));
        model.setLanguage(row.language);
        model.selectThread(*newsletter);
        QAbstractButton* pill = nullptr;
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] {
            test::settleReader(harness);
            pill = pane->findChild<QAbstractButton*>(QStringLiteral("readerZozoVoruPill"));
            return pill && pill->isVisible();
        })) << "the hand-off pill is not shown";
        reruvaz::test::saveArtifact(
            ground, row.language == ZirnLanguage::en ? "reader-hand-off-pill-en" : "reader-hand-off-pill-tr");
        model.toastMessage.set(std::nullopt);
        harness.clipboard->texts.clear();
        QTest::mouseClick(ground.windowHandle(), Qt::LeftButton, {}, pill->mapTo(&ground, pill->rect().center()));
        model.selectThread(*other);
        ASSERT_TRUE(harness.settle([&] { return model.toastMessage->has_value(); }))
            << "the click did not reach the pill";
        EXPECT_EQ(*model.toastMessage, std::optional<std::string>(row.toast));
        ASSERT_EQ(harness.clipboard->texts.size(), 1u);
        EXPECT_EQ(harness.clipboard->texts.front().first, "https://devpulse.example/articles/412-incremental-sync");
    }
}

} // namespace
