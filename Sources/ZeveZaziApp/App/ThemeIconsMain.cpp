// Writes the program's icon into a hicolor theme folder: `zevezazi-theme-icons <folder>`. The build
// runs it so that an install puts the icon where launchers look (share/icons/hicolor) from the
// same drawing the program puts into the user's theme at its start.
#include <QGuiApplication>

#include <cstdio>
#include <filesystem>

#include "ZeveZaziApp/App/ApplicationIcon.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: zevezazi-theme-icons <hicolor folder>\n", stderr);
        return 2;
    }
    // Drawing needs no screen; the build may run where none is.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::filesystem::path theme = argv[1];
    if (zevezazi::ApplicationIcon::install(theme) == zevezazi::ApplicationIcon::Outcome::failed) {
        std::fprintf(stderr, "zevezazi-theme-icons: could not write the icon files into %s\n", theme.c_str());
        return 1;
    }
    return 0;
}
