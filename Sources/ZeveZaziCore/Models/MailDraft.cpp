#include "ZeveZaziCore/Models/MailDraft.h"

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

std::string_view toRaw(MailDraftSendState state)
{
    switch (state) {
    case MailDraftSendState::waiting:
        return "waiting";
    case MailDraftSendState::possiblySent:
        return "possiblySent";
    }
    return "waiting";
}

std::optional<MailDraftSendState> mailDraftSendStateFromRaw(std::string_view raw)
{
    for (const auto state : { MailDraftSendState::waiting, MailDraftSendState::possiblySent }) {
        if (toRaw(state) == raw)
            return state;
    }
    return std::nullopt;
}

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
    putOptional(json, "sendMessageID", sendMessageID);
    putOptional(json, "sendFingerprint", sendFingerprint);
    putOptional(json, "sendState", sendState, [](MailDraftSendState state) { return Json(std::string(toRaw(state))); });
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
    draft.sendMessageID = optionalString(json, "sendMessageID");
    draft.sendFingerprint = optionalString(json, "sendFingerprint");
    // A state a later version wrote is not this one's to act on; the draft itself is kept.
    if (const auto raw = optionalString(json, "sendState"))
        draft.sendState = mailDraftSendStateFromRaw(*raw);
    return draft;
}

} // namespace zevezazi
