#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace reruvaz {

// Severity of a log record, ordered by declaration (debug lowest); the built-in `<` of the
// enumeration compares that order. The raw value is also the JSON form.
enum class ZirnLogLevel {
    debug,
    info,
    warn,
    error,
};

inline constexpr std::array<ZirnLogLevel, 4> allLogLevels { ZirnLogLevel::debug, ZirnLogLevel::info, ZirnLogLevel::warn,
    ZirnLogLevel::error };

std::string_view toRaw(ZirnLogLevel level);
// Exact and case-sensitive: "debug", "info", "warn", "error".
std::optional<ZirnLogLevel> logLevelFromRaw(std::string_view raw);
// The raw value in upper case: "DEBUG", "INFO", "WARN", "ERROR".
std::string_view label(ZirnLogLevel level);

// One line of the log file.
struct ZirnLogEntry {
    std::string id; // upper-case hyphenated UUID
    std::string timestamp; // "2026-01-31T09:15:02.123Z"
    ZirnLogLevel level = ZirnLogLevel::info;
    std::string category;
    std::string message; // already redacted
    std::string version;
    std::string build;

    // {"build", "category", "id", "level", "message", "timestamp", "version"}, all texts.
    nlohmann::json toJSON() const;
    // Every one of the seven keys is required and must be a text; the level must be one of the
    // four raw values. Other keys are ignored. None otherwise.
    static std::optional<ZirnLogEntry> fromJSON(const nlohmann::json& json);

    // The file form: compact, keys sorted, "/" written as "\/"; no line feed.
    std::string encodedLine() const;
    // Reads one file line; anything that is not a JSON object of the required shape gives none.
    static std::optional<ZirnLogEntry> decodeLine(std::string_view line);

    friend bool operator==(const ZirnLogEntry&, const ZirnLogEntry&) = default;
};

} // namespace reruvaz
