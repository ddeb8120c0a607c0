#include "ReruVaz/Versions/ZirnReleaseLog.h"

#include <algorithm>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

using Json = nlohmann::json;

std::optional<std::string> textOf(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

std::optional<std::int64_t> int64Of(const Json& value)
{
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (!value.is_number_integer())
        return std::nullopt;
    return value.get<std::int64_t>();
}

std::optional<std::vector<std::string>> textList(const Json& json)
{
    if (!json.is_array())
        return std::nullopt;
    std::vector<std::string> list;
    list.reserve(json.size());
    for (const auto& element : json) {
        if (!element.is_string())
            return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

// An object whose every value `decode` accepts, as a map from its keys.
template <typename Decode>
auto mapOf(const Json& json, Decode decode)
    -> std::optional<std::map<std::string, typename decltype(decode(json))::value_type, std::less<>>>
{
    if (!json.is_object())
        return std::nullopt;
    std::map<std::string, typename decltype(decode(json))::value_type, std::less<>> map;
    for (const auto& [key, value] : json.items()) {
        auto decoded = decode(value);
        if (!decoded)
            return std::nullopt;
        map.insert_or_assign(key, std::move(*decoded));
    }
    return map;
}

// Each reader leaves `out` at its default when the key is absent or null and returns false
// when the key holds another type.
bool read(const Json& object, const char* name, std::string& out)
{
    return readOptionalMember(object, name, out, textOf);
}
bool read(const Json& object, const char* name, std::int64_t& out)
{
    return readOptionalMember(object, name, out, int64Of);
}
bool read(const Json& object, const char* name, std::vector<std::string>& out)
{
    return readOptionalMember(object, name, out, textList);
}
bool read(const Json& object, const char* name, std::map<std::string, std::string, std::less<>>& out)
{
    return readOptionalMember(object, name, out, [](const Json& json) { return mapOf(json, textOf); });
}
bool read(const Json& object, const char* name, std::map<std::string, std::vector<std::string>, std::less<>>& out)
{
    return readOptionalMember(object, name, out, [](const Json& json) { return mapOf(json, textList); });
}

// The first entry of `map` under the language's code, its fallback parent's, then "en" that
// `usable` accepts.
template <class Map> const typename Map::mapped_type* localized(const Map& map, ZirnLanguage language, auto usable)
{
    std::vector<std::string_view> codes { toRaw(language) };
    if (const auto parent = fallbackParent(language))
        codes.push_back(toRaw(*parent));
    codes.push_back("en");
    for (const auto code : codes) {
        if (const auto found = map.find(code); found != map.end() && usable(found->second))
            return &found->second;
    }
    return nullptr;
}

} // namespace

std::string ZirnReleaseLogRecord::id() const
{
    return timestamp + "-" + app + "-" + toVersion + "-" + number::formatInteger(toBuild);
}

std::string ZirnReleaseLogRecord::shortDate() const { return text::graphemePrefix(timestamp, 10); }

std::string ZirnReleaseLogRecord::localizedSummary(ZirnLanguage language) const
{
    const auto* text = localized(summaryI18n, language, [](const std::string& value) { return !value.empty(); });
    return text ? *text : summary;
}

std::vector<std::string> ZirnReleaseLogRecord::localizedDetails(ZirnLanguage language) const
{
    const auto* list
        = localized(detailsI18n, language, [](const std::vector<std::string>& value) { return !value.empty(); });
    return list ? *list : details;
}

std::optional<ZirnReleaseLogRecord> ZirnReleaseLogRecord::fromJSON(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    ZirnReleaseLogRecord record;
    const bool ok = read(json, "timestamp", record.timestamp) && read(json, "app", record.app)
        && read(json, "fromVersion", record.fromVersion) && read(json, "toVersion", record.toVersion)
        && read(json, "fromBuild", record.fromBuild) && read(json, "toBuild", record.toBuild)
        && read(json, "bumpKind", record.bumpKind) && read(json, "section", record.section)
        && read(json, "summary", record.summary) && read(json, "details", record.details)
        && read(json, "summary_i18n", record.summaryI18n) && read(json, "details_i18n", record.detailsI18n)
        && read(json, "gitCommit", record.gitCommit);
    if (!ok)
        return std::nullopt;
    return record;
}

nlohmann::json ZirnReleaseLogRecord::toJSON() const
{
    return Json {
        { "timestamp", timestamp },
        { "app", app },
        { "fromVersion", fromVersion },
        { "toVersion", toVersion },
        { "fromBuild", fromBuild },
        { "toBuild", toBuild },
        { "bumpKind", bumpKind },
        { "section", section },
        { "summary", summary },
        { "details", details },
        { "summary_i18n", summaryI18n },
        { "details_i18n", detailsI18n },
        { "gitCommit", gitCommit },
    };
}

namespace ZirnReleaseLogReader {

std::vector<ZirnReleaseLogRecord> load(const std::filesystem::path& file, std::optional<std::string_view> app)
{
    const auto contents = readFile(file, maxFileBytes);
    if (!contents || contents->empty() || !text::isValidUtf8(*contents))
        return {};
    const auto filter = app ? std::optional(text::lowercased(*app)) : std::nullopt;
    std::vector<ZirnReleaseLogRecord> records;
    std::string_view rest = *contents;
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        const auto line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        if (line.empty())
            continue;
        const auto json = Json::parse(line, nullptr, false);
        auto record = json.is_discarded() ? std::nullopt : ZirnReleaseLogRecord::fromJSON(json);
        if (!record)
            continue;
        if (filter && text::lowercased(record->app) != *filter)
            continue;
        records.push_back(std::move(*record));
    }
    std::reverse(records.begin(), records.end());
    return records;
}

std::vector<ZirnReleaseLogRecord> loadBundled(std::optional<std::string_view> app, const ZirnBundle& bundle)
{
    const auto file = bundle.resourcePath("release-log", "jsonl");
    return file ? load(*file, app) : std::vector<ZirnReleaseLogRecord> {};
}

} // namespace ZirnReleaseLogReader

} // namespace reruvaz
