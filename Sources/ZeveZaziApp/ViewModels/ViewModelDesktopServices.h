#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reruvaz {
struct ZirnLiveActivityTile;
class ZirnSuiteTelemetryBus;
}

namespace zevezazi {

// The desktop around the view model, each behind a small interface so that the view model runs
// and is tested without a display. The application wires the real ones; an absent service does
// nothing (no notifier: no notification).

class ViewModelClipboard {
public:
    virtual ~ViewModelClipboard() = default;
    // Replaces the clipboard's content with plain text. A secret is marked so that clipboard
    // managers that honour the hint keep it out of their history.
    virtual void setText(const std::string& text, bool isSecret) = 0;
};

class ViewModelURLOpener {
public:
    virtual ~ViewModelURLOpener() = default;
    // Hands a web address to the browser; the view model passes only http and https addresses.
    virtual bool open(std::string_view url) = 0;
};

class ViewModelNotifier {
public:
    virtual ~ViewModelNotifier() = default;
    // An immediate desktop notification with the default sound.
    virtual void post(const std::string& title, const std::string& body) = 0;
};

class ViewModelTaskbarBadge {
public:
    virtual ~ViewModelTaskbarBadge() = default;
    // The count on the application's taskbar entry; none removes the badge.
    virtual void setCount(std::optional<std::int64_t> count) = 0;
};

class ViewModelFileChooser {
public:
    virtual ~ViewModelFileChooser() = default;
    // Modal panels; none when the user cancels.
    virtual std::optional<std::filesystem::path> chooseFileToOpen(
        const std::string& title, const std::vector<std::string>& extensions)
        = 0;
    // Several files at once, in the panel's order; empty when the user cancels. A chooser that
    // offers one file at a time gives that one.
    virtual std::vector<std::filesystem::path> chooseFilesToOpen(
        const std::string& title, const std::vector<std::string>& extensions)
    {
        auto chosen = chooseFileToOpen(title, extensions);
        return chosen ? std::vector<std::filesystem::path> { std::move(*chosen) }
                      : std::vector<std::filesystem::path> {};
    }
    virtual std::optional<std::filesystem::path> chooseFileToSave(
        const std::string& title, const std::string& suggestedName)
        = 0;
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& title) = 0;
    // One file or folder, of any type; panels that cannot offer both offer files.
    virtual std::optional<std::filesystem::path> chooseFileOrFolderToOpen(const std::string& title)
    {
        return chooseFileToOpen(title, {});
    }
};

class ViewModelFileBrowser {
public:
    virtual ~ViewModelFileBrowser() = default;
    // Shows the item selected in the desktop's file manager.
    virtual void reveal(const std::filesystem::path& item) = 0;
    virtual void openFolder(const std::filesystem::path& folder) = 0;
};

// A plain-text document to print: the text laid out on a page of the given size in points with
// the system font at the given size, wrapped to the page's width and paginated downwards.
struct ViewModelPrintJob {
    std::string title;
    std::string text;
    double pageWidthPoints = 540;
    double pageHeightPoints = 720;
    double fontPointSize = 11.5;
    friend bool operator==(const ViewModelPrintJob&, const ViewModelPrintJob&) = default;
};

class ViewModelPrinter {
public:
    virtual ~ViewModelPrinter() = default;
    // Shows the print panel and the progress while it prints; false when the user cancelled.
    virtual bool printText(const ViewModelPrintJob& job) = 0;
};

class ViewModelLiveTile {
public:
    virtual ~ViewModelLiveTile() = default;
    virtual void publish(const reruvaz::ZirnLiveActivityTile& tile) = 0;
    virtual void clear() = 0;
};

struct ViewModelDesktopServices {
    std::shared_ptr<ViewModelClipboard> clipboard;
    std::shared_ptr<ViewModelURLOpener> urlOpener;
    std::shared_ptr<ViewModelNotifier> notifier;
    std::shared_ptr<ViewModelTaskbarBadge> taskbarBadge;
    std::shared_ptr<ViewModelFileChooser> fileChooser;
    std::shared_ptr<ViewModelPrinter> printer;
    std::shared_ptr<ViewModelLiveTile> liveTile;
    std::shared_ptr<ViewModelFileBrowser> fileBrowser;
};

// The services of a desktop session that need no window: the live tile on the suite's telemetry
// bus, notifications and the taskbar badge over the session bus, web addresses handed to the
// browser, folders shown in the file manager. The clipboard, file panels and printing come from the application's
// windowing layer.
ViewModelDesktopServices makeSessionDesktopServices();

// The live tile of makeSessionDesktopServices on `bus`, which must outlive it. Its file is written
// on a worker, the latest tile first; clearing it waits for a write under way, so that none is
// left behind.
std::shared_ptr<ViewModelLiveTile> makeSuiteLiveTile(reruvaz::ZirnSuiteTelemetryBus& bus);

} // namespace zevezazi
