#include "ZeveZaziApp/App/DesktopEntry.h"

#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "ReruVaz/Desktop/ZirnLaunchAtLogin.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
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

std::filesystem::path ApplicationDesktopEntry::path() { return reruvaz::xdg::dataHome() / "applications" / fileName; }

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
    if (reruvaz::writeFileAtomically(
            target, wanted, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read))
        return Outcome::failed;
    // Both tools only write the user's own files; their outcome changes nothing here. They are
    // run to their end by posix_spawn, not started detached by QProcess: its fork of the whole
    // program made every page the main thread then wrote a copy-on-write fault, which held the
    // window's first turns after its first frame some 0.1-0.15 s.
    const auto runTool = [](const char* name, const std::vector<std::string>& arguments) {
        const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (tool.isEmpty())
            return;
        try {
            (void)reruvaz::ZirnProcessRunner::run(
                tool.toStdString(), arguments, { .timeout = std::chrono::seconds(20) });
        } catch (const std::exception&) {
            // A tool that cannot start or hangs leaves the entry as written, which the desktop
            // reads by itself on its next scan.
        }
    };
    runTool("xdg-mime", { "default", std::string(fileName), "x-scheme-handler/zevezazi" });
    runTool("update-desktop-database", { target.parent_path().string() });
    return Outcome::written;
}

} // namespace zevezazi
