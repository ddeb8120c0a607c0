#include "ZeveZaziApp/App/CommandLineOptions.h"

#include <algorithm>
#include <array>

namespace zevezazi {

namespace {

// Qt's own command-line options (QGuiApplication, QApplication and the X11 platform), written
// with one dash; Qt takes them with one or two. Those in the first list take the next argument
// as their value unless it is given after "=".
constexpr std::array<std::string_view, 17> qtOptionsWithValue
    = { "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle", "qwindowicon",
          "geometry", "title", "icon", "style", "stylesheet", "session", "display", "name", "dialogs", "fontengine" };
constexpr std::array<std::string_view, 7> qtFlags
    = { "reverse", "widgetcount", "testability", "nograb", "dograb", "sync", "qmljsdebugger" };

bool contains(const auto& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

CommandLineOptions CommandLineOptions::parse(const std::vector<std::string>& arguments)
{
    CommandLineOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (!argument.empty())
                options.items.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            options.action = Action::help;
            return options;
        }
        if (argument == "--version" || argument == "-v") {
            options.action = Action::version;
            return options;
        }
        std::string_view name(argument);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const auto equals = name.find('=');
        const std::string_view bare = name.substr(0, equals);
        if (contains(qtOptionsWithValue, bare)) {
            if (equals == std::string_view::npos)
                ++i;
            continue;
        }
        if (contains(qtFlags, bare))
            continue;
        options.action = Action::unknownOption;
        options.unknown = argument;
        options.items.clear();
        return options;
    }
    return options;
}

std::string CommandLineOptions::helpText(std::string_view programName, reruvaz::ZirnLanguage language)
{
    const std::string name(programName);
    if (language == reruvaz::ZirnLanguage::tr)
        return "Kullanım: " + name
            + " [SEÇENEK] [--] [DOSYA|BAĞLANTI]...\n"
              "ZeveZazi e-posta istemcisi. .eml ve .mbox dosyalarını, eklenti paketlerini (.rureruzoridavu),\n"
              "mailto: ve zevezazi: bağlantılarını açar; çalışan bir ZeveZazi bunları devralır.\n\n"
              "  -h, --help     bu yardımı yazdırır ve çıkar\n"
              "  -v, --version  sürümü yazdırır ve çıkar\n"
              "  --             seçeneklerin sonu: ardından gelen bir dosya ya da bağlantıdır\n";
    return "Usage: " + name
        + " [OPTION] [--] [FILE|LINK]...\n"
          "The ZeveZazi mail client. Opens .eml and .mbox files, plugin packages (.rureruzoridavu),\n"
          "mailto: and zevezazi: links; a running ZeveZazi takes them over.\n\n"
          "  -h, --help     print this help and exit\n"
          "  -v, --version  print the version and exit\n"
          "  --             end of options: what follows is a file or a link\n";
}

std::string CommandLineOptions::unknownOptionText(
    std::string_view programName, std::string_view option, reruvaz::ZirnLanguage language)
{
    const std::string name(programName);
    if (language == reruvaz::ZirnLanguage::tr)
        return name + ": bilinmeyen seçenek '" + std::string(option) + "'. Seçenekler için '" + name
            + " --help' çalıştırın.\n";
    return name + ": unknown option '" + std::string(option) + "'. Run '" + name + " --help' for the options.\n";
}

} // namespace zevezazi
