#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// What the program's command line asks for. Options are read before the application object
// exists, so that --help and --version answer without a display; Qt's own options ("-platform
// offscreen", "--style=fusion") are passed over here and left to Qt.
struct CommandLineOptions {
    enum class Action { run, help, version, unknownOption };

    Action action = Action::run;
    // The files and links to open, in order; never an option. "--" ends the options, so that a
    // file whose name starts with "-" can be opened after it.
    std::vector<std::string> items;
    // The option that was not understood (unknownOption).
    std::string unknown;

    // `arguments` without the program's name.
    static CommandLineOptions parse(const std::vector<std::string>& arguments);

    // The text --help prints, in the language the window would show: Turkish for Turkish, English
    // for every other language (the command line has no texts in language packs).
    static std::string helpText(std::string_view programName, reruvaz::ZirnLanguage language);
    // The line printed for an option that is not understood, in the same language.
    static std::string unknownOptionText(
        std::string_view programName, std::string_view option, reruvaz::ZirnLanguage language);
};

} // namespace zevezazi
