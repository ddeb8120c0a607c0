#include "ZeveZaziApp/ViewModels/ViewModelDesktopServices.h"

#include "ReruVaz/Desktop/FileManagerReveal.h"
#include "ReruVaz/Desktop/ZirnDesktopNotifier.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Suite/ZirnLiveActivityTile.h"
#include "ReruVaz/Suite/ZirnSuiteTelemetryBus.h"

namespace zevezazi {

namespace {

class SuiteLiveTile final : public ViewModelLiveTile {
public:
    void publish(const reruvaz::ZirnLiveActivityTile& tile) override
    {
        reruvaz::ZirnSuiteTelemetryBus::shared().publishLiveTile(tile, true);
    }
    void clear() override { reruvaz::ZirnSuiteTelemetryBus::shared().clearLiveTile(reruvaz::ZirnSuiteApp::zeveZazi); }
};

class SessionNotifier final : public ViewModelNotifier {
public:
    void post(const std::string& title, const std::string& body) override { m_notifier->notify(title, body); }

private:
    std::unique_ptr<reruvaz::ZirnDesktopNotifier> m_notifier = reruvaz::ZirnDesktopNotifier::connect("ZeveZazi");
};

class SessionBadge final : public ViewModelTaskbarBadge {
public:
    void setCount(std::optional<std::int64_t> count) override { m_badge->setCount(count); }

private:
    std::unique_ptr<reruvaz::ZirnLauncherBadge> m_badge = reruvaz::ZirnLauncherBadge::connect("zevezazi.desktop");
};

class BrowserOpener final : public ViewModelURLOpener {
public:
    bool open(std::string_view url) override { return reruvaz::ZirnWebBrowser::open(url); }
};

class SessionFileBrowser final : public ViewModelFileBrowser {
public:
    void reveal(const std::filesystem::path& item) override { reruvaz::showInFileManager(item, item.parent_path()); }
    void openFolder(const std::filesystem::path& folder) override { reruvaz::showInFileManager(std::nullopt, folder); }
};

} // namespace

ViewModelDesktopServices makeSessionDesktopServices()
{
    ViewModelDesktopServices services;
    services.liveTile = std::make_shared<SuiteLiveTile>();
    services.notifier = std::make_shared<SessionNotifier>();
    services.taskbarBadge = std::make_shared<SessionBadge>();
    services.urlOpener = std::make_shared<BrowserOpener>();
    services.fileBrowser = std::make_shared<SessionFileBrowser>();
    return services;
}

} // namespace zevezazi
