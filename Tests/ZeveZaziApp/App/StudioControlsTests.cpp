// Every window, sheet and popover as a person's pointer meets it: each control a person clicks or
// types into is the widget found under its own centre, at the size the surface opens at and at its
// smallest. Events sent straight to a widget skip this path, so a layer that swallows the pointer
// (a ground made transparent for the mouse together with all its children, an overlay left on
// top) only shows here. Tab is walked round each of them the same way, with real key presses.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Support/BuildVersion.h"
#include "Support/SelfChildProcess.h"
#include "Support/TempDir.h"
#include "Support/TestArtifacts.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetWaits.h"
#include "Support/XvfbServer.h"
#include "ZeveZaziApp/App/AppDelegateFixture.h"
#include "ZeveZaziApp/Views/Common/MailPopover.h"
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/Shell/MainDuruVuvezoView.h"
#include "ZeveZaziApp/Views/Sidebar/MailNewLabelPopover.h"
#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"
#include "ZeveZaziApp/Views/Tray/MenuBarMailPopoverView.h"

namespace {

const bool webViewsReady = zevezazi::test::prepareWebViewEnvironment();
const bool studioControlsShowBuildVersion = zevezazi::test::installBuildVersion();

using namespace zevezazi;
using StudioControls = test::AppDelegateFixture;

// A control a person clicks or types into. Scroll bars are left out: they belong to the area
// they scroll, which is checked as a whole.
bool isControl(const QWidget* widget)
{
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget)
        || qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
        || qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget)
        || qobject_cast<const QTabBar*>(widget) || qobject_cast<const QAbstractSlider*>(widget)
        || qobject_cast<const QAbstractItemView*>(widget);
}

std::string describe(const QWidget* widget)
{
    if (!widget)
        return "nothing";
    std::string name = widget->metaObject()->className();
    if (!widget->objectName().isEmpty())
        name += " '" + widget->objectName().toStdString() + "'";
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        name += " \"" + button->text().toStdString() + "\"";
    return name;
}

// The part of `widget` that its ancestors in the top-level `top` do not clip away (a control
// scrolled half out of its area keeps the half that shows), in `top`'s coordinates.
QRect shownPart(QWidget* top, const QWidget* widget)
{
    QRect shown(widget->mapTo(top, QPoint(0, 0)), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != top; up = up->parentWidget())
        shown &= QRect(up->mapTo(top, QPoint(0, 0)), up->size());
    return shown & top->rect();
}

// The visible controls of the top-level `top`, each with the part of it that shows.
std::vector<std::pair<QWidget*, QRect>> visibleControls(QWidget* top)
{
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* widget : top->findChildren<QWidget*>()) {
        if (!isControl(widget) || !widget->isVisible() || widget->window() != top)
            continue;
        const QRect shown = shownPart(top, widget);
        if (shown.width() >= 2 && shown.height() >= 2)
            controls.emplace_back(widget, shown);
    }
    return controls;
}

// Controls whose centre a click does not reach: the widget there is neither the control nor inside it.
std::vector<std::string> unreachableControls(QWidget* top)
{
    std::vector<std::string> missed;
    for (const auto& [control, shown] : visibleControls(top)) {
        QWidget* hit = top->childAt(shown.center());
        if (hit != control && !(hit && control->isAncestorOf(hit)))
            missed.push_back(describe(control) + " is under " + describe(hit));
    }
    return missed;
}

// Controls a screen reader cannot name: no accessible name, or no role beyond a plain client area.
std::vector<std::string> unnamedControls(QWidget* top)
{
    std::vector<std::string> unnamed;
    for (const auto& [control, shown] : visibleControls(top)) {
        // The parts of a control (a spin box's own line edit, a field's clear button) are named
        // through it.
        if (control->parentWidget() && isControl(control->parentWidget()))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        if (!accessible) {
            unnamed.push_back(describe(control) + " has no accessible interface");
            continue;
        }
        const bool typedInto = qobject_cast<QLineEdit*>(control) || qobject_cast<QTextEdit*>(control)
            || qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QAbstractSpinBox*>(control);
        // A field is named by its label or its placeholder; a button by its text or tooltip.
        if (accessible->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.push_back(describe(control) + (typedInto ? " (a field)" : "") + " has no accessible name");
        if (accessible->role() == QAccessible::Client || accessible->role() == QAccessible::NoRole)
            unnamed.push_back(describe(control) + " has no role");
    }
    return unnamed;
}

// Where Tab leaves the focus without a control to show it: a scrolling pane taken as a stop of its
// own (it draws no focus, and its controls are stops already), a widget wholly scrolled or clipped
// out of sight, or nothing in the window at all. The walk goes round with real key presses until a
// stop comes again; a multi-line editor keeps its Tab, so the walk leaves it with Ctrl+Tab.
std::vector<std::string> invisibleTabStops(QWidget* top)
{
    std::vector<std::string> found;
    top->activateWindow();
    if (!reruvaz::test::waitUntilActive(top))
        return { "never became the active window" };
    const auto isEditor
        = [](const QWidget* w) { return qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w); };
    std::set<QWidget*> seen;
    QWidget* before = QApplication::focusWidget();
    for (int step = 0; step < 500; ++step) {
        const bool keepsTab = before && before->window() == top && isEditor(before)
            && !(qobject_cast<const QTextEdit*>(before)
                    ? static_cast<const QTextEdit*>(before)->tabChangesFocus()
                    : static_cast<const QPlainTextEdit*>(before)->tabChangesFocus());
        QTest::keyClick(top->windowHandle(), Qt::Key_Tab, keepsTab ? Qt::ControlModifier : Qt::NoModifier);
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused->window() != top) {
            found.push_back("Tab after " + describe(before) + " leaves the focus on " + describe(focused));
            break;
        }
        if (keepsTab && focused == before) {
            found.push_back("Ctrl+Tab does not leave the editor " + describe(before));
            break;
        }
        if (!seen.insert(focused).second)
            break; // round once
        const auto* pane = qobject_cast<const QAbstractScrollArea*>(focused);
        if (pane && !qobject_cast<const QAbstractItemView*>(focused) && !isEditor(focused))
            found.push_back("Tab after " + describe(before) + " stops on the scrolling pane " + describe(focused));
        else if (shownPart(top, focused).isEmpty())
            found.push_back("Tab after " + describe(before) + " stops on " + describe(focused) + ", out of sight");
        before = focused;
    }
    return found;
}

// One surface a person meets: how it is opened (returning its top-level widget) and closed.
struct Surface {
    std::string name;
    std::function<QWidget*()> open;
    std::function<void()> close;
};

class StudioSurfaces : public StudioControls {
protected:
    std::vector<Surface> surfaces()
    {
        const auto flag = [this](Published<bool>& shown, auto sheet) {
            return Surface { {},
                [this, &shown, sheet]() -> QWidget* {
                    shown.set(true);
                    QCoreApplication::processEvents();
                    return (delegate.get()->*sheet)();
                },
                [this, &shown] {
                    shown.set(false);
                    QCoreApplication::processEvents();
                } };
        };
        const auto named = [](const char* name, Surface surface) {
            surface.name = name;
            return surface;
        };
        std::vector<Surface> all;
        all.push_back({ "studio window", [this]() -> QWidget* { return window(); }, [] {} });
        all.push_back(named("composer", flag(model().showComposerSheet, &ZeveZaziAppDelegate::composerSheet)));
        all.push_back({ "composer's save-as-template popover",
            [this]() -> QWidget* {
                model().showComposerSheet.set(true);
                QCoreApplication::processEvents();
                MailComposerSheetView* composer = delegate->composerSheet();
                if (!composer)
                    return nullptr;
                // The menu's last entry opens the popover, as a click on it does.
                Q_EMIT composer->templatesMenu()->aboutToShow();
                const auto actions = composer->templatesMenu()->actions();
                if (actions.isEmpty())
                    return nullptr;
                actions.back()->trigger();
                QCoreApplication::processEvents();
                return composer->templatePopover();
            },
            [this] {
                if (auto* composer = delegate->composerSheet(); composer && composer->templatePopover())
                    composer->templatePopover()->close();
                model().showComposerSheet.set(false);
                QCoreApplication::processEvents();
            } });
        all.push_back({ "composer with a suggestion",
            [this]() -> QWidget* {
                model().contacts.set(
                    { MailContact("bora@example.com", "Bora Demir", 4, model().clock().now(), false, false, "") });
                model().showComposerSheet.set(true);
                QCoreApplication::processEvents();
                MailComposerSheetView* composer = delegate->composerSheet();
                if (!composer)
                    return nullptr;
                // A known address typed into To: its suggestion shows over the fields, which stay
                // where they were, in a composer that keeps its size. The Subject field under the
                // open list still takes a click at its centre (the check itself).
                const QSize opened = composer->size();
                // The suggestions follow the keyboard focus, which an X server gives the sheet a
                // moment after it maps (a person's first click into To waits for that too).
                EXPECT_TRUE(reruvaz::test::waitUntilActive(composer));
                composer->toField()->setFocus();
                QTest::keyClicks(composer->toField(), QStringLiteral("bora@example.com"));
                QCoreApplication::processEvents();
                EXPECT_TRUE(composer->suggestionList(ComposerRecipientField::to)->isVisible());
                EXPECT_EQ(composer->size(), opened);
                return composer;
            },
            [this] {
                model().showComposerSheet.set(false);
                QCoreApplication::processEvents();
            } });
        for (const MailSettingsTab tab : allMailSettingsTabs()) {
            Surface settings = flag(model().showSettingsSheet, &ZeveZaziAppDelegate::settingsSheet);
            settings.name = "settings, " + std::string(toRaw(tab));
            settings.open = [this, open = settings.open, tab]() -> QWidget* {
                QWidget* shown = open();
                if (MailSettingsView* sheet = delegate->settingsSheet())
                    sheet->selectTab(tab);
                return shown;
            };
            all.push_back(std::move(settings));
        }
        all.push_back(
            named("account setup", flag(model().showAccountSetupSheet, &ZeveZaziAppDelegate::accountSetupSheet)));
        for (const std::int64_t tab : { 0, 1, 2 }) {
            static const char* const names[]
                = { "plugins hub, plugins", "plugins hub, tracking", "plugins hub, developer" };
            Surface hub = flag(model().showPluginsHubSheet, &ZeveZaziAppDelegate::pluginsHubSheet);
            hub.name = names[tab];
            hub.open = [this, open = hub.open, tab]() -> QWidget* {
                QWidget* shown = open();
                if (MailPluginsHubView* sheet = delegate->pluginsHubSheet())
                    sheet->selectTab(tab);
                return shown;
            };
            all.push_back(std::move(hub));
        }
        all.push_back(named("receipts", flag(model().showReceiptsSheet, &ZeveZaziAppDelegate::receiptsSheet)));
        all.push_back(named("command palette", flag(model().showCommandPalette, &ZeveZaziAppDelegate::commandPalette)));
        all.push_back({ "raw source",
            [this]() -> QWidget* {
                const auto thread = model().selectedThread();
                if (!thread || !thread->latestMessage())
                    return nullptr;
                model().inspectingRawMessage.set(*thread->latestMessage());
                QCoreApplication::processEvents();
                return delegate->rawSourceSheet();
            },
            [this] {
                model().inspectingRawMessage.set(std::nullopt);
                QCoreApplication::processEvents();
            } });
        all.push_back({ "new label popover",
            [this]() -> QWidget* {
                auto* sidebar = window()->findChild<MailSidebarView*>();
                if (!sidebar)
                    return nullptr;
                sidebar->toggleNewLabelPopover();
                sidebar->rebuildNow();
                QCoreApplication::processEvents();
                return sidebar->newLabelPopover();
            },
            [this] {
                if (auto* sidebar = window()->findChild<MailSidebarView*>(); sidebar && sidebar->newLabelPopover())
                    sidebar->newLabelPopover()->close();
                QCoreApplication::processEvents();
            } });
        const auto readerPopover
            = [this](Published<std::int64_t>& trigger, MailPopover* (MailReaderPaneView::*popover)() const) {
                  return std::pair<std::function<QWidget*()>, std::function<void()>> {
                      [this, &trigger, popover]() -> QWidget* {
                          auto* reader = window()->findChild<MailReaderPaneView*>();
                          if (!reader)
                              return nullptr;
                          trigger.set(*trigger + 1);
                          reader->refresh();
                          QCoreApplication::processEvents();
                          return (reader->*popover)();
                      },
                      [this, popover] {
                          if (auto* reader = window()->findChild<MailReaderPaneView*>())
                              (reader->*popover)()->close();
                          QCoreApplication::processEvents();
                      }
                  };
              };
        auto [labelOpen, labelClose]
            = readerPopover(model().labelPopoverTriggerCount, &MailReaderPaneView::labelPopover);
        all.push_back({ "reader's label popover", labelOpen, labelClose });
        auto [snoozeOpen, snoozeClose]
            = readerPopover(model().snoozePopoverTriggerCount, &MailReaderPaneView::snoozePopover);
        all.push_back({ "reader's snooze popover", snoozeOpen, snoozeClose });
        all.push_back({ "tray popover",
            [this]() -> QWidget* {
                m_trayPopover = std::make_unique<MenuBarMailPopoverView>();
                m_trayPopover->setContent(delegate->popoverContent());
                m_trayPopover->show();
                return m_trayPopover.get();
            },
            [this] { m_trayPopover.reset(); } });
        return all;
    }

    // Opens each surface, at its first size and at its smallest, and collects what `check` finds.
    void forEachSurface(const std::function<std::vector<std::string>(QWidget*)>& check)
    {
        // A conversation is open, so the reader's buttons and popovers are there.
        if (!model().selectedThread() && !model().visibleThreads().empty())
            model().selectThread(model().visibleThreads().front());
        harness.loop->runPending();
        for (const Surface& surface : surfaces()) {
            SCOPED_TRACE(surface.name);
            QWidget* top = surface.open();
            ASSERT_NE(top, nullptr) << surface.name << " did not open";
            ASSERT_TRUE(top->isVisible()) << surface.name << " is not shown";
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_FALSE(visibleControls(top).empty()) << surface.name << " shows no control";
            const QSize first = top->size();
            QSize smallest = top->minimumSize();
            if (smallest.isEmpty())
                smallest = top->minimumSizeHint().expandedTo(QSize(1, 1));
            for (const auto& [size, sizeName] :
                { std::pair { first, "first size" }, std::pair { smallest, "smallest size" } }) {
                top->resize(size);
                // The layout the new size asks for, as a person would see it.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                for (const std::string& found : check(top))
                    ADD_FAILURE() << surface.name << " at its " << sizeName << " (" << top->width() << "x"
                                  << top->height() << "): " << found;
            }
            top->resize(first);
            surface.close();
        }
    }

    std::unique_ptr<MenuBarMailPopoverView> m_trayPopover;
};

TEST_F(StudioSurfaces, AClickAtAControlsCentreReachesThatControl) { forEachSurface(unreachableControls); }

TEST_F(StudioSurfaces, TabOnlyStopsWhereTheFocusShows) { forEachSurface(invisibleTabStops); }

TEST_F(StudioSurfaces, EveryControlHasAnAccessibleNameAndRole) { forEachSurface(unnamedControls); }

// The studio on a screen of the size in ZEVEZAZI_TEST_SCREEN ("1280x800"), on an X server of that
// size started before the application object: run as a child of the test below, skipped otherwise.
class StudioOnAScreen : public StudioSurfaces {
protected:
    static void SetUpTestSuite()
    {
        if (const char* screen = std::getenv("ZEVEZAZI_TEST_SCREEN")) {
            static std::unique_ptr<reruvaz::test::XvfbServer> server
                = reruvaz::test::XvfbServer::start(std::string(screen) + "x24");
            if (server) {
                ::setenv("DISPLAY", server->display().c_str(), 1);
                ::setenv("QT_QPA_PLATFORM", "xcb", 1);
                ::unsetenv("WAYLAND_DISPLAY");
            }
        }
        StudioSurfaces::SetUpTestSuite();
    }
};

TEST_F(StudioOnAScreen, TheFirstWindowFitsAndEveryControlIsReached)
{
    const char* screenSize = std::getenv("ZEVEZAZI_TEST_SCREEN");
    if (!screenSize)
        GTEST_SKIP() << "runs as a child of StudioOnSmallScreens";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow* studio = window();
    ASSERT_NE(studio, nullptr);
    ASSERT_TRUE(studio->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(available.contains(studio->frameGeometry()))
        << "the window " << studio->frameGeometry().width() << "x" << studio->frameGeometry().height() << "+"
        << studio->frameGeometry().x() << "+" << studio->frameGeometry().y() << " leaves the screen's free area "
        << available.width() << "x" << available.height();
    const QSize minimum = DuruVuvezoWindowController::minimumSize;
    EXPECT_EQ(studio->minimumSize(), minimum.boundedTo(available.size()));
    EXPECT_EQ(studio->size(), DuruVuvezoWindowController::initialSize.boundedTo(available.size()));
    reruvaz::test::saveArtifact(*studio, std::string("studio-window-on-") + screenSize);
    forEachSurface(unreachableControls);
}

// On a 1280 x 800 and a 1024 x 768 screen the first studio window lies inside the screen, and a
// click at every control's centre still reaches it, in the window and in every sheet.
TEST(StudioOnSmallScreens, TheFirstWindowFitsAndEveryControlIsReached)
{
    for (const char* screen : { "1280x800", "1024x768" }) {
        SCOPED_TRACE(screen);
        reruvaz::test::TempDir folder;
        const auto output = folder.path() / "child.txt";
        reruvaz::test::SelfChildProcess child("StudioOnAScreen.TheFirstWindowFitsAndEveryControlIsReached",
            { std::string("ZEVEZAZI_TEST_SCREEN=") + screen }, output);
        // The child opens every surface at two sizes: some fifteen seconds alone, and several
        // times that beside a whole suite on a machine with few cores.
        ASSERT_TRUE(child.waitFor("test suite ran.", std::chrono::minutes(4))) << child.output();
        const std::string said = child.output();
        EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
        EXPECT_EQ(said.find("SKIPPED"), std::string::npos) << said;
    }
}

} // namespace
