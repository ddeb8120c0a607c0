#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "ReruVaz/Localization/LoadedLanguageCatalog.h"

namespace reruvaz {

// A language pack file ("de.json", "pt-BR.json.lzfse"). Only the two maps are used; the other
// fields describe the pack for the people who make them.
struct ZirnLocalizationPack {
    std::string code;
    std::string nativeName;
    std::string englishName;
    bool isRTL = false;
    LoadedLanguageCatalog::TextMap strings; // keyed by stable key or English text
    LoadedLanguageCatalog::TextMap templates; // keyed by English template ("Delete {0} messages")

    // Every key is optional (null counts as absent); a key of the wrong type makes the whole
    // record undecodable, as does anything but an object.
    static std::optional<ZirnLocalizationPack> fromJSON(const nlohmann::json& json);
    // Writes all six keys.
    nlohmann::json toJSON() const;

    friend bool operator==(const ZirnLocalizationPack&, const ZirnLocalizationPack&) = default;
};

// The other pack form: one object whose values are all texts. None for anything else.
std::optional<LoadedLanguageCatalog::TextMap> decodeFlatTextMap(const nlohmann::json& json);

} // namespace reruvaz
