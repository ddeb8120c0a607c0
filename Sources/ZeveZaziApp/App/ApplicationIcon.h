#pragma once

#include <QIcon>
#include <QImage>

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

namespace zevezazi {

// The program's icon for launchers, task switchers and the window: the brand mark (the ZeveZazi
// emblem) as PNG files of the user's hicolor icon theme,
// $XDG_DATA_HOME/icons/hicolor/<n>x<n>/apps/com.davovav.zevezazi.png, which the desktop entry
// names with Icon=.
struct ApplicationIcon {
    static constexpr std::string_view name = "com.davovav.zevezazi";
    static constexpr std::array<int, 8> sizes = { 16, 22, 24, 32, 48, 64, 128, 256 };

    // The user's hicolor theme, $XDG_DATA_HOME/icons/hicolor.
    static std::filesystem::path userTheme();
    // <theme>/<n>x<n>/apps/com.davovav.zevezazi.png
    static std::filesystem::path path(const std::filesystem::path& theme, int size);
    static std::filesystem::path path(int size) { return path(userTheme(), size); }

    enum class Outcome { unchanged, written, failed };
    // Writes each size that is missing or differs (atomically, 0644) into a hicolor theme folder
    // (the user's, or an install's share/icons/hicolor); failed when any could not be written,
    // the others are written all the same.
    static Outcome install(const std::filesystem::path& theme);
    static Outcome install() { return install(userTheme()); }

    // The same pictures for the application's windows: drawn on any thread, then made into the
    // icon on the main thread.
    static std::vector<QImage> windowPictures();
    static QIcon windowIcon(const std::vector<QImage>& pictures);
    static QIcon windowIcon();
};

} // namespace zevezazi
