#include "ReruVaz/Desktop/ZirnWebBrowser.h"

#include <string>
#include <system_error>
#include <thread>

#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"

namespace reruvaz::ZirnWebBrowser {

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
    const auto opener = ZirnBinaryLocator::locate("xdg-open", ZirnBundle::main());
    if (!opener)
        return false;
    try {
        // Some xdg-open back ends stay until the browser window closes; nobody waits for that.
        std::thread([opener = *opener, page = std::string(url)] {
            try {
                (void)ZirnProcessRunner::run(opener, { page });
            } catch (const std::exception&) {
                // The page simply does not open; there is no one left to tell.
            }
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

} // namespace reruvaz::ZirnWebBrowser
