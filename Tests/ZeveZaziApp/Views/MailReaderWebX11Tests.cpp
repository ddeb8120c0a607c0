// HTML mail in the reader drawn for real: the sandboxed web views on a private Xvfb (Mesa's
// software GL), so their pictures show the message and their heights are measured.
#include <gtest/gtest.h>

#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <csignal>
#include <set>
#include <string>
#include <sys/types.h>

#include "ReruVaz/Design/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/ZirnGlassTokens.h"
#include "Support/LocalHttpServer.h"
#include "Support/ViewModelHarness.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetArtifacts.h"
#include "Support/XvfbServer.h"
#include "ZeveZaziApp/Views/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/MailSandboxedWebView.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;

class X11Display final : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(reruvaz::test::XvfbServer::useForThisProcess()) << "Xvfb could not be started (Debian package xvfb)";
    }
};
[[maybe_unused]] const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new X11Display);
const bool webViewsReady = test::prepareWebViewEnvironment();

// How many distinct colours a picture holds (a blank page has one).
int colourCount(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 16)
                return static_cast<int>(colours.size());
        }
    return static_cast<int>(colours.size());
}

// A newsletter that tries every route out: it loads in the view, yet nothing reaches the server
// until a later message with allowed images asks for the end marker.
TEST(MailSandboxedWebViewTest, HostileNewsletterMakesNoRequestUntilImagesAreAllowed)
{
    reruvaz::test::widgetApplication();
    reruvaz::test::LocalHttpServer server;
    server.addRoute({ .path = "/end.png", .headers = { { "Content-Type", "image/png" } }, .body = "x" });
    const auto remote = [&](const char* path) { return server.url(path); };
    const std::string hostile = "<html><head><base href='" + remote("/base/") + "'>"
        "<meta http-equiv='refresh' content='0;url=" + remote("/refresh") + "'>"
        "<link rel='prefetch' href='" + remote("/prefetch") + "'><link rel='stylesheet' href='" + remote("/sheet.css") + "'>"
        "<style>@import url('" + remote("/import.css") + "'); body{background:url('" + remote("/bg.png") + "')}</style>"
        "<script src='" + remote("/script.js") + "'></script><script>fetch('" + remote("/fetch") + "');document.cookie='a=b';</script>"
        "</head><body><h1>Sale</h1><img src='" + remote("/pixel.gif") + "' srcset='" + remote("/srcset.png") + " 2x'>"
        "<iframe src='" + remote("/frame") + "'></iframe><object data='" + remote("/object") + "'></object>"
        "<svg><image href='" + remote("/svg.png") + "'/></svg><a ping='" + remote("/ping") + "' href='" + remote("/link") + "'>x</a>"
        "<form action='" + remote("/form") + "'><input name=q>";

    MailSandboxedWebView view;
    view.resize(600, 400);
    view.show();
    QSignalSpy loaded(&view, &MailSandboxedWebView::loadFinished);
    view.setDocument(hostile, "Sale", false);
    ASSERT_TRUE(loaded.wait(60000)) << "the web view did not finish loading";
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_FALSE(view.isShowingPlainText());
    reruvaz::test::saveArtifact(view, "reader-hostile-newsletter");
    // The same document again is not loaded twice.
    view.setDocument(hostile, "Sale", false);
    EXPECT_EQ(view.loadCount(), 1);

    MailSandboxedWebView later;
    later.show();
    later.setDocument("<img src='" + remote("/end.png") + "'>", "", true);
    const auto sawEnd = [&] {
        for (const auto& request : server.requests())
            if (request.path == "/end.png")
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(sawEnd, 60000));
    for (const auto& request : server.requests())
        EXPECT_EQ(request.path, "/end.png");
}

// A renderer that dies leaves the message readable: the view shows its plain text.
TEST(MailSandboxedWebViewTest, DeadRendererShowsThePlainText)
{
    reruvaz::test::widgetApplication();
    MailSandboxedWebView view;
    view.show();
    QSignalSpy loaded(&view, &MailSandboxedWebView::loadFinished);
    view.setDocument("<p>Hello</p>", "Hello in plain text", false);
    ASSERT_TRUE(loaded.wait(60000));
    EXPECT_FALSE(view.isShowingPlainText());
    const auto pid = view.webView()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    QSignalSpy terminated(view.webView()->page(), &QWebEnginePage::renderProcessTerminated);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(terminated.wait(60000));
    EXPECT_TRUE(view.isShowingPlainText());
    reruvaz::test::saveArtifact(view, "reader-dead-renderer");
}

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
        if (thread.messages.size() == 1 && thread.latestMessage()->htmlBody && !thread.latestMessage()->htmlBody->empty()) {
            htmlThread = thread;
            break;
        }
    ASSERT_TRUE(htmlThread) << "the demo inbox holds an HTML newsletter";
    const auto messageID = htmlThread->latestMessage()->id;
    model.selectThread(*htmlThread);
    harness.loop->runPending();

    reruvaz::ZirnGroundBackground ground(reruvaz::ZirnProductPalette::deepCobalt);
    auto* layout = new QVBoxLayout(&ground);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new MailReaderPaneView(model, reruvaz::ZirnGlassTokens::accentViolet(), &ground, {}, MailReaderCommands {});
    layout->addWidget(pane);
    ground.resize(860, 1000);
    ground.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ground));

    auto* first = pane->webViewFor(messageID);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->loadCount() == 1 && first->contentHeight() > 0; }, 60000))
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
            ASSERT_TRUE(loaded.wait(60000)) << "the dark page did not load";
            EXPECT_TRUE(loaded.first().first().toBool());
        }
        ASSERT_EQ(pane->webViewFor(messageID), web);
        // Measured, within its bounds, and the frame follows the measurement.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->uiState().measuredWebHeights.contains(messageID); }, 60000));
        const double height = pane->uiState().measuredWebHeights.at(messageID);
        EXPECT_GE(height, 180);
        EXPECT_LE(height, 1600);
        EXPECT_EQ(web->height(), static_cast<int>(height));
        // The picture shows the message, not a blank page.
        ASSERT_TRUE(QTest::qWaitFor([&] { return colourCount(web->grab().toImage()) > 4; }, 60000)) << "the page stayed blank";
        const int loads = web->loadCount();
        for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
            model.setLanguage(language);
            harness.loop->runPending();
            QTest::qWait(200);
            reruvaz::test::saveArtifact(ground, std::string("reader-html-") + (dark ? "dark-" : "light-")
                    + (language == ZirnLanguage::en ? "en" : "tr"));
        }
        // Ten redraws that change nothing the page shows load nothing again.
        for (int i = 0; i < 10; ++i)
            model.messages.set(*model.messages);
        EXPECT_EQ(pane->webViewFor(messageID), web);
        EXPECT_EQ(web->loadCount(), loads);
    }
}

} // namespace
