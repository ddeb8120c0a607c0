#include "ReruVaz/Localization/ZirnLocalizationPack.h"

#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonReader.h"

namespace reruvaz {

namespace {

// A member that must be text when present.
std::optional<std::string> textOf(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

bool readText(const nlohmann::json& object, const char* name, std::string& out)
{
    return readOptionalMember(object, name, out, textOf);
}

bool readTextMap(const nlohmann::json& object, const char* name, LoadedLanguageCatalog::TextMap& out)
{
    return readOptionalMember(object, name, out, decodeFlatTextMap);
}

} // namespace

std::optional<LoadedLanguageCatalog::TextMap> decodeFlatTextMap(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    LoadedLanguageCatalog::TextMap map;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string())
            return std::nullopt;
        map.insert_or_assign(key, value.get<std::string>());
    }
    return map;
}

std::optional<ZirnLocalizationPack> ZirnLocalizationPack::fromJSON(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    ZirnLocalizationPack pack;
    if (!readText(json, "code", pack.code) || !readText(json, "nativeName", pack.nativeName)
        || !readText(json, "englishName", pack.englishName))
        return std::nullopt;
    if (const auto found = json.find("isRTL"); found != json.end() && !found->is_null()) {
        if (!found->is_boolean())
            return std::nullopt;
        pack.isRTL = found->get<bool>();
    }
    if (!readTextMap(json, "strings", pack.strings) || !readTextMap(json, "templates", pack.templates))
        return std::nullopt;
    return pack;
}

nlohmann::json ZirnLocalizationPack::toJSON() const
{
    return nlohmann::json {
        { "code", code },
        { "nativeName", nativeName },
        { "englishName", englishName },
        { "isRTL", isRTL },
        { "strings", strings },
        { "templates", templates },
    };
}

} // namespace reruvaz
