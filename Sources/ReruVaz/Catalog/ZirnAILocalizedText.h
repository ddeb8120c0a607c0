#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Json/JsonFieldError.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// A catalog text in Turkish and English: {"tr": "...", "en": "..."}.
struct ZirnAILocalizedText {
    std::string tr;
    std::string en;

    // Turkish for Turkish, English for every other language; the other member when the chosen one
    // is empty (a text of blanks is not empty).
    const std::string& resolved(ZirnLanguage language) const;

    static Result<ZirnAILocalizedText, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;

    friend bool operator==(const ZirnAILocalizedText&, const ZirnAILocalizedText&) = default;
};

// A catalog list of texts in Turkish and English; chosen like ZirnAILocalizedText, where empty
// means no items.
struct ZirnAILocalizedList {
    std::vector<std::string> tr;
    std::vector<std::string> en;

    const std::vector<std::string>& resolved(ZirnLanguage language) const;

    static Result<ZirnAILocalizedList, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;

    friend bool operator==(const ZirnAILocalizedList&, const ZirnAILocalizedList&) = default;
};

} // namespace reruvaz
