#include "ZeveZaziCore/Models/MailSentCopy.h"

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

nlohmann::json MailSentCopy::toJSON() const
{
    using namespace coding;
    Json json = Json::object();
    json["id"] = uuidJson(id);
    json["accountID"] = uuidJson(accountID);
    json["messageID"] = messageID;
    json["fileName"] = fileName;
    json["sentAt"] = dateJson(sentAt);
    return json;
}

MailSentCopy MailSentCopy::fromJSON(const nlohmann::json& json, const MailDecodingContext& context)
{
    using namespace coding;
    requireObject(json, "sent copy");
    MailSentCopy copy;
    copy.id = uuidOr(json, "id", context.newId);
    copy.accountID = requiredUuid(json, "accountID");
    copy.messageID = requiredString(json, "messageID");
    copy.fileName = requiredString(json, "fileName");
    // The name is joined to the outgoing folder when the copy is read and when it is removed.
    if (copy.fileName.empty() || copy.fileName.front() == '.' || copy.fileName.find('/') != std::string::npos
        || copy.fileName.find('\0') != std::string::npos)
        throw MailDecodingError("fileName", "not a plain file name");
    copy.sentAt = member(json, "sentAt") ? requiredDate(json, "sentAt") : context.now();
    return copy;
}

} // namespace zevezazi
