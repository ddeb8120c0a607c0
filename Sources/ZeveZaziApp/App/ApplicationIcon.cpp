#include "ZeveZaziApp/App/ApplicationIcon.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>

#include <string>
#include <system_error>

#include "ReruVaz/Design/Emblems/ZirnAppIdentity.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemRenderer.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"

namespace zevezazi {

std::filesystem::path ApplicationIcon::userTheme() { return reruvaz::xdg::dataHome() / "icons" / "hicolor"; }

std::filesystem::path ApplicationIcon::path(const std::filesystem::path& theme, int size)
{
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    return theme / folder / "apps" / (std::string(name) + ".png");
}

ApplicationIcon::Outcome ApplicationIcon::install(const std::filesystem::path& theme)
{
    using std::filesystem::perms;
    Outcome outcome = Outcome::unchanged;
    for (const int size : sizes) {
        const auto target = path(theme, size);
        QByteArray png;
        try {
            png = reruvaz::ZirnEmblemRenderer::pngData(reruvaz::ZirnAppIdentity::zeveZazi, size);
        } catch (const std::exception&) {
            outcome = Outcome::failed;
            continue;
        }
        const std::string wanted = png.toStdString();
        if (const auto existing = reruvaz::readFile(target, 4 * 1024 * 1024); existing && *existing == wanted)
            continue;
        std::error_code error;
        std::filesystem::create_directories(target.parent_path(), error);
        if (error
            || reruvaz::writeFileAtomically(
                target, wanted, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read)) {
            outcome = Outcome::failed;
            continue;
        }
        if (outcome == Outcome::unchanged)
            outcome = Outcome::written;
    }
    return outcome;
}

std::vector<QImage> ApplicationIcon::windowPictures()
{
    std::vector<QImage> pictures;
    for (const int size : sizes)
        pictures.push_back(reruvaz::ZirnEmblemRenderer::bitmap(reruvaz::ZirnAppIdentity::zeveZazi, size));
    return pictures;
}

QIcon ApplicationIcon::windowIcon(const std::vector<QImage>& pictures)
{
    QIcon icon;
    for (const QImage& picture : pictures)
        icon.addPixmap(QPixmap::fromImage(picture));
    return icon;
}

QIcon ApplicationIcon::windowIcon() { return windowIcon(windowPictures()); }

} // namespace zevezazi
