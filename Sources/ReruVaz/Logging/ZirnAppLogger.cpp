#include "ReruVaz/Logging/ZirnAppLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <system_error>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Desktop/FileManagerReveal.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Logging/LogLineWriter.h"
#include "ReruVaz/Logging/LogRedaction.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

// Reading back never takes more than this beyond the rotation size: the file only grows
// past maxFileBytes by one record, but a file put there by someone else may be of any size,
// and the viewer only needs its last lines.
constexpr std::uint64_t readSlackBytes = 1024 * 1024;

std::string errnoText(int code) { return std::error_code(code, std::generic_category()).message(); }

// The first window read back for the newest entries: a few hundred records of a usual size, so
// that showing the last lines of a log of several MiB reads a fraction of it; the window grows
// while too few lines pass the filter.
constexpr std::uint64_t firstTailWindowBytes = 256 * 1024;

struct Tail {
    std::string bytes;
    bool wholeFile = false;
};

// The tail of the file, at most maxBytes; when cut, the partial first line is dropped.
// None when the file cannot be opened or read. O_NOFOLLOW and O_NONBLOCK: a link or a FIFO
// put in the file's place is neither followed nor waited on.
std::optional<Tail> readTail(const std::filesystem::path& path, std::uint64_t maxBytes)
{
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0)
        return std::nullopt;
    struct stat info { };
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t start = size > maxBytes ? size - maxBytes : 0;
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto count
            = ::pread(file.get(), bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(start + filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break; // truncated meanwhile by another process
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    if (start > 0) {
        const auto lineEnd = bytes.find('\n');
        bytes.erase(0, lineEnd == std::string::npos ? bytes.size() : lineEnd + 1);
    }
    return Tail { std::move(bytes), start == 0 };
}

// The newest `limit` entries at `minimumLevel` or above in the lines of `contents`, newest first.
std::vector<ZirnLogEntry> newestEntries(std::string_view contents, std::size_t limit, ZirnLogLevel minimumLevel)
{
    std::vector<ZirnLogEntry> entries;
    // Newest first: walk the lines from the end and stop as soon as enough are found. A line
    // that does not decode (including one with invalid UTF-8) is skipped on its own instead of
    // hiding the whole file.
    std::string_view rest(contents);
    while (!rest.empty() && entries.size() < limit) {
        const auto lineStart = rest.find_last_of('\n', rest.size() - 1);
        std::string_view line;
        if (lineStart == std::string_view::npos) {
            line = rest;
            rest = {};
        } else {
            line = rest.substr(lineStart + 1);
            rest = rest.substr(0, lineStart);
        }
        if (line.empty())
            continue;
        auto entry = ZirnLogEntry::decodeLine(line);
        if (entry && !(entry->level < minimumLevel))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// The buffers one record is built in, kept per thread: records are built outside the lock, on
// several threads at once, and a record reuses the capacity the last one on its thread left, so
// that an ordinary record allocates nothing.
struct RecordScratch {
    // Keeps a buffer only up to this size: one record of a whole server reply must not leave
    // every thread that once logged it holding that much.
    static constexpr std::size_t keptBytes = 16 * 1024;

    void releaseLargeBuffers()
    {
        for (std::string* buffer : { &repairedMessage, &redactedMessage, &repairedCategory, &redactedCategory, &line })
            if (buffer->capacity() > keptBytes)
                std::string().swap(*buffer);
    }

    std::string repairedMessage;
    std::string redactedMessage;
    std::string repairedCategory;
    std::string redactedCategory;
    std::string line;
    // The last stamp and its second: a thread logs many records a second, and the calendar
    // arithmetic is the same for all of them; only the milliseconds are written anew.
    std::string stamp;
    std::optional<std::chrono::sys_seconds> stampSecond;
};

// True while this thread's scratch is in use by a record, and once it has been destroyed: a
// record logged from within another (a mirror or a version provider that logs) or while the
// thread ends (from a static destructor at the end of the process) builds in buffers of its
// own. A plain flag, which stays readable after the thread's objects are gone.
thread_local bool threadScratchTaken = false;

struct ThreadScratch {
    ThreadScratch() = default;
    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;
    ~ThreadScratch() { threadScratchTaken = true; }
    RecordScratch scratch;
};

// This thread's scratch for the length of one record, or buffers of the record's own.
class ScratchLease {
public:
    ScratchLease()
    {
        if (threadScratchTaken) {
            m_own.emplace();
            m_scratch = &*m_own;
            return;
        }
        thread_local ThreadScratch threadScratch;
        threadScratchTaken = true;
        m_scratch = &threadScratch.scratch;
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    ~ScratchLease()
    {
        if (m_own)
            return;
        m_scratch->releaseLargeBuffers();
        threadScratchTaken = false;
    }
    RecordScratch& operator*() const { return *m_scratch; }

private:
    std::optional<RecordScratch> m_own;
    RecordScratch* m_scratch = nullptr;
};

// `text` as it came when it is well-formed UTF-8 (nearly always), else its repaired copy.
std::string_view wellFormedUtf8(std::string_view text, std::string& storage)
{
    if (text::isValidUtf8(text))
        return text;
    storage = text::repairedUtf8(text);
    return storage;
}

// formatIso8601Fractional(time), of which only the milliseconds change within a second.
std::string_view stampText(TimePoint time, RecordScratch& scratch)
{
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(time);
    const auto second = std::chrono::floor<std::chrono::seconds>(milliseconds);
    std::string& stamp = scratch.stamp;
    if (scratch.stampSecond != second) {
        // From the time itself: the whole second turned back into a time overflows within a
        // second of the earliest time there is.
        stamp = formatIso8601(time);
        stamp.insert(stamp.size() - 1, ".000"); // the fraction goes before the "Z"
        scratch.stampSecond = second;
    }
    const auto fraction = static_cast<int>((milliseconds - second).count());
    char* const digits = stamp.data() + stamp.size() - 4;
    digits[0] = static_cast<char>('0' + fraction / 100);
    digits[1] = static_cast<char>('0' + fraction / 10 % 10);
    digits[2] = static_cast<char>('0' + fraction % 10);
    return stamp;
}

// The canonical upper-case text Uuid::string gives, into `text` rather than a string of its own.
std::string_view uuidText(const Uuid& uuid, std::array<char, 36>& text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::size_t next = 0;
    for (std::size_t i = 0; i < uuid.bytes().size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[next++] = '-';
        text[next++] = digits[uuid.bytes()[i] >> 4];
        text[next++] = digits[uuid.bytes()[i] & 0x0F];
    }
    return std::string_view(text.data(), next);
}

} // namespace

ZirnAppLogger& ZirnAppLogger::shared(std::string_view appName, VersionProvider versionProvider)
{
    // Never destroyed: loggers are used from other threads and from static destructors up to
    // the very end of the process.
    static auto* mutex = new std::mutex;
    static auto* registry = new std::map<std::string, std::unique_ptr<ZirnAppLogger>, std::less<>>;
    const std::lock_guard lock(*mutex);
    if (const auto found = registry->find(appName); found != registry->end())
        return *found->second;
    auto logger = std::make_unique<ZirnAppLogger>(
        std::string(appName), std::nullopt, defaultMaxFileBytes, defaultMaxRotatedFiles, std::move(versionProvider));
    auto& stored = *logger;
    registry->emplace(std::string(appName), std::move(logger));
    return stored;
}

ZirnAppLogger::ZirnAppLogger(std::string appName, std::optional<std::filesystem::path> directory,
    std::uint64_t maxFileBytes, int maxRotatedFiles, VersionProvider versionProvider, const Clock& clock,
    std::shared_ptr<LogMirror> mirror)
    : m_appName(std::move(appName))
    , m_maxFileBytes(std::max(maxFileBytes, minimumFileBytes))
    , m_maxRotatedFiles(std::max(maxRotatedFiles, 1))
    , m_versionProvider(std::move(versionProvider))
    , m_clock(&clock)
    , m_mirror(std::move(mirror))
{
    const std::string fileSlug = slug(m_appName);
    m_logDirectory = directory ? *directory : xdg::dataHome() / "Davovav" / m_appName / "logs";
    m_currentLogFile = m_logDirectory / (fileSlug + ".log");
    if (!m_versionProvider)
        m_versionProvider = [] { return ZirnAppVersion::currentMain(); };
    if (!m_mirror)
        m_mirror = std::make_shared<SystemJournal>(fileSlug);
}

std::string ZirnAppLogger::slug(std::string_view appName)
{
    std::string result = text::lowercased(appName);
    std::replace(result.begin(), result.end(), ' ', '-');
    return result;
}

std::filesystem::path ZirnAppLogger::rotatedLogFileURL(int number) const
{
    auto path = m_currentLogFile;
    // Two appends, not `"." + text`, which GCC 12 misreads at -O3 (-Wrestrict, its bug 105651).
    path += ".";
    path += number::formatInteger(number);
    return path;
}

std::string ZirnAppLogger::redactSecrets(std::string_view text) { return redactLogSecrets(text); }

void ZirnAppLogger::log(ZirnLogLevel level, std::string_view category, std::string_view message) noexcept
{
    try {
        // Everything up to the mirror runs outside the lock: the provider, the redaction and
        // the system log may be slow, and other threads must not queue behind them.
        const ZirnAppVersion version = m_versionProvider();
        const ScratchLease lease;
        RecordScratch& scratch = *lease;
        const std::string_view redactedMessage
            = redactLogSecrets(wellFormedUtf8(message, scratch.repairedMessage), scratch.redactedMessage);
        const std::string_view redactedCategory
            = redactLogSecrets(wellFormedUtf8(category, scratch.repairedCategory), scratch.redactedCategory);
        const std::string_view stamp = stampText(m_clock->now(), scratch);
        std::array<char, 36> idStorage;
        const std::string_view id = uuidText(Uuid::random(), idStorage);
        m_mirror->send(level, redactedCategory, redactedMessage);

        scratch.line.clear();
        appendLogLine(scratch.line,
            { id, stamp, level, redactedCategory, redactedMessage, version.shortVersion, version.buildNumber });
        scratch.line += '\n';
        std::optional<std::string> failure;
        {
            const std::lock_guard lock(m_lock);
            failure = appendLine(scratch.line);
        }
        if (failure)
            reportWriteFailure(*failure);
    } catch (const std::exception& exception) {
        reportWriteFailure(exception.what());
    }
}

void ZirnAppLogger::debug(std::string_view message, std::string_view category) noexcept
{
    log(ZirnLogLevel::debug, category, message);
}

void ZirnAppLogger::info(std::string_view message, std::string_view category) noexcept
{
    log(ZirnLogLevel::info, category, message);
}

void ZirnAppLogger::warn(std::string_view message, std::string_view category) noexcept
{
    log(ZirnLogLevel::warn, category, message);
}

void ZirnAppLogger::error(std::string_view message, std::string_view category) noexcept
{
    log(ZirnLogLevel::error, category, message);
}

std::optional<std::string> ZirnAppLogger::appendLine(std::string_view line)
{
    // The folder is made private before the first record, and again only when it has gone since:
    // that walks every parent with a system call or two each, which cost several times the
    // record's own write when it was done for every record.
    if (!m_directoryReady) {
        if (const auto created = createPrivateDirectory(m_logDirectory))
            return created.message();
        m_directoryReady = true;
    }
    // Appended in place rather than written atomically, the one exception to atomic writes:
    // the file only ever grows by whole records, and creating it with O_CREAT instead of a
    // rename never replaces a file another instance of the application just started. 0600
    // from the first byte; O_NOFOLLOW so a link planted in the folder is not written through.
    // Opened anew for every record: another instance may have rotated the file meanwhile.
    const auto openCurrent = [&] {
        return UniqueFd(::open(
            m_currentLogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    };
    UniqueFd file = openCurrent();
    if (file.get() < 0 && errno == ENOENT) {
        if (const auto created = createPrivateDirectory(m_logDirectory))
            return created.message();
        file = openCurrent();
    }
    if (file.get() < 0)
        return errnoText(errno);
    // The size is read from the descriptor just opened rather than by the path beforehand, so
    // no record goes into a file that was already full.
    struct stat info { };
    if (::fstat(file.get(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= m_maxFileBytes) {
        file.reset();
        rotate();
        file = openCurrent();
        if (file.get() < 0)
            return errnoText(errno);
    }
    std::size_t written = 0;
    while (written < line.size()) {
        const auto count = ::write(file.get(), line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errnoText(errno);
        written += static_cast<std::size_t>(count);
    }
    return std::nullopt;
}

void ZirnAppLogger::rotate()
{
    // Every step ignores failure: the record is then written to whatever current file exists.
    std::error_code ignored;
    std::filesystem::remove(rotatedLogFileURL(m_maxRotatedFiles), ignored);
    for (int number = m_maxRotatedFiles - 1; number >= 1; --number) {
        const auto from = rotatedLogFileURL(number);
        if (std::filesystem::exists(std::filesystem::symlink_status(from, ignored)))
            std::filesystem::rename(from, rotatedLogFileURL(number + 1), ignored);
    }
    std::filesystem::rename(m_currentLogFile, rotatedLogFileURL(1), ignored);
}

void ZirnAppLogger::reportWriteFailure(std::string_view description) const noexcept
{
    try {
        std::string text = "[ZirnAppLogger:" + m_appName + "] write failed: ";
        text += description;
        text += '\n';
        // One write call, so that lines of concurrent failures do not interleave.
        (void)!::write(STDERR_FILENO, text.data(), text.size());
    } catch (const std::exception&) {
        // No memory left for the message: nothing more can be reported.
    }
}

std::vector<ZirnLogEntry> ZirnAppLogger::recentEntries(std::size_t limit, ZirnLogLevel minimumLevel) const
{
    if (limit == 0)
        return {};
    const std::uint64_t mostBytes = m_maxFileBytes + readSlackBytes;
    for (std::uint64_t window = std::min(firstTailWindowBytes, mostBytes);; window = std::min(window * 4, mostBytes)) {
        std::optional<Tail> tail;
        {
            const std::lock_guard lock(m_lock);
            tail = readTail(m_currentLogFile, window);
        }
        if (!tail)
            return {};
        auto entries = newestEntries(tail->bytes, limit, minimumLevel);
        if (entries.size() >= limit || tail->wholeFile || window >= mostBytes)
            return entries;
    }
}

std::string ZirnAppLogger::exportPlainText(std::size_t limit, ZirnLogLevel minimumLevel) const
{
    const auto entries = recentEntries(limit, minimumLevel);
    std::string text;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (!text.empty())
            text += '\n';
        text += '[';
        text += entry->timestamp;
        text += "] [";
        text += label(entry->level);
        text += "] [v";
        text += entry->version;
        text += '#';
        text += entry->build;
        text += "] [";
        text += entry->category;
        text += "] ";
        text += entry->message;
    }
    return text;
}

void ZirnAppLogger::clear()
{
    const std::lock_guard lock(m_lock);
    std::error_code ignored;
    std::filesystem::remove(m_currentLogFile, ignored);
    for (int number = 1; number <= m_maxRotatedFiles; ++number)
        std::filesystem::remove(rotatedLogFileURL(number), ignored);
}

void ZirnAppLogger::revealInFileManager() const noexcept
{
    try {
        (void)createPrivateDirectory(m_logDirectory);
        std::error_code ignored;
        std::optional<std::filesystem::path> file;
        if (std::filesystem::exists(m_currentLogFile, ignored))
            file = m_currentLogFile;
        showInFileManager(file, m_logDirectory);
    } catch (const std::exception&) {
        // Out of memory copying a path; revealing is best effort.
    }
}

} // namespace reruvaz
