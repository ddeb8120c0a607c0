#include "ZeveZaziCore/Plugins/MailPluginCard.h"

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

nlohmann::json MailPluginCardField::toJSON() const { return { { "key", key }, { "value", value } }; }

MailPluginCardField MailPluginCardField::fromJSON(const nlohmann::json& json)
{
    coding::requireObject(json, "MailPluginCardField");
    return { coding::requiredString(json, "key"), coding::requiredString(json, "value") };
}

nlohmann::json MailPluginActionButton::toJSON() const
{
    return { { "id", id }, { "label", label }, { "symbol", symbol }, { "actionKey", actionKey } };
}

MailPluginActionButton MailPluginActionButton::fromJSON(const nlohmann::json& json, const MailDecodingContext& context)
{
    coding::requireObject(json, "MailPluginActionButton");
    MailPluginActionButton button;
    if (auto id = coding::optionalString(json, "id"))
        button.id = std::move(*id);
    else
        button.id = context.newId().string();
    button.label = coding::requiredString(json, "label");
    button.symbol = coding::stringOr(json, "symbol", std::move(button.symbol));
    button.actionKey = coding::requiredString(json, "actionKey");
    return button;
}

nlohmann::json MailPluginCard::toJSON() const
{
    return {
        { "id", id },
        { "pluginID", pluginID },
        { "pluginName", pluginName },
        { "title", title },
        { "subtitle", subtitle },
        { "body", body },
        { "symbol", symbol },
        { "tone", toRaw(tone) },
        { "metadata", coding::arrayJson(metadata, [](const auto& field) { return field.toJSON(); }) },
        { "actions", coding::arrayJson(actions, [](const auto& action) { return action.toJSON(); }) },
    };
}

MailPluginCard MailPluginCard::fromJSON(const nlohmann::json& json, const MailDecodingContext& context)
{
    coding::requireObject(json, "MailPluginCard");
    MailPluginCard card;
    card.id = coding::requiredString(json, "id");
    card.pluginID = coding::requiredString(json, "pluginID");
    card.pluginName = coding::requiredString(json, "pluginName");
    card.title = coding::requiredString(json, "title");
    card.subtitle = coding::requiredString(json, "subtitle");
    card.body = coding::requiredString(json, "body");
    card.symbol = coding::requiredString(json, "symbol");
    card.tone = coding::requiredEnum<MailPluginTone>(json, "tone", mailPluginToneFromRaw);
    card.metadata = coding::requiredArray<MailPluginCardField>(
        json, "metadata", [](const nlohmann::json& element) { return MailPluginCardField::fromJSON(element); });
    card.actions = coding::requiredArray<MailPluginActionButton>(json, "actions",
        [&](const nlohmann::json& element) { return MailPluginActionButton::fromJSON(element, context); });
    return card;
}

} // namespace zevezazi
