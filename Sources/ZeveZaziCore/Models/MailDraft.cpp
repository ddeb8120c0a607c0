#include "ZeveZaziCore/Models/MailDraft.h"

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

nlohmann::json MailDraft::toJSON() const
{
    using namespace coding;
    Json json = Json::object();
    json["id"] = uuidJson(id);
    putOptional(json, "accountID", accountID, uuidJson);
    json["to"] = to;
    json["cc"] = cc;
    json["bcc"] = bcc;
    json["subject"] = subject;
    json["bodyText"] = bodyText;
    putOptional(json, "inReplyToMessageID", inReplyToMessageID);
    putOptional(json, "referencesHeader", referencesHeader);
    json["attachmentPaths"] = attachmentPaths;
    putOptional(json, "scheduledSendDate", scheduledSendDate, dateJson);
    json["updatedAt"] = dateJson(updatedAt);
    putOptional(json, "followUpDays", followUpDays, [](std::int64_t days) { return Json(days); });
    json["trackOpens"] = trackOpens;
    json["extraHeaders"] = extraHeaders;
    putOptional(json, "extraHTMLFooter", extraHTMLFooter);
    putOptional(json, "overrideHTMLBody", overrideHTMLBody);
    json["bypassPluginWarnings"] = bypassPluginWarnings;
    return json;
}

MailDraft MailDraft::fromJSON(const nlohmann::json& json, const MailDecodingContext& context)
{
    using namespace coding;
    requireObject(json, "draft");
    MailDraft draft;
    draft.id = uuidOr(json, "id", context.newId);
    draft.accountID = optionalUuid(json, "accountID");
    draft.to = stringOr(json, "to", {});
    draft.cc = stringOr(json, "cc", {});
    draft.bcc = stringOr(json, "bcc", {});
    draft.subject = stringOr(json, "subject", {});
    draft.bodyText = stringOr(json, "bodyText", {});
    draft.inReplyToMessageID = optionalString(json, "inReplyToMessageID");
    draft.referencesHeader = optionalString(json, "referencesHeader");
    draft.attachmentPaths = stringsOr(json, "attachmentPaths", {});
    draft.scheduledSendDate = optionalDate(json, "scheduledSendDate");
    draft.updatedAt = member(json, "updatedAt") ? requiredDate(json, "updatedAt") : context.now();
    draft.followUpDays = optionalInteger(json, "followUpDays");
    draft.trackOpens = boolOr(json, "trackOpens", false);
    draft.extraHeaders = stringMapOr(json, "extraHeaders");
    draft.extraHTMLFooter = optionalString(json, "extraHTMLFooter");
    draft.overrideHTMLBody = optionalString(json, "overrideHTMLBody");
    draft.bypassPluginWarnings = boolOr(json, "bypassPluginWarnings", false);
    return draft;
}

} // namespace zevezazi
