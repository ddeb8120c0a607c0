#include "ZeveZaziCore/Models/MailRule.h"

#include <array>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

namespace {

constexpr std::array kMatchFields { MailRuleMatchField::sender, MailRuleMatchField::subject, MailRuleMatchField::domain,
    MailRuleMatchField::category };

constexpr std::array kActions { MailRuleAction::archive, MailRuleAction::star, MailRuleAction::markRead,
    MailRuleAction::trash };

template <class E, std::size_t N> std::optional<E> fromRawIn(const std::array<E, N>& cases, std::string_view raw)
{
    for (const E value : cases) {
        if (toRaw(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace

std::string_view toRaw(MailRuleMatchField field)
{
    switch (field) {
    case MailRuleMatchField::sender:
        return "sender";
    case MailRuleMatchField::subject:
        return "subject";
    case MailRuleMatchField::domain:
        return "domain";
    case MailRuleMatchField::category:
        return "category";
    }
    return "sender";
}

std::optional<MailRuleMatchField> mailRuleMatchFieldFromRaw(std::string_view raw)
{
    return fromRawIn(kMatchFields, raw);
}

std::span<const MailRuleMatchField> allMailRuleMatchFields() { return kMatchFields; }

std::string title(MailRuleMatchField field, reruvaz::ZirnLanguage language)
{
    switch (field) {
    case MailRuleMatchField::sender:
        return reruvaz::zirnText("Sender", "Gönderen", language);
    case MailRuleMatchField::subject:
        return reruvaz::zirnText("Subject", "Konu", language);
    case MailRuleMatchField::domain:
        return reruvaz::zirnText("Domain", "Alan Adı", language);
    case MailRuleMatchField::category:
        return reruvaz::zirnText("Category", "Kategori", language);
    }
    return {};
}

std::string_view toRaw(MailRuleAction action)
{
    switch (action) {
    case MailRuleAction::archive:
        return "archive";
    case MailRuleAction::star:
        return "star";
    case MailRuleAction::markRead:
        return "markRead";
    case MailRuleAction::trash:
        return "trash";
    }
    return "archive";
}

std::optional<MailRuleAction> mailRuleActionFromRaw(std::string_view raw) { return fromRawIn(kActions, raw); }

std::span<const MailRuleAction> allMailRuleActions() { return kActions; }

std::string title(MailRuleAction action, reruvaz::ZirnLanguage language)
{
    switch (action) {
    case MailRuleAction::archive:
        return reruvaz::zirnText("Archive", "Arşivle", language);
    case MailRuleAction::star:
        return reruvaz::zirnText("Star", "Yıldızla", language);
    case MailRuleAction::markRead:
        return reruvaz::zirnText("Mark as Read", "Okundu İşaretle", language);
    case MailRuleAction::trash:
        return reruvaz::zirnText("Move to Trash", "Çöpe Taşı", language);
    }
    return {};
}

nlohmann::json MailRule::toJSON() const
{
    return coding::Json {
        { "id", coding::uuidJson(id) },
        { "name", name },
        { "isEnabled", isEnabled },
        { "matchField", toRaw(matchField) },
        { "matchQuery", matchQuery },
        { "action", toRaw(action) },
    };
}

MailRule MailRule::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailRule");
    MailRule rule;
    rule.id = coding::requiredUuid(json, "id");
    rule.name = coding::requiredString(json, "name");
    rule.isEnabled = coding::requiredBool(json, "isEnabled");
    rule.matchField = coding::requiredEnum<MailRuleMatchField>(json, "matchField", mailRuleMatchFieldFromRaw);
    rule.matchQuery = coding::requiredString(json, "matchQuery");
    rule.action = coding::requiredEnum<MailRuleAction>(json, "action", mailRuleActionFromRaw);
    return rule;
}

} // namespace zevezazi
