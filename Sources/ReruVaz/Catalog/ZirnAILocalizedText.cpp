#include "ReruVaz/Catalog/ZirnAILocalizedText.h"

#include "ReruVaz/Json/JsonFields.h"

namespace reruvaz {

namespace {

template <class T> const T& chosen(const T& tr, const T& en, ZirnLanguage language)
{
    if (language == ZirnLanguage::tr)
        return tr.empty() ? en : tr;
    return en.empty() ? tr : en;
}

} // namespace

const std::string& ZirnAILocalizedText::resolved(ZirnLanguage language) const { return chosen(tr, en, language); }

Result<ZirnAILocalizedText, JsonFieldError> ZirnAILocalizedText::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAILocalizedText result { .tr = fields.text("tr"), .en = fields.text("en") };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

nlohmann::json ZirnAILocalizedText::toJson() const { return { { "tr", tr }, { "en", en } }; }

const std::vector<std::string>& ZirnAILocalizedList::resolved(ZirnLanguage language) const
{
    return chosen(tr, en, language);
}

Result<ZirnAILocalizedList, JsonFieldError> ZirnAILocalizedList::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAILocalizedList result { .tr = fields.textList("tr"), .en = fields.textList("en") };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

nlohmann::json ZirnAILocalizedList::toJson() const { return { { "tr", tr }, { "en", en } }; }

} // namespace reruvaz
