#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Design/Menus/ZirnAppMenu.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"

class QApplication;
class QMainWindow;

namespace reruvaz {

class ZirnSuiteNotificationCenter;

inline constexpr std::string_view zirnReopenStudioWindowName = "com.davovav.reopenStudioWindow";
// Posted in this process when the application is opened again while none of its windows shows.
Signal<>& zirnReopenStudioWindow();

// The usual start of a kit application whose main window is its studio window: the launch line in
// the log, the main window brought forward 100 ms after launch (restored when minimised), and a
// second launch answered by fronting that window or, with none on screen, by posting
// zirnReopenStudioWindow.
class ZirnAppActivationDelegate : public QObject {
    Q_OBJECT

public:
    // "<name> v<version> (<build>) launched (<system>)".
    static std::string launchLine(std::string_view appName, const ZirnAppVersion& version, std::string_view system);

    virtual void applicationDidFinishLaunching(std::string_view appName, const ZirnAppVersion& version);
    // Always true.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // True when a window of the application is on screen (not minimised).
    static bool hasVisibleWindows();
    // The first top-level window that is not a tool window, popup or menu: restored when
    // minimised, raised and given the focus.
    static void bringStudioWindowToFront();
};

// The one-call program entry: the delegate and the menu bar installed on `mainWindow`, then the
// event loop. A second launch finds the first under `busName` on the session bus, asks it to come
// forward (org.freedesktop.Application.Activate) and ends at once with 0.
namespace ZirnAppKitLauncher {

struct Options {
    ZirnAppMenuController::Options menus;
    std::string busName;
    std::string objectPath;
    ZirnAppVersion version = ZirnAppVersion::currentMain();
};

int run(QApplication& application, QMainWindow& mainWindow, std::shared_ptr<ZirnAppActivationDelegate> delegate,
    Options options, ZirnSuiteNotificationCenter* bus = nullptr);

// The first half of run(): false when another process already holds the bus name (which has
// then been asked to come forward); true when this process took it, with the delegate's launch
// work done and reopen requests wired to it.
bool start(QMainWindow& mainWindow, const std::shared_ptr<ZirnAppActivationDelegate>& delegate, Options options,
    ZirnSuiteNotificationCenter& bus);

} // namespace ZirnAppKitLauncher

} // namespace reruvaz
