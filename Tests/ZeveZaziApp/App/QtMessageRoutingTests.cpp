#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/TempDir.h"
#include "ZeveZaziApp/App/QtMessageRouting.h"

namespace {

std::vector<std::string> printed;

void recordPrinted(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    printed.push_back(std::string(context.category ? context.category : "") + ": " + message.toStdString());
}

// The browser engine's start-up report stays off the terminal and is kept in the application log
// at debug level; every other message is printed as before.
TEST(QtMessageRouting, BrowserEngineChatterGoesToTheLogAtDebug)
{
    const struct {
        const char* category;
        bool chatter;
    } rows[] = { { "qt.webenginecontext", true }, { "qt.webengine.compositor", true }, { "qt.qpa.xcb", false },
        { "js", false }, { "default", false } };
    for (const auto& row : rows)
        EXPECT_EQ(zevezazi::isBrowserEngineChatter(row.category), row.chatter) << row.category;

    // Lives to the end of the program: the routing keeps it.
    static reruvaz::test::TempDir folder;
    static reruvaz::ZirnAppLogger logger("ZeveZazi", folder.path(), reruvaz::ZirnAppLogger::defaultMaxFileBytes, 1, {});
    const QtMessageHandler before = qInstallMessageHandler(recordPrinted);
    zevezazi::routeQtMessages(logger);
    const QLoggingCategory engine("qt.webenginecontext");
    const QLoggingCategory other("zevezazi.test");
    qCInfo(engine) << "GL Type: disabled";
    qCWarning(other) << "a warning of our own";
    EXPECT_EQ(printed, std::vector<std::string> { "zevezazi.test: a warning of our own" });
    qInstallMessageHandler(before);

    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        log += reruvaz::test::readAll(entry.path());
    EXPECT_NE(log.find("GL Type: disabled"), std::string::npos) << log;
    EXPECT_NE(log.find("ebug"), std::string::npos) << log;
    EXPECT_EQ(log.find("a warning of our own"), std::string::npos);
}

} // namespace
