#include "ReruVaz/Logging/ZirnLogEntry.h"

#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Logging/LogLineWriter.h"

namespace reruvaz {

std::string_view toRaw(ZirnLogLevel level)
{
    switch (level) {
    case ZirnLogLevel::debug:
        return "debug";
    case ZirnLogLevel::info:
        return "info";
    case ZirnLogLevel::warn:
        return "warn";
    case ZirnLogLevel::error:
        return "error";
    }
    return "info";
}

std::optional<ZirnLogLevel> logLevelFromRaw(std::string_view raw)
{
    for (const auto level : allLogLevels) {
        if (toRaw(level) == raw)
            return level;
    }
    return std::nullopt;
}

std::string_view label(ZirnLogLevel level)
{
    switch (level) {
    case ZirnLogLevel::debug:
        return "DEBUG";
    case ZirnLogLevel::info:
        return "INFO";
    case ZirnLogLevel::warn:
        return "WARN";
    case ZirnLogLevel::error:
        return "ERROR";
    }
    return "INFO";
}

nlohmann::json ZirnLogEntry::toJSON() const
{
    return nlohmann::json {
        { "id", id },
        { "timestamp", timestamp },
        { "level", std::string(toRaw(level)) },
        { "category", category },
        { "message", message },
        { "version", version },
        { "build", build },
    };
}

std::optional<ZirnLogEntry> ZirnLogEntry::fromJSON(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto text = [&](const char* key) -> const std::string* {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            return nullptr;
        return found->get_ptr<const std::string*>();
    };
    const auto* id = text("id");
    const auto* timestamp = text("timestamp");
    const auto* levelText = text("level");
    const auto* category = text("category");
    const auto* message = text("message");
    const auto* version = text("version");
    const auto* build = text("build");
    if (!id || !timestamp || !levelText || !category || !message || !version || !build)
        return std::nullopt;
    const auto level = logLevelFromRaw(*levelText);
    if (!level)
        return std::nullopt;
    return ZirnLogEntry { *id, *timestamp, *level, *category, *message, *version, *build };
}

std::string ZirnLogEntry::encodedLine() const
{
    std::string line;
    appendLogLine(line, { id, timestamp, level, category, message, version, build });
    return line;
}

std::optional<ZirnLogEntry> ZirnLogEntry::decodeLine(std::string_view line)
{
    // No exceptions: a broken line is an expected outcome here, not an error.
    const auto json = readJsonOrDiscarded(line);
    if (json.is_discarded())
        return std::nullopt;
    return fromJSON(json);
}

} // namespace reruvaz
