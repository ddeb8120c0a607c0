#include "ZeveZaziCore/Models/MailPluginBadge.h"

#include <array>

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

namespace {
constexpr std::array kAllPluginTones {
    MailPluginTone::neutral,
    MailPluginTone::accent,
    MailPluginTone::success,
    MailPluginTone::warning,
    MailPluginTone::danger,
};
} // namespace

std::string_view toRaw(MailPluginTone tone)
{
    switch (tone) {
    case MailPluginTone::neutral:
        return "neutral";
    case MailPluginTone::accent:
        return "accent";
    case MailPluginTone::success:
        return "success";
    case MailPluginTone::warning:
        return "warning";
    case MailPluginTone::danger:
        return "danger";
    }
    return "accent";
}

std::optional<MailPluginTone> mailPluginToneFromRaw(std::string_view raw)
{
    for (const auto tone : kAllPluginTones) {
        if (toRaw(tone) == raw)
            return tone;
    }
    return std::nullopt;
}

std::span<const MailPluginTone> allMailPluginTones() { return kAllPluginTones; }

nlohmann::json MailPluginBadge::toJSON() const { return coding::fieldsJson(*this); }

MailPluginBadge MailPluginBadge::fromJSON(const nlohmann::json& json, const MailDecodingContext& context)
{
    coding::requireObject(json, "MailPluginBadge");
    MailPluginBadge badge;
    if (auto id = coding::optionalString(json, "id"))
        badge.id = std::move(*id);
    else
        badge.id = context.newId().string();
    badge.text = coding::requiredString(json, "text");
    badge.symbol = coding::stringOr(json, "symbol", std::move(badge.symbol));
    badge.tone = coding::enumOr(json, "tone", MailPluginTone::accent, mailPluginToneFromRaw);
    badge.tooltip = coding::stringOr(json, "tooltip", {});
    return badge;
}

} // namespace zevezazi
