// The real program draws HTML mail with a browser engine that it loads only once its window's first
// frame is out, long after its application object: ahead of the first page when nobody is using
// the window, or with the page when a person opens one first. A person on a private desktop clicks
// the demo newsletter in the window and its page comes up, both at once after the start and after
// the engine was loaded ahead.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/ProgramOnDesktop.h"
#include "Support/RealisticMailbox.h"
#include "Support/TempDir.h"
#include "Support/TestArtifacts.h"
#include "Support/TracedProgram.h"
#include "Support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using reruvaz::test::ControlQuery;
using reruvaz::test::ProgramOnDesktop;

constexpr const char* mainWindowTitle = "ZeveZazi — by Davovav";

ControlQuery inMainWindow(ControlQuery query)
{
    query.window = mainWindowTitle;
    return query;
}

// The share of the box's pixels that are near white: the newsletter's page is white paper on the
// window's dark ground, where its plain-text rendering or an empty view would be dark.
double paperShare(const QImage& picture, const QRect& box)
{
    int white = 0;
    int all = 0;
    for (int y = box.top(); y <= box.bottom(); y += 2)
        for (int x = box.left(); x <= box.right(); x += 2) {
            const QColor colour = picture.pixelColor(x, y);
            white += colour.red() > 235 && colour.green() > 235 && colour.blue() > 235;
            ++all;
        }
    return all ? static_cast<double>(white) / all : 0;
}

// Waits for the page of the message from `sender` below its sender's line.
void expectThePageBelowTheSender(const ProgramOnDesktop& on, const std::string& from, const std::string& picture)
{
    // The message's card: its sender's line, the second of its kind after the header's.
    std::optional<reruvaz::test::Control> sender;
    try {
        sender = on.person.find(inMainWindow({ .name = from, .role = "label", .index = 1 }));
    } catch (const std::runtime_error& error) {
        FAIL() << error.what() << on.said();
    }
    // The page comes up below it once the engine is loaded and the document laid out.
    QImage shot;
    const bool drawn = reruvaz::test::waitUntil([&] {
        shot = QImage(QString::fromStdString(on.person.screenshot(picture).string()));
        const QRect below = QRect(sender->x - 150, sender->y + 60, 450, 200).intersected(shot.rect());
        return !shot.isNull() && paperShare(shot, below) > 0.5;
    });
    EXPECT_TRUE(drawn) << "no page below the sender's line (" << picture << ".png)" << on.said();
    EXPECT_NE(on.mappedFiles(mainWindowTitle).find("libzevezazi-webengine.so"), std::string::npos);
    EXPECT_EQ(on.person.look(inMainWindow({ .name = "Shown as plain text", .contains = true })), std::nullopt);
}

// Clicks the newsletter and waits for its page below the sender's line.
void openTheNewsletter(const ProgramOnDesktop& on, const std::string& picture)
{
    on.person.click(inMainWindow({ .name = "DevPulse Weekly - Issue #412", .role = "list item", .contains = true }));
    expectThePageBelowTheSender(on, "DevPulse Weekly <weekly@devpulse.example>", picture);
}

// The engine's load, by whichever path, began after the window's first frame was out.
void expectEngineLoadedAfterTheFirstFrame(const std::filesystem::path& trace)
{
    const auto moments = reruvaz::test::readTrace(trace);
    const auto painted = moments.find("studio-window-painted");
    const auto loading = moments.find("html-engine-load-started");
    ASSERT_NE(painted, moments.end()) << reruvaz::test::readAll(trace);
    ASSERT_NE(loading, moments.end()) << reruvaz::test::readAll(trace);
    EXPECT_LT(painted->second, loading->second) << "the start loaded the browser engine before its first frame";
}

TEST(HTMLMailAfterStart, ClickingTheNewsletterAtOnceShowsItsPage)
{
    const ProgramOnDesktop on(ZEVEZAZI_EXECUTABLE, reruvaz::test::artifactsDirectory());
    on.person.find(inMainWindow({ .name = "Compose", .role = "push button" }));
    ASSERT_NE(on.mappedFiles(mainWindowTitle).find("libQt6Widgets"), std::string::npos)
        << "the program's memory map was not read";
    openTheNewsletter(on, "html-mail-after-start");
    expectEngineLoadedAfterTheFirstFrame(on.trace);
}

// Left alone after its start, the program loads the engine and starts it; the page then comes
// from the engine that is there.
TEST(HTMLMailAfterStart, TheEngineIsLoadedAheadWhileNobodyUsesTheWindow)
{
    const ProgramOnDesktop on(ZEVEZAZI_EXECUTABLE, reruvaz::test::artifactsDirectory());
    ASSERT_TRUE(reruvaz::test::waitForMoment(on.trace, "html-engine-ready")) << on.said();
    expectEngineLoadedAfterTheFirstFrame(on.trace);
    EXPECT_NE(on.mappedFiles(mainWindowTitle).find("libQt6WebEngineCore"), std::string::npos);
    openTheNewsletter(on, "html-mail-after-preload");
}

// Stored mail whose newest message is HTML: the program opens its conversation by itself at its
// start, and the page waits for the engine's load ahead (which loads the engine in steps, while
// nobody uses the window) instead of loading it in one long turn just after the first frame. Left
// alone, the person sees the page once the engine is ready.
TEST(HTMLMailAfterStart, TheHTMLConversationOpenedAtStartGetsItsPageOnceTheEngineIsReady)
{
    const ProgramOnDesktop on(
        ZEVEZAZI_EXECUTABLE, reruvaz::test::artifactsDirectory(), [](const std::filesystem::path& data) {
            const reruvaz::test::TempDir logs;
            reruvaz::ZirnAppLogger logger("ZeveZazi", logs.path(), 1 << 20, 1, {});
            zevezazi::test::writeRealisticMailbox(data / "Davovav" / "ZeveZazi", 1, logger);
        });
    const auto drawn = reruvaz::test::waitForMoment(on.trace, "html-page-drawn");
    ASSERT_TRUE(drawn) << reruvaz::test::readAll(on.trace) << on.said();
    expectEngineLoadedAfterTheFirstFrame(on.trace);
    const auto moments = reruvaz::test::readTrace(on.trace);
    const auto ready = moments.find("html-engine-ready");
    ASSERT_NE(ready, moments.end()) << "the page did not wait for the load ahead\n" << reruvaz::test::readAll(on.trace);
    EXPECT_LT(ready->second, *drawn) << reruvaz::test::readAll(on.trace);
    expectThePageBelowTheSender(on, "Finance Team <finance@example.com>", "html-mail-opened-at-start");
}

// A screen reader learns how many children a control has and then asks for them one by one; what
// it learnt goes stale when the reader's scroll bar hides in between, as it does the moment the
// newsletter's page is measured shorter than the view the panes give it. Asked for children past
// the last of every control in the window, the program answers and goes on.
TEST(HTMLMailAfterStart, AScreenReaderAskingPastTheLastChildrenLeavesItRunning)
{
    const ProgramOnDesktop on(ZEVEZAZI_EXECUTABLE, reruvaz::test::artifactsDirectory());
    openTheNewsletter(on, "html-mail-asked-past-the-last-children");
    EXPECT_GT(on.person.askPastTheLastChildren(inMainWindow({})), 0);
    EXPECT_NO_THROW(on.person.find(inMainWindow({ .name = "Compose", .role = "push button" }))) << on.said();
    EXPECT_FALSE(on.program.ended()) << on.said();
}

} // namespace
