#include "ZeveZaziCore/Models/MailLabel.h"

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"
#include "ZeveZaziCore/Models/UntouchedStarters.h"

namespace zevezazi {

namespace {

// The texts are constants of this file, so a failed parse is a typo caught by the tests.
reruvaz::Uuid fixedUuid(std::string_view text) { return reruvaz::Uuid::parse(text).value(); }

} // namespace

MailLabel::MailLabel(reruvaz::Uuid id, std::string_view name, std::string hexColor, std::string symbolName)
    : id(id)
    , name(reruvaz::text::trimWhitespaceAndNewlines(name))
    , hexColor(std::move(hexColor))
    , symbolName(std::move(symbolName))
{
}

const reruvaz::Uuid& MailLabel::urgentStarterID()
{
    static const reruvaz::Uuid id = fixedUuid("B20C7011-0000-4000-8000-000000000001");
    return id;
}

const reruvaz::Uuid& MailLabel::clientStarterID()
{
    static const reruvaz::Uuid id = fixedUuid("B20C7011-0000-4000-8000-000000000002");
    return id;
}

const reruvaz::Uuid& MailLabel::financeStarterID()
{
    static const reruvaz::Uuid id = fixedUuid("B20C7011-0000-4000-8000-000000000003");
    return id;
}

const reruvaz::Uuid& MailLabel::projectStarterID()
{
    static const reruvaz::Uuid id = fixedUuid("B20C7011-0000-4000-8000-000000000004");
    return id;
}

std::vector<MailLabel> MailLabel::starterDefaults(reruvaz::ZirnLanguage language)
{
    using reruvaz::zirnText;
    return {
        MailLabel(urgentStarterID(), zirnText("Urgent", "Acil", language), "#FF6B6B", "flame.fill"),
        MailLabel(clientStarterID(), zirnText("Client", "Müşteri", language), "#9775FA", "briefcase.fill"),
        MailLabel(financeStarterID(), zirnText("Finance", "Finans", language), "#38D9A9", "banknote.fill"),
        MailLabel(projectStarterID(), zirnText("Project", "Proje", language), "#5CC4FF", "cube.fill"),
    };
}

bool MailLabel::renameUntouchedStarters(
    std::vector<MailLabel>& labels, reruvaz::ZirnLanguage from, reruvaz::ZirnLanguage to)
{
    return refreshUntouchedStarters(
        labels, from, to, starterDefaults, [](const MailLabel& a, const MailLabel& b) { return a.name == b.name; },
        [](MailLabel& label, const MailLabel& starter) { label.name = starter.name; });
}

nlohmann::json MailLabel::toJSON() const
{
    return coding::Json {
        { "id", coding::uuidJson(id) },
        { "name", name },
        { "hexColor", hexColor },
        { "symbolName", symbolName },
    };
}

MailLabel MailLabel::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailLabel");
    MailLabel label;
    label.id = coding::requiredUuid(json, "id");
    label.name = coding::requiredString(json, "name");
    label.hexColor = coding::requiredString(json, "hexColor");
    label.symbolName = coding::requiredString(json, "symbolName");
    return label;
}

} // namespace zevezazi

std::size_t std::hash<zevezazi::MailLabel>::operator()(const zevezazi::MailLabel& label) const noexcept
{
    using zevezazi::coding::hashCombine;
    std::size_t seed = std::hash<reruvaz::Uuid> {}(label.id);
    seed = hashCombine(seed, std::hash<std::string> {}(label.name));
    seed = hashCombine(seed, std::hash<std::string> {}(label.hexColor));
    return hashCombine(seed, std::hash<std::string> {}(label.symbolName));
}
