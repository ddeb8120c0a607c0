#include "ReruVaz/Suite/ZirnSuiteApp.h"

#include <array>

#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

struct AppRow {
    ZirnSuiteApp app;
    std::string_view raw;
    std::string_view symbol;
};

constexpr AppRow appRows[] = {
#define SUITE_APP(name, raw, symbol) { ZirnSuiteApp::name, raw, symbol },
#include "ReruVaz/Suite/ZirnSuiteTables.def"
};

constexpr std::array<ZirnSuiteApp, std::size(appRows)> allApps = [] {
    std::array<ZirnSuiteApp, std::size(appRows)> apps {};
    for (std::size_t index = 0; index < apps.size(); ++index)
        apps[index] = appRows[index].app;
    return apps;
}();

static_assert(std::size(appRows) == 49);
static_assert([] {
    for (std::size_t index = 0; index < std::size(appRows); ++index) {
        if (static_cast<std::size_t>(appRows[index].app) != index)
            return false;
        for (std::size_t other = index + 1; other < std::size(appRows); ++other) {
            if (appRows[index].raw == appRows[other].raw || appRows[index].symbol == appRows[other].symbol)
                return false;
        }
    }
    return true;
}());

#define LIST(...)                                                                                                      \
    {                                                                                                                  \
        __VA_ARGS__                                                                                                    \
    }
struct CliNamesRow {
    ZirnSuiteApp app;
    std::array<std::string_view, 3> names;
};
constexpr CliNamesRow cliNameRows[] = {
#define SUITE_CLI_NAMES(app, names) { ZirnSuiteApp::app, names },
#include "ReruVaz/Suite/ZirnSuiteTables.def"
};
#undef LIST

} // namespace

std::string_view toRaw(ZirnSuiteApp app) { return appRows[static_cast<std::size_t>(app)].raw; }

std::optional<ZirnSuiteApp> suiteAppFromRaw(std::string_view raw)
{
    for (const auto& row : appRows) {
        if (row.raw == raw)
            return row.app;
    }
    return std::nullopt;
}

std::span<const ZirnSuiteApp> allSuiteApps() { return allApps; }

std::string lowercaseName(ZirnSuiteApp app)
{
    // Raw names are ASCII, so the root locale's lower-casing is plain ASCII folding here.
    return text::lowercased(toRaw(app));
}

std::string bundleIdentifier(ZirnSuiteApp app) { return "com.davovav." + lowercaseName(app); }

std::string applicationObjectPath(ZirnSuiteApp app) { return "/com/davovav/" + lowercaseName(app); }

std::string_view symbolName(ZirnSuiteApp app) { return appRows[static_cast<std::size_t>(app)].symbol; }

std::vector<std::string> cliBinaryNames(ZirnSuiteApp app)
{
    for (const auto& row : cliNameRows) {
        if (row.app != app)
            continue;
        std::vector<std::string> names;
        for (const auto name : row.names) {
            if (!name.empty())
                names.emplace_back(name);
        }
        return names;
    }
    const auto lower = lowercaseName(app);
    return { lower + "-cli", lower };
}

} // namespace reruvaz
