#include "ZeveZaziCore/Plugins/MailPluginConfigField.h"

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

std::string MailPluginConfigField::label(reruvaz::ZirnLanguage language) const
{
    return reruvaz::zirnText(labelEN, labelTR.empty() ? labelEN : labelTR, language);
}

nlohmann::json MailPluginConfigField::toJSON() const
{
    return {
        { "id", id },
        { "labelEN", labelEN },
        { "labelTR", labelTR },
        { "placeholder", placeholder },
        { "kind", toRaw(kind) },
        { "defaultValue", defaultValue },
        { "choices", choices },
    };
}

MailPluginConfigField MailPluginConfigField::fromJSON(const nlohmann::json& json)
{
    coding::requireObject(json, "MailPluginConfigField");
    MailPluginConfigField field;
    field.id = coding::requiredString(json, "id");
    field.labelEN = coding::requiredString(json, "labelEN");
    field.labelTR = coding::stringOr(json, "labelTR", field.labelEN);
    field.placeholder = coding::stringOr(json, "placeholder", {});
    field.kind = coding::enumOr(json, "kind", MailPluginFieldKind::text, mailPluginFieldKindFromRaw);
    field.defaultValue = coding::stringOr(json, "defaultValue", {});
    field.choices = coding::stringsOr(json, "choices", {});
    return field;
}

} // namespace zevezazi
