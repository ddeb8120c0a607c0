#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Sheets/ZirnFeedbackButton.h"
#include "ReruVaz/Design/Sheets/ZirnVersionAndLogsView.h"
#include "ReruVaz/Design/Sheets/ZirnVersionBadge.h"
#include "ReruVaz/Design/Sheets/ZirnVersionBadgeButton.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/PeerProcess.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"

namespace {

using namespace reruvaz;
namespace fs = std::filesystem;

class QuietMirror final : public LogMirror {
public:
    void send(ZirnLogLevel, std::string_view, std::string_view) noexcept override { }
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An embedded view as its host shows it: over the host's ground.
void saveOnGround(QWidget& view, const std::string& name)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    ZirnGroundBackground::paint(painter, QRectF(QPointF(0, 0), view.size()), ZirnProductPalette::deepCobalt);
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    EXPECT_FALSE(test::saveArtifact(image, name).empty());
}

std::vector<QString> lines(const QString& text)
{
    auto parts = text.split(QLatin1Char('\n'));
    return { parts.begin(), parts.end() };
}

class VersionAndLogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication(); }

    void SetUp() override
    {
        m_logger = std::make_unique<ZirnAppLogger>(
            "ZeveZazi", m_dir.path() / "logs", ZirnAppLogger::defaultMaxFileBytes, 5,
            [] {
                return ZirnAppVersion { "1.0.0", "100" };
            },
            Clock::system(), std::make_shared<QuietMirror>());
        fs::create_directories(m_dir.path() / "Resources");
        ZirnBundle bundle;
        bundle.resourceDirectory = m_dir.path() / "Resources";
        ZirnBundle::setMain(bundle);
    }
    void TearDown() override { ZirnBundle::setMain(ZirnBundle {}); }

    // 300 records: every tenth an error, every fifth a warning; three carry secrets.
    void writeLog()
    {
        for (int i = 0; i < 300; ++i) {
            const auto level = i % 10 == 0 ? ZirnLogLevel::error
                : i % 5 == 0               ? ZirnLogLevel::warn
                : i % 2                    ? ZirnLogLevel::info
                                           : ZirnLogLevel::debug;
            std::string message = "record " + std::to_string(i);
            if (i == 120)
                message = "login with password=hunter2 for alice";
            if (i == 121)
                message = "SASL user=alice@example.com\x01"
                          "auth=Bearer ya29.secretAccessToken\x01\x01";
            if (i == 122)
                message = "AI request with sk-abcdefghij1234567890 failed";
            m_logger->log(level, i == 7 ? "<b>IMAP</b>" : "Sync", message);
        }
        // A torn line and a foreign one are skipped.
        std::ofstream(m_logger->currentLogFileURL(), std::ios::app)
            << "{\"id\":\"broken\n<img src=\"file:///etc/passwd\">\n";
    }

    void writeReleases(int count)
    {
        std::ofstream out(m_dir.path() / "Resources" / "release-log.jsonl");
        for (int i = 1; i <= count; ++i) {
            out << R"({"app":"ZeveZazi","timestamp":"2026-0)" << (1 + i % 9) << R"(-1)" << (i % 10)
                << R"(T10:00:00Z","toVersion":"1.)" << i << R"(.0","toBuild":)" << 100 + i
                << R"(,"bumpKind":"minor","section":"Added","summary":"Release )" << i
                << R"(","details":["Line one of )" << i << R"(","<b>not bold</b>"],"summary_i18n":{"tr":"Sürüm )" << i
                << R"("}})"
                << "\n";
        }
        out << R"({"app":"OtherApp","toVersion":"9.9.9"})"
            << "\n";
        out << "{broken\n";
    }

    test::TempDir m_dir;
    std::unique_ptr<ZirnAppLogger> m_logger;
};

TEST(ZirnLogTimeColumn, CutsTheClockTimeOutOfTheStoredText)
{
    struct Row {
        const char* timestamp;
        const char* shown;
    };
    constexpr Row rows[] = {
        { "2025-03-01T14:05:09.123Z", "14:05:09" },
        { "2025-03-01T14:05", "14:05" },
        { "2025-03-01 14:05:09", "2025-03-" },
        { "T", "" },
        { "", "" },
        { "abc", "abc" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.timestamp);
        EXPECT_EQ(zirnLogTimeColumn(row.timestamp), QString::fromUtf8(row.shown));
    }
}

TEST_F(VersionAndLogs, ListsTheNewest120AndFiltersByLevel)
{
    writeLog();
    writeReleases(30);
    ZirnVersionAndLogsView view(
        "ZeveZazi", { "1.0.0", "100" }, *m_logger, ZirnProductPalette::deepCobalt, ZirnLanguage::en, {}, {});
    view.resize(760, 900);
    view.show();

    ASSERT_EQ(view.entries().size(), 120u);
    EXPECT_EQ(view.entries().front().message, "record 299");
    EXPECT_EQ(view.entries().back().message, "record 180");
    ASSERT_EQ(view.releases().size(), 30u);
    EXPECT_EQ(view.releases().front().toVersion, "1.30.0");
    EXPECT_EQ(view.releases().back().toVersion, "1.1.0");
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("logFileName"))->text(), QStringLiteral("zevezazi.log"));

    // Outside texts are plain: no label of the view renders rich text.
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    saveOnGround(view, "ZirnVersionAndLogsView-embedded-en");

    view.setMinimumLevel(ZirnLogLevel::error);
    ASSERT_EQ(view.entries().size(), 30u);
    for (const auto& entry : view.entries())
        EXPECT_EQ(entry.level, ZirnLogLevel::error);
    view.setMinimumLevel(ZirnLogLevel::debug);
    EXPECT_EQ(view.entries().size(), 120u);
}

TEST_F(VersionAndLogs, CopiesTheOldest250FirstWithSecretsRedacted)
{
    writeLog();
    ZirnVersionAndLogsView view(
        "ZeveZazi", { "1.0.0", "100" }, *m_logger, ZirnProductPalette::deepCobalt, ZirnLanguage::tr, {}, {});
    view.resize(760, 700);
    view.show();
    EXPECT_FALSE(view.showsCopied());
    view.copyToClipboard();
    ASSERT_TRUE(view.showsCopied());
    const QString copied = QGuiApplication::clipboard()->text();
    const auto copiedLines = lines(copied);
    ASSERT_EQ(copiedLines.size(), 250u);
    EXPECT_TRUE(copiedLines.front().endsWith(QStringLiteral("[Sync] record 50")));
    EXPECT_TRUE(copiedLines.back().endsWith(QStringLiteral("[Sync] record 299")));
    EXPECT_TRUE(copiedLines.front().contains(QStringLiteral("[v1.0.0#100]")));
    for (const char* secret : { "hunter2", "ya29.secretAccessToken", "sk-abcdefghij1234567890" })
        EXPECT_FALSE(copied.contains(QString::fromLatin1(secret))) << secret;
    EXPECT_TRUE(copied.contains(QStringLiteral("password=[REDACTED]")));
    EXPECT_TRUE(view.problem().isEmpty());
    saveOnGround(view, "ZirnVersionAndLogsView-copied-tr");
}

TEST_F(VersionAndLogs, ClearAsksFirstAndNamesFilesItCouldNotRemove)
{
    writeLog();
    ZirnVersionAndLogsView view(
        "ZeveZazi", { "1.0.0", "100" }, *m_logger, ZirnProductPalette::deepCobalt, ZirnLanguage::en, {}, {});
    view.resize(760, 600);
    view.show();
    QString asked;
    view.setConfirmation([&](const QString& question) {
        asked = question;
        return false;
    });
    view.clearLogs();
    EXPECT_TRUE(asked.contains(QStringLiteral("ZeveZazi")));
    EXPECT_TRUE(fs::exists(m_logger->currentLogFileURL()));
    EXPECT_EQ(view.entries().size(), 120u);

    // A rotated "file" that is a folder with content cannot be removed.
    fs::create_directories(m_logger->rotatedLogFileURL(1));
    std::ofstream(m_logger->rotatedLogFileURL(1) / "keep") << "x";
    view.setConfirmation([](const QString&) { return true; });
    view.clearLogs();
    EXPECT_FALSE(fs::exists(m_logger->currentLogFileURL()));
    EXPECT_TRUE(view.entries().empty());
    EXPECT_TRUE(view.problem().contains(QStringLiteral("zevezazi.log.1"))) << view.problem().toStdString();
    EXPECT_FALSE(view.problem().contains(QStringLiteral("zevezazi.log,")));
    saveOnGround(view, "ZirnVersionAndLogsView-clear-failed-en");
}

TEST_F(VersionAndLogs, EmptyLogAndReleaseLogShowTheirEmptyTexts)
{
    ZirnVersionAndLogsView view(
        "ZeveZazi", { "1.0.0", "100" }, *m_logger, ZirnProductPalette::deepCobalt, ZirnLanguage::tr, {}, {});
    view.resize(760, 560);
    view.show();
    EXPECT_TRUE(view.entries().empty());
    EXPECT_TRUE(view.releases().empty());
    bool emptyLog = false;
    bool emptyReleases = false;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        emptyLog |= label->text() == QStringLiteral("Filtreye uyan çalışma logu henüz yok.");
        emptyReleases |= label->text() == QStringLiteral("Bu derleme için sürüm geçmişi kaydı bulunamadı.");
    }
    EXPECT_TRUE(emptyLog);
    EXPECT_TRUE(emptyReleases);
    // Copy with nothing to copy still empties the clipboard and says so.
    QGuiApplication::clipboard()->setText(QStringLiteral("old"));
    view.copyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_TRUE(view.showsCopied());
}

// The logs card's title shows whole at the sheet's 720 and in wide settings, in both languages:
// beside the controls where they fit, above them where they do not.
TEST_F(VersionAndLogs, LogsCardTitleIsNeverCut)
{
    writeLog();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        for (const int width : { 560, 720, 1100 }) {
            SCOPED_TRACE(width);
            ZirnVersionAndLogsView view(
                "ZeveZazi", { "1.0.0", "100" }, *m_logger, ZirnProductPalette::deepCobalt, language, {}, {});
            view.resize(width, 700);
            view.show();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            auto* title = view.findChild<QWidget*>(QStringLiteral("logsTitle"));
            ASSERT_NE(title, nullptr);
            QLabel* caption = nullptr;
            for (QLabel* label : title->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    caption = label;
            ASSERT_NE(caption, nullptr);
            EXPECT_GE(caption->width(), caption->sizeHint().width()) << caption->text().toStdString();
            if (width == 720)
                saveOnGround(view, "ZirnVersionAndLogsView-logs-card-" + std::string(toRaw(language)));
        }
    }
}

TEST_F(VersionAndLogs, BadgeOpensAFreshSheetThatEscapeCloses)
{
    writeLog();
    writeReleases(4);
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        const std::string code(toRaw(language));
        QWidget window;
        auto* badge = new ZirnVersionBadgeButton("ZeveZazi", { "1.0.0", "100" }, m_logger.get(),
            ZirnProductPalette::deepCobalt, language, false, true, &window);
        window.resize(300, 80);
        window.show();
        EXPECT_EQ(ZirnVersionBadge::caption({ "1.0.0", "100" }, true), QStringLiteral("v1.0.0 (100)"));
        EXPECT_EQ(badge->badge()->text(), QStringLiteral("v1.0.0"));
        EXPECT_EQ(badge->badge()->toolTip(),
            language == ZirnLanguage::en
                ? QStringLiteral("Version v1.0.0 (100) — Click to view Release History & Logs")
                : QStringLiteral("Sürüm v1.0.0 (100) — Sürüm Geçmişi ve Logları görmek için tıklayın"));
        ASSERT_NE(badge->feedbackButton(), nullptr);
        EXPECT_EQ(badge->feedbackButton()->button()->accessibleName(), ZirnFeedbackButton::tooltipText(language));
        EXPECT_FALSE(test::saveArtifact(*badge, "ZirnVersionBadgeButton-" + code).empty());

        QTest::mouseClick(badge->badge(), Qt::LeftButton);
        QPointer<QDialog> first = badge->sheet();
        ASSERT_TRUE(first);
        EXPECT_GE(first->width(), 720);
        EXPECT_GE(first->height(), 560);
        auto* view = first->findChild<ZirnVersionAndLogsView*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->releases().size(), 4u);
        view->setMinimumLevel(ZirnLogLevel::warn);
        EXPECT_FALSE(test::saveArtifact(*first, "ZirnVersionAndLogsView-sheet-" + code).empty());

        QTest::keyClick(view, Qt::Key_Escape);
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return first.isNull(); }));

        QTest::mouseClick(badge->badge(), Qt::LeftButton);
        ASSERT_TRUE(badge->sheet());
        auto* fresh = badge->sheet()->findChild<ZirnVersionAndLogsView*>();
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->minimumLevel(), ZirnLogLevel::debug);
        EXPECT_FALSE(fresh->showsCopied());
        badge->sheet()->close();
    }
}

TEST_F(VersionAndLogs, BadgeWithoutLoggerUsesTheSharedOneAndNoFeedbackButton)
{
    ZirnVersionBadgeButton badge("ZeveZazi Badge Test", { "2.0.0", "7" }, nullptr, ZirnProductPalette::deepCobalt,
        ZirnLanguage::en, true, false);
    EXPECT_EQ(&badge.logger(), &ZirnAppLogger::shared("ZeveZazi Badge Test"));
    EXPECT_EQ(badge.feedbackButton(), nullptr);
    EXPECT_EQ(badge.badge()->text(), QStringLiteral("v2.0.0 (7)"));
}

// Folder shows the log file in the file manager: a stand-in on a session bus of the test's own, so
// that no other test's stand-in owns the file manager's name meanwhile.
TEST_F(VersionAndLogs, FolderShowsTheLogFileInTheFileManager)
{
    test::PrivateSessionBus bus;
    test::ScopedEnv sessionBus("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    writeLog();
    const fs::path record = m_dir.path() / "file-manager.txt";
    QProcess stub;
    stub.start(QString::fromStdString(test::testPython("file manager stub").string()),
        { QStringLiteral(ZEVEZAZI_TEST_SUPPORT_DIR "/file_manager_stub.py"), QString::fromStdString(record.string()) });
    ASSERT_TRUE(stub.waitForStarted(reruvaz::test::stateBoundMilliseconds));
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return readFile(record).find("ready") != std::string::npos; }));

    ZirnVersionAndLogsView view(
        "ZeveZazi", { "1.0.0", "100" }, *m_logger, ZirnProductPalette::deepCobalt, ZirnLanguage::en, {}, {});
    view.show();
    view.revealFolder();
    EXPECT_TRUE(
        reruvaz::test::waitWithEvents([&] { return readFile(record).find("ShowItems file://") != std::string::npos; }));
    EXPECT_NE(readFile(record).find(m_logger->currentLogFileURL().string()), std::string::npos) << readFile(record);
    stub.terminate();
    stub.waitForFinished(5000);
}

// The real xdg-open, with a BROWSER that writes down what it was asked to open.
TEST_F(VersionAndLogs, FeedbackButtonOpensTheTurkishPageOrShowsAHint)
{
    const fs::path record = m_dir.path() / "opened.txt";
    const fs::path browser = m_dir.path() / "record-browser";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    fs::create_directories(m_dir.path() / "empty");
    // No desktop and no registered handler: xdg-open falls back to $BROWSER.
    ::setenv("BROWSER", browser.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (m_dir.path() / "empty").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (m_dir.path() / "empty").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("DESKTOP_SESSION");

    ZirnFeedbackButton turkish("ZeveZazi", { "1.0.0", "100" }, ZirnFeedbackKind::feature, ZirnLanguage::tr,
        ZirnFeedbackButtonStyle::labeledPill, std::string("https://feedback.example.com"));
    turkish.show();
    EXPECT_EQ(turkish.button()->toolTip(), QStringLiteral("Sizi dinliyoruz — Hata bildir veya fikir paylaş"));
    EXPECT_FALSE(test::saveArtifact(turkish, "ZirnFeedbackButton-labeledPill-tr").empty());
    QTest::mouseClick(turkish.button(), Qt::LeftButton);
    EXPECT_TRUE(turkish.lastHint().isEmpty()) << turkish.lastHint().toStdString();
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return fs::exists(record) && !readFile(record).empty(); }));
    const std::string opened = readFile(record);
    EXPECT_EQ(opened.rfind("https://feedback.example.com/tr/geri-bildirim?type=feature&source=desktop_app&os=", 0), 0u)
        << opened;
    EXPECT_NE(opened.find("&app=zevezazi&version=1.0.0"), std::string::npos) << opened;

    ZirnFeedbackButton nowhere("ZeveZazi", { "1.0.0", "100" }, ZirnFeedbackKind::feature, ZirnLanguage::en,
        ZirnFeedbackButtonStyle::compactIcon, std::string("not an address"));
    nowhere.show();
    QTest::mouseClick(nowhere.button(), Qt::LeftButton);
    EXPECT_TRUE(nowhere.lastHint().startsWith(QStringLiteral("The feedback page could not be opened")))
        << nowhere.lastHint().toStdString();
    EXPECT_FALSE(test::saveArtifact(nowhere, "ZirnFeedbackButton-compactIcon-en").empty());
    ::unsetenv("BROWSER");
}

} // namespace
