#include "ReruVaz/Desktop/ZirnWebBrowser.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/ScratchFolder.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz::ZirnWebBrowser {

namespace {

// Starts xdg-open with `argument` on a thread of its own; false when it cannot be started.
bool startOpener(std::string argument)
{
    const auto opener = ZirnBinaryLocator::locate("xdg-open", ZirnBundle::main());
    if (!opener)
        return false;
    try {
        // Some xdg-open back ends stay until the browser window closes; nobody waits for that.
        std::thread([opener = *opener, argument = std::move(argument)] {
            try {
                (void)ZirnProcessRunner::run(opener, { argument });
            } catch (const std::exception&) {
                // The page simply does not open; there is no one left to tell.
            }
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// The hand-off pages of this process, in a private folder removed with everything in it when the
// program ends.
struct HandOffPages {
    std::mutex mutex;
    std::optional<ScratchFolder> folder;
    std::vector<std::filesystem::path> written;
};

HandOffPages& handOffPages()
{
    static HandOffPages pages;
    return pages;
}

// A page that sends the browser on at once. No script: a meta refresh works with scripts off,
// and the link is there for a browser that ignores both. "no-referrer" keeps the page's own
// address out of the request.
std::string handOffPage(std::string_view url)
{
    const auto escaped = text::escapedHTML(url);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url="
        + escaped + "\">\n<title>\u2026</title></head>\n<body><p><a href=\"" + escaped
        + "\">Continue \u2192</a></p></body></html>\n";
}

// Writes the page for `url` as a new 0600 file of the private folder; none when that fails.
std::optional<std::filesystem::path> writeHandOffPage(std::string_view url)
{
    auto& pages = handOffPages();
    std::lock_guard lock(pages.mutex);
    // The earlier pages have had their time: one sign-in at a time is waiting for its browser.
    for (const auto& page : pages.written)
        ::unlink(page.c_str());
    pages.written.clear();
    if (!pages.folder) {
        auto made = ScratchFolder::create(
            ScratchFolder::defaultParent(ZirnBundle::main().infoString("CFBundleName").value_or("ReruVaz")),
            "browser-pages");
        if (!made)
            return std::nullopt;
        pages.folder.emplace(std::move(*made));
    }
    std::string name = (pages.folder->path() / "page-XXXXXX.html").string();
    // mkstemps makes the file 0600, with a name nobody could have taken first.
    UniqueFd file(::mkstemps(name.data(), 5));
    if (!file)
        return std::nullopt;
    const std::filesystem::path path(name);
    if (writeAll(file.get(), handOffPage(url))) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    pages.written.push_back(path);
    return path;
}

} // namespace

bool isOpenable(std::string_view url)
{
    // The scheme must open the text: xdg-open would read a leading "-" as one of its options.
    if (url.empty() || !((url.front() >= 'a' && url.front() <= 'z') || (url.front() >= 'A' && url.front() <= 'Z')))
        return false;
    const auto origin = ZirnURLOrigin::parse(url);
    return origin && origin->isHTTP();
}

bool open(std::string_view url)
{
    if (!isOpenable(url))
        return false;
    try {
        return startOpener(std::string(url));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool openWithoutCommandLine(std::string_view url)
{
    if (!isOpenable(url))
        return false;
    try {
        const auto page = writeHandOffPage(url);
        if (!page)
            return false;
        // Its own clock: the page goes after its time even while the opener still runs.
        std::thread([page = *page] {
            std::this_thread::sleep_for(std::chrono::seconds(handOffPageLifetimeSeconds));
            ::unlink(page.c_str());
        }).detach();
        return startOpener(page->string());
    } catch (const std::exception&) {
        // No memory or no thread to spare: nothing was opened.
        return false;
    }
}

} // namespace reruvaz::ZirnWebBrowser
