#include "ZeveZaziCore/Store/MailAttachmentFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "ReruVaz/Files/DescriptorIO.h"
#include "ReruVaz/Files/FileIO.h"

namespace zevezazi::MailAttachmentFiles {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t fileNameDigestDigits = 10;
constexpr std::int64_t checksumChunkBytes = 1 << 20;

// Whether the regular file at `path` holds exactly the bytes with this digest. The size is
// compared first so that a mismatch rarely costs a full read.
bool fileHoldsDigest(const fs::path& path, std::size_t byteCount, std::string_view sha256)
{
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status))
        return false;
    const auto size = fs::file_size(path, error);
    if (error || size != byteCount)
        return false;
    try {
        return reruvaz::ZirnChecksum::sha256(path, checksumChunkBytes) == sha256;
    } catch (const std::exception&) {
        return false;
    }
}

// A name the folder may hold: the parser's cleaning already keeps separators out, but a name
// that could leave the folder must never reach the file system from a mail.
bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

enum class Placement { reused, written, unusable };

// Starts writing the file's bytes to the disk without waiting for them: the flush that makes a
// batch durable then finds them written, instead of sending each file's bytes only when its
// turn comes. Only a hint; a failure here changes nothing.
void startWritingBack(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

Placement placeFile(
    const fs::path& path, std::span<const std::uint8_t> bytes, std::string_view sha256, bool flushToDisk)
{
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error)))
        return fileHoldsDigest(path, bytes.size(), sha256) ? Placement::reused : Placement::unusable;
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (reruvaz::writeFileAtomically(path, content, reruvaz::privateFilePerms, flushToDisk))
        return Placement::unusable;
    if (!flushToDisk)
        startWritingBack(path);
    return Placement::written;
}

// The attachment files being placed right now, by their short path. Messages written at the same
// time may carry attachments of the same name: they take turns, so that the second sees the
// first one's file exactly as it would one message after the other (reused when the bytes are the
// same, written beside it under the full digest when not) and never replaces it with other bytes.
class PlacementTurns {
public:
    class Turn {
    public:
        Turn(PlacementTurns& turns, std::string key)
            : m_turns(turns)
            , m_key(std::move(key))
        {
            std::unique_lock lock(m_turns.m_mutex);
            m_turns.m_released.wait(lock, [&] { return !m_turns.m_busy.contains(m_key); });
            m_turns.m_busy.insert(m_key);
        }
        ~Turn()
        {
            {
                const std::lock_guard lock(m_turns.m_mutex);
                m_turns.m_busy.erase(m_key);
            }
            m_turns.m_released.notify_all();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        PlacementTurns& m_turns;
        std::string m_key;
    };

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::set<std::string> m_busy;
};

PlacementTurns& placementTurns()
{
    static PlacementTurns turns;
    return turns;
}

} // namespace

std::string attachmentFileName(std::string_view sha256, std::string_view filename)
{
    std::string name(sha256.substr(0, fileNameDigestDigits));
    name += '_';
    name += filename;
    return name;
}

std::optional<fs::path> saveAttachmentFile(const fs::path& directory, std::span<const std::uint8_t> bytes,
    std::string_view sha256, std::string_view filename, bool flushToDisk)
{
    const std::string shortName = attachmentFileName(sha256, filename);
    if (!isPlainFileName(filename) || !isPlainFileName(shortName))
        return std::nullopt;
    const fs::path shortPath = directory / shortName;
    const PlacementTurns::Turn turn(placementTurns(), shortPath.lexically_normal().string());
    switch (placeFile(shortPath, bytes, sha256, flushToDisk)) {
    case Placement::reused:
    case Placement::written:
        return shortPath;
    case Placement::unusable:
        break;
    }
    // Either the write failed or the short name belongs to other bytes. The full digest cannot be
    // collided, so a file under it with other bytes means tampering: then nothing is pointed at.
    // 64 digits, "_" and at most 160 characters of name stay below the 255-byte name limit.
    const fs::path fullPath = directory / (std::string(sha256) + "_" + std::string(filename));
    std::error_code error;
    if (!fs::exists(fs::symlink_status(shortPath, error)))
        return std::nullopt; // the short name was free and still could not be written
    switch (placeFile(fullPath, bytes, sha256, flushToDisk)) {
    case Placement::reused:
    case Placement::written:
        return fullPath;
    case Placement::unusable:
        break;
    }
    return std::nullopt;
}

void writeAttachmentFiles(const fs::path& directory, MailMessage& message,
    std::span<const std::vector<std::uint8_t>> contents, bool flushToDisk)
{
    const std::size_t count = std::min(message.attachments.size(), contents.size());
    if (count == 0)
        return;
    // A failure to make the folder shows up as no attachment getting a path.
    if (reruvaz::createPrivateDirectory(directory))
        return;
    for (std::size_t i = 0; i < count; ++i) {
        MailAttachment& attachment = message.attachments[i];
        if (auto path = saveAttachmentFile(directory, contents[i], attachment.sha256, attachment.filename, flushToDisk))
            attachment.localPath = path->string();
    }
}

bool flushAttachmentFiles(const fs::path& directory, std::span<const fs::path> paths)
{
    std::vector<fs::path> files(paths.begin(), paths.end());
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    // Each file's bytes first (its write-back began when it was placed), then its size and
    // blocks; the first flush commits the file system's journal for all of them, so the ones
    // after it mostly find their part done.
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        const bool synced = ::fdatasync(fd) == 0;
        ::close(fd);
        if (!synced)
            return false;
    }
    // The folder's names, and its own name in its parent: the folder is made when the first
    // attachment arrives.
    return !reruvaz::syncFolder(directory) && !reruvaz::syncFolder(directory.parent_path());
}

} // namespace zevezazi::MailAttachmentFiles
