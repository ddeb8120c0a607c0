#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "ReruVaz/Concurrency/Clock.h"

namespace reruvaz {

// The user-defaults store shared by the maker's applications: one JSON object in
// $XDG_CONFIG_HOME/Davovav/defaults.json, keyed by reverse-DNS names ("com.davovav.*").
// Reads notice changes made by another process or instance (the file is re-read when it
// changed on disk); every write replaces the file atomically. Safe to use from any thread.
class ZirnDefaults {
public:
    explicit ZirnDefaults(std::filesystem::path file);
    // `clock` stamps the name a corrupt file is moved aside to; it must outlive the store.
    ZirnDefaults(std::filesystem::path file, const Clock& clock);
    ~ZirnDefaults();
    ZirnDefaults(const ZirnDefaults&) = delete;
    ZirnDefaults& operator=(const ZirnDefaults&) = delete;

    // The process's standard store for the current $XDG_CONFIG_HOME (one instance per
    // resolved path, kept for the life of the process).
    static ZirnDefaults& standard();
    static std::filesystem::path standardFilePath();

    const std::filesystem::path& filePath() const;

    // Each getter gives none when the key is absent or holds a value of another type.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const; // integers count as numbers
    bool contains(std::string_view key) const;
    // Any JSON value (lists and dictionaries too); none when the key is absent.
    std::optional<nlohmann::json> value(std::string_view key) const;

    // Writes never throw; a failed write leaves the file as it was and returns the error.
    // Values JSON cannot hold (NaN, infinity, invalid UTF-8) fail with std::errc::invalid_argument.
    // A file that is not a JSON object reads as an empty store and is renamed to
    // "<file name>.corrupt-<UTC time stamp>" before the first write replaces it.
    [[nodiscard]] std::error_code setString(std::string_view key, std::string_view value);
    [[nodiscard]] std::error_code setBoolean(std::string_view key, bool value);
    [[nodiscard]] std::error_code setInteger(std::string_view key, std::int64_t value);
    [[nodiscard]] std::error_code setNumber(std::string_view key, double value);
    [[nodiscard]] std::error_code setValue(std::string_view key, const nlohmann::json& value);
    [[nodiscard]] std::error_code remove(std::string_view key);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace reruvaz
