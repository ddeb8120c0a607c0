#include "ReruVaz/Files/ScratchFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

#include "ReruVaz/Files/DescriptorIO.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"

namespace reruvaz {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockName = ".owner.lock";
// mkdtemp's template ends in exactly six characters it fills in.
constexpr std::size_t kUniqueLength = 6;

// The pid in "<purpose>-<pid>-XXXXXX", or none when the name is not of that form.
std::optional<pid_t> ownerPid(std::string_view name)
{
    if (name.size() < kUniqueLength + 3 || name[name.size() - kUniqueLength - 1] != '-')
        return std::nullopt;
    const std::string_view head = name.substr(0, name.size() - kUniqueLength - 1);
    const auto dash = head.rfind('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == head.size())
        return std::nullopt;
    const std::string_view digits = head.substr(dash + 1);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc {} || end != digits.data() + digits.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

// Whether the folder's owner is gone: its lock file can be locked, or, when the process died
// before it made one, no process of its pid runs.
bool ownerIsGone(const fs::path& folder, pid_t pid)
{
    const UniqueFd lock(::open((folder / kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (lock)
        return ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
    if (errno != ENOENT)
        return false;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The parent as a private folder of ours: made 0700 when missing; it must be a real folder (not
// a link) owned by this user, since the folders in it are removed wholesale.
std::error_code preparePrivateParent(const fs::path& parent)
{
    struct stat info { };
    if (::lstat(parent.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (const std::error_code error = createPrivateDirectory(parent))
        return error;
    if (::lstat(parent.c_str(), &info) != 0)
        return lastError();
    if (!S_ISDIR(info.st_mode))
        return std::make_error_code(std::errc::not_a_directory);
    if (info.st_uid != ::geteuid())
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

} // namespace

Result<ScratchFolder, std::error_code> ScratchFolder::create(const fs::path& parent, std::string_view purpose)
{
    if (const std::error_code error = preparePrivateParent(parent))
        return fail(error);
    // A failed sweep leaves old folders behind; it does not stop this one.
    (void)removeStale(parent);
    std::string pattern
        = (parent / (std::string(purpose) + "-" + std::to_string(::getpid()) + "-" + std::string(kUniqueLength, 'X')))
              .string();
    if (!::mkdtemp(pattern.data()))
        return fail(lastError());
    fs::path path(pattern);
    UniqueFd lock(
        ::open((path / kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const std::error_code error = lastError();
        std::error_code ignored;
        fs::remove_all(path, ignored);
        return fail(error);
    }
    return ScratchFolder(std::move(path), std::move(lock));
}

Result<std::size_t, std::error_code> ScratchFolder::removeStale(const fs::path& parent)
{
    return removeFolderEntries(parent, fs::file_type::directory, [](const fs::path& folder) {
        const auto pid = ownerPid(folder.filename().string());
        return pid && ownerIsGone(folder, *pid);
    });
}

fs::path ScratchFolder::defaultParent(std::string_view application)
{
    // Never the runtime folder itself: the sweep would then walk the whole session's folder.
    if (application.empty())
        application = "ReruVaz";
    const fs::path runtime = xdg::runtimeDirectory();
    if (!runtime.empty())
        return runtime / application;
    return xdg::cacheHome() / application / "scratch";
}

ScratchFolder::ScratchFolder(fs::path path, UniqueFd lock)
    : m_path(std::move(path))
    , m_lock(std::move(lock))
{
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_lock(std::move(other.m_lock))
{
}

ScratchFolder& ScratchFolder::operator=(ScratchFolder&& other) noexcept
{
    if (this != &other) {
        removeNow();
        m_path = std::exchange(other.m_path, {});
        m_lock = std::move(other.m_lock);
    }
    return *this;
}

ScratchFolder::~ScratchFolder() { removeNow(); }

void ScratchFolder::removeNow() noexcept
{
    if (m_path.empty())
        return;
    // Removed while still locked, so that no other instance's sweep races this one.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
    m_path.clear();
    m_lock.reset();
}

} // namespace reruvaz
