#include "ReruVaz/Localization/SystemLanguages.h"

#include <cstdlib>
#include <string_view>

namespace reruvaz {

namespace {

std::string_view environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C", "POSIX" and their encodings ("C.UTF-8") -> "".
std::string_view languagePart(std::string_view locale)
{
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX")
        return {};
    return locale;
}

} // namespace

std::vector<std::string> systemPreferredLanguages()
{
    std::vector<std::string> tags;
    // gettext ignores LANGUAGE under the C locale; we honour it whenever it is set, since a
    // user who sets it clearly means it and many desktop sessions leave LANG at C.UTF-8.
    std::string_view list = environment("LANGUAGE");
    while (!list.empty()) {
        const auto colon = list.find(':');
        const auto entry = languagePart(list.substr(0, colon));
        if (!entry.empty())
            tags.emplace_back(entry);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const auto value = environment(name);
        if (value.empty())
            continue;
        // The first set variable decides the messages locale, as setlocale() would.
        if (const auto entry = languagePart(value); !entry.empty())
            tags.emplace_back(entry);
        break;
    }
    return tags;
}

} // namespace reruvaz
