// The browser engine's module, loaded with the first mail page: where the program looks for it,
// what a missing or foreign file says, and what a mail view shows without it.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QtGlobal>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Common/MailWebEngine.h"
#include "ZeveZaziApp/Views/Common/MailWebEngineModule.h"

namespace {

using namespace zevezazi;
namespace fs = std::filesystem;

// Beside the program first (the build folder), then under the program's own prefix, so that an
// installed copy moved elsewhere as a whole still finds its module.
TEST(MailWebEngineModuleTest, LooksBesideTheProgramThenUnderItsPrefix)
{
    const fs::path bin = "/opt/zevezazi/bin";
    const auto paths = MailWebEngineModule::searchPaths(bin);
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], bin / MailWebEngineModule::fileName);
    const auto underPrefix = paths[1].lexically_relative("/opt/zevezazi");
    EXPECT_FALSE(underPrefix.empty() || *underPrefix.begin() == "..") << paths[1];
    for (const auto& path : paths)
        EXPECT_EQ(path.filename(), MailWebEngineModule::fileName) << path;
}

TEST(MailWebEngineModuleTest, RefusesWhatIsNotTheModuleWithTheReason)
{
    const reruvaz::test::TempDir folder;
    const auto damaged = folder.write("libzevezazi-webengine.so", "not a library");
    const struct {
        const char* name;
        fs::path file;
        std::string said;
    } rows[] = {
        { "missing", folder.path() / "none" / "libzevezazi-webengine.so", "none/libzevezazi-webengine.so" },
        { "damaged", damaged, damaged.string() },
        // A real library, of someone else.
        { "foreign", "/lib/x86_64-linux-gnu/libz.so.1", "it is not ZeveZazi's HTML view module" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto loaded = MailWebEngineModule::load(row.file);
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().find(row.said), std::string::npos) << loaded.error();
    }
    const auto built = MailWebEngineModule::load(ZEVEZAZI_WEBENGINE_MODULE_FILE);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ((*built)->version, MailWebEngine::currentVersion);
}

// Qt's warnings about an engine started after the application object are dropped while a load is
// under way, also when one load runs inside another (the preload's and a page's); every other
// message, and every message after, reaches the handler that was there before.
TEST(MailWebEngineModuleTest, DropsOnlyTheLateStartWarningsWhileLoading)
{
    static std::vector<std::string> seen;
    seen.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { seen.push_back(message.toStdString()); });
    {
        const MailWebEngineModule::QuietLoad preload;
        {
            const MailWebEngineModule::QuietLoad page;
            qWarning("Qt WebEngine seems to be initialized from a plugin. Please set Qt::AA_ShareOpenGLContexts");
            qWarning("a page could not be drawn");
        }
        qWarning("Attribute Qt::AA_ShareOpenGLContexts must be set before QCoreApplication is created.");
    }
    qWarning("Qt WebEngine seems to be initialized from a plugin, once more");
    qInstallMessageHandler(before);
    EXPECT_EQ(seen,
        (std::vector<std::string> {
            "a page could not be drawn", "Qt WebEngine seems to be initialized from a plugin, once more" }));
}

// Without its module a mail view still shows the message: its plain text, under a line that says
// why and what to do; the program goes on.
TEST(MailWebEngineModuleTest, AViewWithoutTheModuleShowsThePlainTextUnderANote)
{
    reruvaz::test::widgetApplication();
    const reruvaz::test::TempDir folder;
    MailWebEngineModule::useModule(folder.path() / "libzevezazi-webengine.so");
    EXPECT_NE(
        MailWebEngineModule::failure().find((folder.path() / "libzevezazi-webengine.so").string()), std::string::npos)
        << MailWebEngineModule::failure();
    {
        MailSandboxedWebView view;
        EXPECT_EQ(view.webView(), nullptr);
        view.setDocument("<p>Hello <b>there</b></p>", "Hello there", false);
        EXPECT_TRUE(view.isShowingPlainText());
        const auto shown = view.findChild<QPlainTextEdit*>()->toPlainText().toStdString();
        EXPECT_EQ(shown, MailSandboxedWebView::htmlViewMissingNote(reruvaz::language::current()) + "\n\nHello there");
    }
    MailWebEngineModule::useModule(ZEVEZAZI_WEBENGINE_MODULE_FILE);
    EXPECT_NE(MailWebEngineModule::engine(), nullptr) << MailWebEngineModule::failure();
}

} // namespace
