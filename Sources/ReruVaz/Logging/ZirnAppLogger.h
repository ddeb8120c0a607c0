#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Logging/SystemJournal.h"
#include "ReruVaz/Logging/ZirnLogEntry.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"

namespace reruvaz {

// The application's log: every record is redacted, mirrored to the system log and appended
// as one JSON line to `<slug>.log`, which is rotated to `.1` … `.N` when it reaches
// maxFileBytes. Safe to use from any thread; records from one process reach the file in the
// order their writers take the lock. Other processes are not coordinated with.
class ZirnAppLogger {
public:
    // Called once per record, outside the logger's lock; must be safe to call from any thread.
    using VersionProvider = std::function<ZirnAppVersion()>;

    static constexpr std::uint64_t minimumFileBytes = 4096;
    static constexpr std::uint64_t defaultMaxFileBytes = 2'097'152;
    static constexpr int defaultMaxRotatedFiles = 5;

    // The process-wide logger of `appName`, created on first use with the default folder,
    // 2 MiB files and 5 rotated files. A later call for the same name returns the same logger
    // and ignores its provider. An empty provider stamps ZirnAppVersion::currentMain().
    // Loggers live until the process ends.
    static ZirnAppLogger& shared(std::string_view appName, VersionProvider versionProvider = {});

    // Touches no file. Without `directory` the folder is $XDG_DATA_HOME/Davovav/<appName>/logs.
    // maxFileBytes below 4096 counts as 4096, maxRotatedFiles below 1 as 1. An empty provider
    // stamps ZirnAppVersion::currentMain(). Without a mirror, records go to the system journal.
    // `clock` must outlive the logger.
    ZirnAppLogger(std::string appName, std::optional<std::filesystem::path> directory, std::uint64_t maxFileBytes,
        int maxRotatedFiles, VersionProvider versionProvider, const Clock& clock = Clock::system(),
        std::shared_ptr<LogMirror> mirror = nullptr);

    ZirnAppLogger(const ZirnAppLogger&) = delete;
    ZirnAppLogger& operator=(const ZirnAppLogger&) = delete;

    // Never fails towards the caller: a file failure is reported on standard error as
    // "[ZirnAppLogger:<appName>] write failed: <reason>" after the system log got the record.
    void log(ZirnLogLevel level, std::string_view category, std::string_view message) noexcept;
    void debug(std::string_view message, std::string_view category) noexcept;
    void info(std::string_view message, std::string_view category) noexcept;
    void warn(std::string_view message, std::string_view category) noexcept;
    void error(std::string_view message, std::string_view category) noexcept;

    // The redaction every record goes through (see LogRedaction.h).
    static std::string redactSecrets(std::string_view text);

    // Up to `limit` readable records of the current file at or above `minimumLevel`, newest
    // first. Rotated files are not read; broken lines are skipped; any read failure gives none.
    std::vector<ZirnLogEntry> recentEntries(std::size_t limit, ZirnLogLevel minimumLevel) const;
    // The same records oldest first, one "[timestamp] [LEVEL] [vVERSION#BUILD] [category] message"
    // line each, joined by line feeds.
    std::string exportPlainText(std::size_t limit, ZirnLogLevel minimumLevel) const;
    // Deletes the current file and every rotated file; failures are ignored.
    void clear();
    // Shows the current file (or the folder when there is none yet) in the file manager.
    void revealInFileManager() const noexcept;

    const std::string& appName() const { return m_appName; }
    // Paths, despite the names: kept for the callers that know the logger by them.
    const std::filesystem::path& logDirectoryURL() const { return m_logDirectory; }
    const std::filesystem::path& currentLogFileURL() const { return m_currentLogFile; }
    std::uint64_t maxFileBytes() const { return m_maxFileBytes; }
    int maxRotatedFiles() const { return m_maxRotatedFiles; }
    // `<current file>.<number>`; 1 is the newest rotated file.
    std::filesystem::path rotatedLogFileURL(int number) const;

    // The file-name form of an application name: lower case, blanks replaced by "-".
    static std::string slug(std::string_view appName);

private:
    // Empty on success, else the reason for the standard-error line.
    std::optional<std::string> appendLine(std::string_view line);
    // Moves the current file to ".1", ".1" to ".2" and so on, dropping the oldest.
    void rotate();
    void reportWriteFailure(std::string_view description) const noexcept;

    std::string m_appName;
    std::filesystem::path m_logDirectory;
    std::filesystem::path m_currentLogFile;
    std::uint64_t m_maxFileBytes = defaultMaxFileBytes;
    int m_maxRotatedFiles = defaultMaxRotatedFiles;
    VersionProvider m_versionProvider;
    const Clock* m_clock = nullptr;
    std::shared_ptr<LogMirror> m_mirror;
    mutable std::mutex m_lock;
    // Guarded by m_lock.
    bool m_directoryReady = false;
};

} // namespace reruvaz
