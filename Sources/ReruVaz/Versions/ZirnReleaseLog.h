#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// One released change of an application, one line of the bundle's "release-log.jsonl".
struct ZirnReleaseLogRecord {
    std::string timestamp; // "2025-01-02T10:00:00Z"
    std::string app;
    std::string fromVersion = "0.0.0";
    std::string toVersion = "1.0.0";
    std::int64_t fromBuild = 0;
    std::int64_t toBuild = 100;
    std::string bumpKind = "patch";
    std::string section = "Changed";
    std::string summary;
    std::vector<std::string> details;
    std::map<std::string, std::string, std::less<>> summaryI18n; // "summary_i18n", by language code
    std::map<std::string, std::vector<std::string>, std::less<>> detailsI18n; // "details_i18n"
    std::string gitCommit;

    // "<timestamp>-<app>-<toVersion>-<toBuild>"
    std::string id() const;
    // The date part of the timestamp: its first 10 characters.
    std::string shortDate() const;

    // The text for the language, else its fallback parent's, else English, else `summary`.
    std::string localizedSummary(ZirnLanguage language) const;
    std::vector<std::string> localizedDetails(ZirnLanguage language) const;

    // Every key is optional (null counts as absent) and takes the default above; a key of the
    // wrong type makes the record undecodable.
    static std::optional<ZirnReleaseLogRecord> fromJSON(const nlohmann::json& json);
    // Writes all thirteen keys.
    nlohmann::json toJSON() const;

    friend bool operator==(const ZirnReleaseLogRecord&, const ZirnReleaseLogRecord&) = default;
};

namespace ZirnReleaseLogReader {

// A release log is a few hundred KiB; a larger file is not read.
inline constexpr std::size_t maxFileBytes = 16u * 1024u * 1024u;

// The records of the file, the last line first, keeping only those of `app` (compared
// without regard to case) when one is given. Unreadable files give no records; undecodable
// lines are skipped.
std::vector<ZirnReleaseLogRecord> load(const std::filesystem::path& file, std::optional<std::string_view> app);
// The same for the bundle's "release-log.jsonl" resource; none when the bundle has none.
std::vector<ZirnReleaseLogRecord> loadBundled(
    std::optional<std::string_view> app, const ZirnBundle& bundle = ZirnBundle::main());

} // namespace ZirnReleaseLogReader

} // namespace reruvaz
