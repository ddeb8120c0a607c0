#include "ZeveZaziApp/App/SingleInstance.h"

#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>

#include "ReruVaz/Files/FileIO.h"

namespace zevezazi {

namespace {

// A scheme as RFC 3986 spells it, followed by ":"; one letter is not taken for one, so that odd
// names stay files.
bool hasURLScheme(const std::string& argument)
{
    const auto colon = argument.find(':');
    if (colon == std::string::npos || colon < 2)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = argument[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!(letter || (i > 0 && other)))
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> openURIsFromArguments(
    const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory)
{
    std::vector<std::string> uris;
    for (const auto& argument : arguments) {
        if (argument.empty())
            continue;
        if (hasURLScheme(argument)) {
            uris.push_back(argument);
            continue;
        }
        std::filesystem::path path(argument);
        if (path.is_relative())
            path = workingDirectory / path;
        path = path.lexically_normal();
        uris.push_back(
            QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded).toStdString());
    }
    return uris;
}

std::optional<DataFolderLock> DataFolderLock::acquire(const std::filesystem::path& dataFolder)
{
    if (const auto error = reruvaz::createPrivateDirectory(dataFolder))
        throw std::system_error(error, "Cannot create the data folder " + dataFolder.string());
    const auto path = dataFolder / lockFileName;
    reruvaz::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        throw std::system_error(errno, std::generic_category(), "Cannot open the lock file " + path.string());
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "Cannot lock " + path.string());
    }
    return DataFolderLock(std::move(fd));
}

} // namespace zevezazi
