// The sandboxed web view of HTML mail drawn for real on a private Xvfb (Mesa's software GL): what
// a hostile message may reach, what shows when the page cannot be drawn, and its measured height.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Support/LocalHttpServer.h"
#include "Support/PictureColours.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetMenus.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldEngine.h"

namespace {

using namespace zevezazi;
using reruvaz::test::colourCount;

const bool sandboxedWebViewsReady = test::prepareWebViewEnvironment();

// A newsletter that tries every route out of the view: a base, an entity-encoded refresh,
// prefetch, a style sheet, CSS url() and @import, scripts, an image with srcset, an iframe, an
// object, an SVG image, a link with ping= and an unclosed form.
std::string hostileNewsletter(const reruvaz::test::LocalHttpServer& server)
{
    const auto remote = [&](const char* path) { return server.url(path); };
    return "<html><head><base href='" + remote("/base/")
        + "'>"
          "<meta http-equiv='refresh' content='0;url="
        + remote("/refresh")
        + "'>"
          "<meta http-equiv='&#114;efresh' content='0;url="
        + remote("/encoded-refresh")
        + "'>"
          "<link rel='prefetch' href='"
        + remote("/prefetch") + "'><link rel='stylesheet' href='" + remote("/sheet.css")
        + "'>"
          "<style>@import url('"
        + remote("/import.css") + "'); body{background:url('" + remote("/bg.png")
        + "')}</style>"
          "<script src='"
        + remote("/script.js")
        + "'></script>"
          "<script>document.title='script ran';fetch('"
        + remote("/fetch")
        + "');document.cookie='a=b';</script>"
          "</head><body><h1>Sale</h1><img src='"
        + remote("/pixel.gif") + "' srcset='" + remote("/srcset.png")
        + " 2x'>"
          "<iframe src='"
        + remote("/frame") + "'></iframe><object data='" + remote("/object")
        + "'></object>"
          "<svg><image href='"
        + remote("/svg.png") + "'/></svg><a ping='" + remote("/ping") + "' href='" + remote("/link")
        + "'>x</a>"
          "<form action='"
        + remote("/form") + "'><input name=q>";
}

// Every image of the hostile newsletter answers with a cookie; nothing else has a route.
void serveImages(reruvaz::test::LocalHttpServer& server)
{
    for (const char* path : { "/end.png", "/pixel.gif", "/srcset.png", "/bg.png", "/svg.png" })
        server.addRoute({ .path = path,
            .headers = { { "Content-Type", "image/png" }, { "Set-Cookie", "tracker=1; Path=/; Max-Age=3600" } },
            .body = "x" });
}

// Loads the end marker in a view of its own with images allowed and waits until it arrives: a
// request of an earlier page would have come before it.
void waitForEndMarker(const reruvaz::test::LocalHttpServer& server)
{
    MailSandboxedWebView later;
    later.show();
    later.setDocument("<img src='" + server.url("/end.png") + "'>", "", true);
    const auto sawEnd = [&] {
        for (const auto& request : server.requests())
            if (request.path == "/end.png")
                return true;
        return false;
    };
    ASSERT_TRUE(reruvaz::test::waitWithEvents(sawEnd));
}

// The hostile newsletter loads in the view, yet nothing reaches the server until a later message
// with allowed images asks for the end marker.
TEST(MailSandboxedWebViewTest, HostileNewsletterMakesNoRequestUntilImagesAreAllowed)
{
    reruvaz::test::widgetApplication();
    reruvaz::test::LocalHttpServer server;
    server.addRoute({ .path = "/end.png", .headers = { { "Content-Type", "image/png" } }, .body = "x" });
    const std::string hostile = hostileNewsletter(server);

    MailSandboxedWebView view;
    view.resize(600, 400);
    view.show();
    QSignalSpy loaded(&view, &MailSandboxedWebView::loadFinished);
    view.setDocument(hostile, "Sale", false);
    ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds)) << "the web view did not finish loading";
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_FALSE(view.isShowingPlainText());
    // The first frame of the page follows the end of its load.
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return colourCount(view.grab().toImage()) > 4; }))
        << "the page stayed blank";
    reruvaz::test::saveArtifact(view, "reader-hostile-newsletter");
    // The same document again is not loaded twice.
    view.setDocument(hostile, "Sale", false);
    EXPECT_EQ(view.loadCount(), 1);

    EXPECT_NE(view.webView()->page()->title(), QStringLiteral("script ran"));
    waitForEndMarker(server);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.path, "/end.png");
}

// Raw and as the reader sanitises it, images blocked and allowed: blocked, nothing of it reaches
// the server; allowed, only its images do. No script runs, and a cookie an image response sets is
// never sent again.
TEST(MailSandboxedWebViewTest, HostileNewsletterSanitisedOrRawLoadsOnlyImagesAndKeepsNoCookie)
{
    reruvaz::test::widgetApplication();
    reruvaz::test::LocalHttpServer server;
    const std::string hostile = hostileNewsletter(server);
    const std::set<std::string> images = { "/pixel.gif", "/srcset.png", "/bg.png", "/svg.png" };
    const struct {
        const char* name;
        bool sanitised;
        bool imagesAllowed;
    } cases[] = {
        { "sanitised, images blocked", true, false },
        { "sanitised, images allowed", true, true },
        { "raw, images allowed", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        serveImages(server);
        std::string document = hostile;
        if (c.sanitised) {
            const auto sanitized = PrivacyShieldEngine::analyzeAndSanitize(hostile, true, !c.imagesAllowed, {});
            document = PrivacyShieldEngine::wrapForSandboxedWebView(sanitized.sanitizedHTML, false, !c.imagesAllowed);
        }
        MailSandboxedWebView view;
        view.resize(600, 400);
        view.show();
        QSignalSpy loaded(&view, &MailSandboxedWebView::loadFinished);
        view.setDocument(document, "Sale", c.imagesAllowed);
        ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds)) << "the web view did not finish loading";
        EXPECT_NE(view.webView()->page()->title(), QStringLiteral("script ran"));
        waitForEndMarker(server);
        bool sawImage = false;
        for (const auto& request : server.requests()) {
            const std::string path = request.path.substr(0, request.path.find('?'));
            if (path == "/end.png") {
                EXPECT_FALSE(request.header("Cookie").has_value()) << *request.header("Cookie");
                continue;
            }
            EXPECT_TRUE(c.imagesAllowed && images.contains(path)) << request.path;
            sawImage = true;
        }
        if (c.imagesAllowed && !c.sanitised) {
            EXPECT_TRUE(sawImage) << "allowed images load";
        }
    }
}

// A renderer that dies leaves the message readable: the view shows its plain text.
TEST(MailSandboxedWebViewTest, DeadRendererShowsThePlainText)
{
    reruvaz::test::widgetApplication();
    MailSandboxedWebView view;
    view.show();
    QSignalSpy loaded(&view, &MailSandboxedWebView::loadFinished);
    view.setDocument("<p>Hello</p>", "Hello in plain text", false);
    ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds));
    EXPECT_FALSE(view.isShowingPlainText());
    const auto pid = view.webView()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    QSignalSpy terminated(view.webView()->page(), &QWebEnginePage::renderProcessTerminated);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(terminated.wait(reruvaz::test::stateBoundMilliseconds));
    EXPECT_TRUE(view.isShowingPlainText());
    reruvaz::test::saveArtifact(view, "reader-dead-renderer");
}

// A load that never completes (stopped before the document was served) leaves the message
// readable: the view shows its plain text, and the next document shows as a page again.
TEST(MailSandboxedWebViewTest, StoppedLoadShowsThePlainTextAndTheNextDocumentThePage)
{
    reruvaz::test::widgetApplication();
    MailSandboxedWebView view;
    view.resize(600, 300);
    view.show();
    QSignalSpy loaded(&view, &MailSandboxedWebView::loadFinished);
    // Stopped as soon as it starts, before the document (served from this thread's event loop)
    // can have arrived.
    QMetaObject::Connection stopper = QObject::connect(view.webView()->page(), &QWebEnginePage::loadStarted, [&] {
        QObject::disconnect(stopper);
        view.webView()->stop();
    });
    view.setDocument("<p>Hello</p>", "Hello in plain text", false);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return view.isShowingPlainText(); }))
        << "the stopped load left the view blank";
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_FALSE(loaded.first().first().toBool());
    const auto* plain = view.findChild<QPlainTextEdit*>();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("Hello in plain text"));
    reruvaz::test::saveArtifact(view, "reader-stopped-load");

    view.setDocument("<p>Hello again</p>", "Hello in plain text", false);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return loaded.count() == 2; }));
    EXPECT_TRUE(loaded.last().first().toBool());
    EXPECT_FALSE(view.isShowingPlainText());
}

// The measured height is the document's own, not the frame's: it falls when a shorter document
// replaces a tall one in a tall frame, and when the view is widened and the text wraps less.
TEST(MailSandboxedWebViewTest, MeasuredHeightFollowsTheDocumentDownAsWellAsUp)
{
    reruvaz::test::widgetApplication();
    const auto wrap
        = [](const std::string& body) { return PrivacyShieldEngine::wrapForSandboxedWebView(body, false, true); };
    std::string paragraphs;
    for (int i = 0; i < 10; ++i)
        paragraphs += "<p>Paragraph " + std::to_string(i)
            + " of a message long enough to wrap over several lines when "
              "the view is narrow, and over fewer lines once it is wide.</p>";
    MailSandboxedWebView view;
    view.resize(320, 1500);
    view.setFixedHeight(1500);
    view.show();
    view.setDocument(wrap(paragraphs), "", false);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return view.contentHeight() > 0; }));
    const int narrow = view.contentHeight();
    EXPECT_LT(narrow, 1500) << "measured as the document, not as the frame";

    view.resize(1000, 1500);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return view.contentHeight() < narrow; }))
        << "widening did not lower it";
    const int wide = view.contentHeight();

    view.setDocument(wrap("<p>Short</p>"), "", false);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return view.contentHeight() < wide; }))
        << "a shorter document kept the old height";
    EXPECT_LT(view.contentHeight(), 120);
}

} // namespace

namespace {

// A right click in a mail page, sent through the view's window as the pointer sends it: the menu
// it opens, once the page has said what is selected and what the link reads.
QMenu* rightClickMenu(MailSandboxedWebView& view, QPoint at)
{
    QWindow* window = view.window()->windowHandle();
    const QPoint inWindow = view.mapTo(view.window(), at);
    // The engine learns where the pointer is from its moves; the link under it comes after.
    for (int step = 4; step >= 0; --step)
        QTest::mouseMove(window, inWindow + QPoint(step * 3, step));
    QTest::qWait(0);
    QTest::mousePress(window, Qt::RightButton, {}, inWindow);
    QTest::mouseRelease(window, Qt::RightButton, {}, inWindow);
    if (!reruvaz::test::waitWithEvents(
            [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }))
        return nullptr;
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

void choose(QMenu& menu, const char* name)
{
    QAction* action = menu.findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    reruvaz::test::chooseInMenu(menu, action);
}

std::vector<std::string> itemNames(const QMenu& menu)
{
    std::vector<std::string> names;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            names.push_back(action->objectName().toStdString() + (action->isEnabled() ? "" : " (off)") + ": "
                + action->text().toStdString());
    return names;
}

} // namespace

// A right click on a link offers to open or copy it, on a mail link to copy its address, and on
// selected text to copy it, in the view's language. The page's own menu was off and nothing took
// its place, so a link's address could not be copied at all.
TEST(MailSandboxedWebViewTest, RightClickOffersTheLinkAndTheSelectionInBothLanguages)
{
    reruvaz::test::widgetApplication();
    MailSandboxedWebView view;
    view.resize(600, 400);
    view.show();
    QSignalSpy loaded(&view, &MailSandboxedWebView::loadFinished);
    // Each part a block of its own, where the pointer finds it.
    view.setDocument("<body style='margin:0;font-size:30px'>"
                     "<a href='https://example.org/plan?id=7' style='display:block;height:60px'>the plan</a>"
                     "<a href='mailto:dave@example.com?subject=Hi' style='display:block;height:60px'>Dave</a>"
                     "<p style='margin:0;height:60px'>Plain words to select</p></body>",
        "", false);
    ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds));
    ASSERT_FALSE(view.isShowingPlainText());
    QSignalSpy opened(&view, &MailSandboxedWebView::linkActivated);

    const struct {
        reruvaz::ZirnLanguage language;
        std::vector<std::string> onLink, onMailLink, onSelection;
    } rows[] = {
        { reruvaz::ZirnLanguage::en, { "openLink: Open Link", "copyLink: Copy Link", "copySelection (off): Copy" },
            { "copyAddress: Copy Address", "copySelection (off): Copy" }, { "copySelection: Copy" } },
        { reruvaz::ZirnLanguage::tr,
            { "openLink: Bağlantıyı Aç", "copyLink: Bağlantıyı Kopyala", "copySelection (off): Kopyala" },
            { "copyAddress: Adresi Kopyala", "copySelection (off): Kopyala" }, { "copySelection: Kopyala" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.onLink.front());
        view.setLanguage(row.language);
        QGuiApplication::clipboard()->clear();
        QMenu* menu = rightClickMenu(view, QPoint(40, 30));
        ASSERT_NE(menu, nullptr) << "no menu on the link";
        EXPECT_EQ(itemNames(*menu), row.onLink);
        choose(*menu, "copyLink");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.org/plan?id=7"));

        menu = rightClickMenu(view, QPoint(40, 30));
        ASSERT_NE(menu, nullptr);
        choose(*menu, "openLink");
        ASSERT_EQ(opened.count(), 1);
        // Opened with what the link reads, so a link that reads like another address is still
        // asked about.
        EXPECT_EQ(opened.takeFirst().at(1).toString(), QStringLiteral("the plan"));

        menu = rightClickMenu(view, QPoint(40, 90));
        ASSERT_NE(menu, nullptr) << "no menu on the mail link";
        EXPECT_EQ(itemNames(*menu), row.onMailLink);
        choose(*menu, "copyAddress");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("dave@example.com"));

        // The pointer dragged across the line selects it.
        QWindow* window = view.window()->windowHandle();
        const QPoint from = view.mapTo(view.window(), QPoint(1, 140));
        QTest::mouseMove(window, from);
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        for (int x = 40; x <= 590; x += 50)
            QTest::mouseMove(window, view.mapTo(view.window(), QPoint(x, 140)));
        QTest::mouseRelease(window, Qt::LeftButton, {}, view.mapTo(view.window(), QPoint(590, 140)));
        menu = rightClickMenu(view, QPoint(60, 150));
        ASSERT_NE(menu, nullptr) << "no menu on the selection";
        EXPECT_EQ(itemNames(*menu), row.onSelection);
        choose(*menu, "copySelection");
        EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("Plain words to select"));
        // Nothing selected for the next round.
        QTest::mouseClick(window, Qt::LeftButton, {}, view.mapTo(view.window(), QPoint(500, 350)));
    }
}

// A link laid invisibly over words that read like one address, and leading to another, opened
// without the question: the words a person clicks on were not the link's own. A left click through
// the window now reports what is drawn where it landed, so the look-alike check sees those words.
TEST(MailSandboxedWebViewTest, AClickedLinkReadsAsTheWordsDrawnWhereItWasClicked)
{
    reruvaz::test::widgetApplication();
    const struct {
        const char* name;
        const char* body; // the link sits in the top 60 pixels, where the click lands
        const char* shown; // the host the click's text names against the link's, or none
    } rows[] = {
        { "empty-overlay-over-words",
            "<p style='margin:0;height:60px'>paypal.example</p>"
            "<a href='https://paypa1.example/signin' "
            "style='position:absolute;left:0;top:0;width:500px;height:60px'></a>",
            "paypal.example" },
        { "overlay-with-invisible-words",
            "<p style='margin:0;height:60px'>paypal.example</p>"
            "<a href='https://paypa1.example/signin' style='position:absolute;left:0;top:0;width:500px;height:60px;"
            "color:transparent'>paypa1.example</a>",
            "paypal.example" },
        { "visible-look-alike",
            "<a href='https://paypa1.example/signin' style='display:block;height:60px'>paypal.example</a>",
            "paypal.example" },
        { "link-in-its-own-words",
            "<a href='https://paypa1.example/signin' style='display:block;height:60px'>Sign in</a>", nullptr },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MailSandboxedWebView view;
        view.resize(600, 300);
        view.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&view));
        QSignalSpy loaded(&view, &MailSandboxedWebView::loadFinished);
        view.setDocument(std::string("<body style='margin:0;font-size:30px'>") + row.body + "</body>", "", false);
        ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds));
        ASSERT_FALSE(view.isShowingPlainText());
        QSignalSpy opened(&view, &MailSandboxedWebView::linkActivated);
        QWindow* window = view.window()->windowHandle();
        const QPoint inWindow = view.mapTo(view.window(), QPoint(40, 30));
        for (int step = 4; step >= 0; --step)
            QTest::mouseMove(window, inWindow + QPoint(step * 3, step));
        QTest::qWait(0);
        QTest::mouseClick(window, Qt::LeftButton, {}, inWindow);
        ASSERT_TRUE(opened.wait(reruvaz::test::stateBoundMilliseconds)) << "the click followed no link";
        const auto arguments = opened.takeFirst();
        const auto mismatch = MailLinkTextCheck::mismatch(
            arguments.at(1).toString().toStdString(), arguments.at(0).toUrl().toString().toStdString());
        if (row.shown) {
            ASSERT_TRUE(mismatch.has_value()) << "read: " << arguments.at(1).toString().toStdString();
            EXPECT_EQ(mismatch->shownHost, row.shown);
            EXPECT_EQ(mismatch->targetHost, "paypa1.example");
        } else {
            EXPECT_FALSE(mismatch.has_value()) << "read: " << arguments.at(1).toString().toStdString();
        }
    }
}

// A right click on a link laid invisibly over a look-alike address: its Open Link reads as the
// words drawn there, so it is asked about as a left click is. The link is the one the page finds
// under the click, not only the one the engine last reported hovered.
TEST(MailSandboxedWebViewTest, RightClickOnAnInvisibleLinkReadsAsTheWordsUnderIt)
{
    reruvaz::test::widgetApplication();
    MailSandboxedWebView view;
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&view));
    QSignalSpy loaded(&view, &MailSandboxedWebView::loadFinished);
    view.setDocument("<body style='margin:0;font-size:30px'><p style='margin:0;height:60px'>paypal.example</p>"
                     "<a href='https://paypa1.example/signin' style='position:absolute;left:0;top:0;width:500px;"
                     "height:60px'></a></body>",
        "", false);
    ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds));
    ASSERT_FALSE(view.isShowingPlainText());
    QSignalSpy opened(&view, &MailSandboxedWebView::linkActivated);
    QWindow* window = view.window()->windowHandle();
    const QPoint inWindow = view.mapTo(view.window(), QPoint(40, 30));
    QTest::mousePress(window, Qt::RightButton, {}, inWindow);
    QTest::mouseRelease(window, Qt::RightButton, {}, inWindow);
    ASSERT_TRUE(reruvaz::test::waitWithEvents(
        [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(itemNames(*menu),
        (std::vector<std::string> { "openLink: Open Link", "copyLink: Copy Link", "copySelection (off): Copy" }));
    choose(*menu, "openLink");
    ASSERT_EQ(opened.count(), 1);
    const auto arguments = opened.takeFirst();
    EXPECT_EQ(arguments.at(0).toUrl(), QUrl(QStringLiteral("https://paypa1.example/signin")));
    const auto mismatch = MailLinkTextCheck::mismatch(
        arguments.at(1).toString().toStdString(), arguments.at(0).toUrl().toString().toStdString());
    ASSERT_TRUE(mismatch.has_value()) << "read: " << arguments.at(1).toString().toStdString();
    EXPECT_EQ(mismatch->shownHost, "paypal.example");
}
