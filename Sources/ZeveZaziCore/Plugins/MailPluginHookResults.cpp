#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

namespace {

nlohmann::json badgesJSON(const std::vector<MailPluginBadge>& badges)
{
    return coding::arrayJson(badges, [](const MailPluginBadge& badge) { return badge.toJSON(); });
}

std::vector<MailPluginBadge> requiredBadges(const nlohmann::json& json, const MailDecodingContext& context)
{
    return coding::requiredArray<MailPluginBadge>(
        json, "badges", [&](const nlohmann::json& element) { return MailPluginBadge::fromJSON(element, context); });
}

} // namespace

nlohmann::json MailPluginBeforeSendResult::toJSON() const
{
    nlohmann::json json = nlohmann::json::object();
    coding::putOptional(json, "appendHTML", appendHTML);
    coding::putOptional(json, "replaceHTML", replaceHTML);
    json["extraHeaders"] = extraHeaders;
    json["badges"] = badgesJSON(badges);
    coding::putOptional(json, "blockSendReason", blockSendReason);
    coding::putOptional(json, "trackingToken", trackingToken);
    coding::putOptional(json, "trackingPixelURL", trackingPixelURL);
    return json;
}

MailPluginBeforeSendResult MailPluginBeforeSendResult::fromJSON(
    const nlohmann::json& json, const MailDecodingContext& context)
{
    coding::requireObject(json, "MailPluginBeforeSendResult");
    MailPluginBeforeSendResult result;
    result.appendHTML = coding::optionalString(json, "appendHTML");
    result.replaceHTML = coding::optionalString(json, "replaceHTML");
    result.extraHeaders = coding::requiredStringMap(json, "extraHeaders");
    result.badges = requiredBadges(json, context);
    result.blockSendReason = coding::optionalString(json, "blockSendReason");
    result.trackingToken = coding::optionalString(json, "trackingToken");
    result.trackingPixelURL = coding::optionalString(json, "trackingPixelURL");
    return result;
}

nlohmann::json MailPluginReceiveResult::toJSON() const
{
    return {
        { "badges", badgesJSON(badges) },
        { "addLabels", addLabels },
        { "markStarred", markStarred },
        { "markRead", markRead },
        { "autoArchive", autoArchive },
    };
}

MailPluginReceiveResult MailPluginReceiveResult::fromJSON(
    const nlohmann::json& json, const MailDecodingContext& context)
{
    coding::requireObject(json, "MailPluginReceiveResult");
    MailPluginReceiveResult result;
    result.badges = requiredBadges(json, context);
    if (!coding::member(json, "addLabels"))
        throw MailDecodingError("addLabels", "missing");
    result.addLabels = coding::stringsOr(json, "addLabels", {});
    result.markStarred = coding::requiredBool(json, "markStarred");
    result.markRead = coding::requiredBool(json, "markRead");
    result.autoArchive = coding::requiredBool(json, "autoArchive");
    return result;
}

nlohmann::json MailPluginActionResult::toJSON() const
{
    return { { "success", success }, { "message", message }, { "refreshCards", refreshCards } };
}

MailPluginActionResult MailPluginActionResult::fromJSON(const nlohmann::json& json)
{
    coding::requireObject(json, "MailPluginActionResult");
    return {
        coding::requiredBool(json, "success"),
        coding::requiredString(json, "message"),
        coding::requiredBool(json, "refreshCards"),
    };
}

} // namespace zevezazi
