#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Logging/ZirnLogEntry.h"

namespace reruvaz {

// Where a logger mirrors its records besides its own file. Tests substitute a recorder.
class LogMirror {
public:
    virtual ~LogMirror() = default;
    // Receives the redacted message only. Must not throw and must not block for long: it runs
    // on the logging thread for every record.
    virtual void send(ZirnLogLevel level, std::string_view category, std::string_view message) noexcept = 0;
};

// The system log: the systemd journal, or syslog(3) where no journal runs (containers,
// non-systemd systems).
class SystemJournal final : public LogMirror {
public:
    static constexpr std::string_view defaultJournalSocket = "/run/systemd/journal/socket";

    // `identifier` is the application's slug. Touches nothing until the first record.
    explicit SystemJournal(
        std::string identifier, std::filesystem::path journalSocket = std::filesystem::path(defaultJournalSocket));

    void send(ZirnLogLevel level, std::string_view category, std::string_view message) noexcept override;

    // Whether records go to the journal (its socket exists) rather than to syslog; decided on
    // first use and kept for the life of the object.
    bool usesJournal() const;

    // Syslog priority of a level: debug 7, info 6, warn and error both 3.
    static int priority(ZirnLogLevel level);
    // The journal fields of one record, each "NAME=value": MESSAGE ("[category] message"),
    // PRIORITY, SYSLOG_IDENTIFIER, ZIRN_SUBSYSTEM ("com.davovav.<identifier>") and
    // ZIRN_CATEGORY ("runtime").
    static std::vector<std::string> journalFields(
        std::string_view identifier, ZirnLogLevel level, std::string_view category, std::string_view message);

private:
    std::string m_identifier;
    std::filesystem::path m_journalSocket;
    mutable std::once_flag m_probeOnce;
    mutable bool m_usesJournal = false;
};

} // namespace reruvaz
