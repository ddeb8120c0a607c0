#include "ZeveZaziCore/Models/MailFollowUpReminder.h"

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

nlohmann::json MailFollowUpReminder::toJSON() const
{
    return coding::Json {
        { "id", coding::uuidJson(id) },
        { "threadID", threadID },
        { "subject", subject },
        { "recipientEmail", recipientEmail },
        { "remindAt", coding::dateJson(remindAt) },
        { "createdAt", coding::dateJson(createdAt) },
        { "isTriggered", isTriggered },
    };
}

MailFollowUpReminder MailFollowUpReminder::fromJSON(const nlohmann::json& json, const MailDecodingContext& context)
{
    coding::requireObject(json, "MailFollowUpReminder");
    MailFollowUpReminder reminder;
    reminder.id = coding::uuidOr(json, "id", context.newId);
    reminder.threadID = coding::requiredString(json, "threadID");
    reminder.subject = coding::requiredString(json, "subject");
    reminder.recipientEmail = coding::requiredString(json, "recipientEmail");
    reminder.remindAt = coding::requiredDate(json, "remindAt");
    reminder.createdAt = coding::dateOr(json, "createdAt", context.now());
    reminder.isTriggered = coding::boolOr(json, "isTriggered", false);
    return reminder;
}

} // namespace zevezazi
