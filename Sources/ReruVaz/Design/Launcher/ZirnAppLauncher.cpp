#include "ReruVaz/Design/Launcher/ZirnAppLauncher.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <utility>

#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"

namespace reruvaz {

namespace {

// Windows a person would call the application's window: no tool windows (floating panels),
// popups or menus.
bool isStudioWindow(QWidget* widget)
{
    if (!widget->isWindow() || qobject_cast<QMenu*>(widget))
        return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Tool && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

} // namespace

Signal<>& zirnReopenStudioWindow()
{
    static Signal<> signal;
    return signal;
}

std::string ZirnAppActivationDelegate::launchLine(
    std::string_view appName, const ZirnAppVersion& version, std::string_view system)
{
    return std::string(appName) + " v" + version.shortVersion + " (" + version.buildNumber + ") launched ("
        + std::string(system) + ")";
}

void ZirnAppActivationDelegate::applicationDidFinishLaunching(std::string_view appName, const ZirnAppVersion& version)
{
    ZirnAppLogger::shared(appName).log(
        ZirnLogLevel::info, "lifecycle", launchLine(appName, version, ZirnFeedbackService::currentOSName()));
    QTimer::singleShot(100, this, [] { bringStudioWindowToFront(); });
}

bool ZirnAppActivationDelegate::applicationShouldHandleReopen(bool visibleWindows)
{
    if (visibleWindows)
        bringStudioWindowToFront();
    else
        zirnReopenStudioWindow().emit();
    return true;
}

bool ZirnAppActivationDelegate::hasVisibleWindows()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (isStudioWindow(top) && top->isVisible() && !top->isMinimized())
            return true;
    return false;
}

void ZirnAppActivationDelegate::bringStudioWindowToFront()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!isStudioWindow(top) || !top->isVisible())
            continue;
        if (top->isMinimized())
            top->showNormal();
        top->raise();
        top->activateWindow();
        return;
    }
}

namespace ZirnAppKitLauncher {

bool start(QMainWindow& mainWindow, const std::shared_ptr<ZirnAppActivationDelegate>& delegate, Options options,
    ZirnSuiteNotificationCenter& bus)
{
    if (!options.busName.empty() && bus.isConnected()) {
        std::weak_ptr<ZirnAppActivationDelegate> held = delegate;
        const bool claimed = bus.claimApplicationName(options.busName, options.objectPath, [held] {
            if (const auto live = held.lock())
                live->applicationShouldHandleReopen(ZirnAppActivationDelegate::hasVisibleWindows());
        });
        if (!claimed) {
            bus.activateApplication(options.busName, options.objectPath);
            return false;
        }
    }
    const std::string appName = options.menus.appName;
    new ZirnAppMenuController(std::move(options.menus), &mainWindow);
    delegate->applicationDidFinishLaunching(appName, options.version);
    return true;
}

int run(QApplication& application, QMainWindow& mainWindow, std::shared_ptr<ZirnAppActivationDelegate> delegate,
    Options options, ZirnSuiteNotificationCenter* bus)
{
    if (!start(mainWindow, delegate, std::move(options), bus ? *bus : ZirnSuiteNotificationCenter::shared()))
        return 0;
    return application.exec();
}

} // namespace ZirnAppKitLauncher

} // namespace reruvaz
