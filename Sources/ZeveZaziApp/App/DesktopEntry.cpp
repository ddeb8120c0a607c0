#include "ZeveZaziApp/App/DesktopEntry.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>

#include "ReruVaz/Desktop/ZirnLaunchAtLogin.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ZeveZaziApp/App/ApplicationIcon.h"

namespace zevezazi {

namespace {

// xdg-open without a desktop environment runs the first word of Exec as it stands, quotes and
// all, so a path that needs no quoting is written bare; any other path is quoted, as the desktop
// entry specification asks.
std::string execProgram(const std::filesystem::path& executable)
{
    const std::string path = executable.string();
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.'
            || c == '_' || c == '-' || c == '+';
    });
    return plain ? path : reruvaz::desktopEntry::quotedExecArgument(path);
}

} // namespace

std::string ApplicationDesktopEntry::text(const std::filesystem::path& executable)
{
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=ZeveZazi\n"
                       "GenericName=Mail Client\n"
                       "GenericName[tr]=E-Posta İstemcisi\n"
                       "Comment=Read, sort and write e-mail\n"
                       "Comment[tr]=E-postaları okuyun, düzenleyin ve yazın\n"
                       "Exec=";
    text += execProgram(executable);
    text += " %U\n"
            "Icon=";
    text += ApplicationIcon::name;
    text += "\n"
            "Terminal=false\n"
            "Categories=Network;Email;\n"
            "MimeType=x-scheme-handler/mailto;x-scheme-handler/zevezazi;message/rfc822;application/mbox;\n"
            "StartupWMClass=zevezazi\n";
    return text;
}

std::filesystem::path ApplicationDesktopEntry::path()
{
    return reruvaz::xdg::dataHome() / "applications" / fileName;
}

ApplicationDesktopEntry::Outcome ApplicationDesktopEntry::install(const std::filesystem::path& executable)
{
    const auto target = path();
    const std::string wanted = text(executable);
    if (const auto existing = reruvaz::readFile(target, 64 * 1024); existing && *existing == wanted)
        return Outcome::unchanged;
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error)
        return Outcome::failed;
    using std::filesystem::perms;
    if (reruvaz::writeFileAtomically(target, wanted, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read))
        return Outcome::failed;
    // Both tools only write the user's own files; their outcome changes nothing here.
    const QString folder = QString::fromStdString(target.parent_path().string());
    if (const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime")); !tool.isEmpty())
        QProcess::startDetached(tool, { QStringLiteral("default"), QString::fromUtf8(fileName.data(), fileName.size()),
                                          QStringLiteral("x-scheme-handler/zevezazi") });
    if (const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")); !tool.isEmpty())
        QProcess::startDetached(tool, { folder });
    return Outcome::written;
}

} // namespace zevezazi
