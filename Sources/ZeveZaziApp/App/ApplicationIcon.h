#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

namespace zevezazi {

// The program's icon for launchers, task switchers and the window: the mail emblem's letter and
// envelope, white on a cobalt plate, so that it reads on a light panel as on a dark one (the
// white emblem the program shows on its own dark ground vanished on a light panel). The sizes
// panels use most (16, 24 and 32 pixels) are drawn on the pixel grid, every straight edge on a
// pixel's edge, so that they stay sharp; the others, and the scalable copy, from one drawing.
// Written as files of the user's hicolor icon theme,
// $XDG_DATA_HOME/icons/hicolor/<n>x<n>/apps/com.davovav.zevezazi.png and
// .../scalable/apps/com.davovav.zevezazi.svg, which the desktop entry names with Icon=.
struct ApplicationIcon {
    static constexpr std::string_view name = "com.davovav.zevezazi";
    static constexpr std::array<int, 8> sizes = { 16, 22, 24, 32, 48, 64, 128, 256 };

    // The user's hicolor theme, $XDG_DATA_HOME/icons/hicolor.
    static std::filesystem::path userTheme();
    // <theme>/<n>x<n>/apps/com.davovav.zevezazi.png
    static std::filesystem::path path(const std::filesystem::path& theme, int size);
    static std::filesystem::path path(int size) { return path(userTheme(), size); }
    // <theme>/scalable/apps/com.davovav.zevezazi.svg
    static std::filesystem::path scalablePath(const std::filesystem::path& theme);
    static std::filesystem::path scalablePath() { return scalablePath(userTheme()); }

    // The icon at `size` pixels; any thread.
    static QImage picture(int size);
    // The scalable copy, an SVG document of the same drawing.
    static QString svg();

    enum class Outcome { unchanged, written, failed };
    // Writes each size and the scalable copy that is missing or differs (atomically, 0644) into a
    // hicolor theme folder (the user's, or an install's share/icons/hicolor); failed when any could
    // not be written, the others are written all the same.
    static Outcome install(const std::filesystem::path& theme);
    static Outcome install() { return install(userTheme()); }

    // The same pictures for the application's windows: drawn on any thread, then made into the
    // icon on the main thread.
    static std::vector<QImage> windowPictures();
    static QIcon windowIcon(const std::vector<QImage>& pictures);
    static QIcon windowIcon();
};

} // namespace zevezazi
