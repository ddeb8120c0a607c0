#include "ZeveZaziCore/Models/MailAttachment.h"

#include <algorithm>

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

MailAttachment::MailAttachment(reruvaz::Uuid id, std::string filename, std::string mimeType, std::int64_t byteSize,
    std::string sha256, std::optional<std::string> localPath)
    : id(id)
    , filename(std::move(filename))
    , mimeType(std::move(mimeType))
    , byteSize(std::max<std::int64_t>(byteSize, 0))
    , sha256(std::move(sha256))
    , localPath(std::move(localPath))
{
}

nlohmann::json MailAttachment::toJSON() const { return coding::fieldsJson(*this); }

MailAttachment MailAttachment::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailAttachment");
    MailAttachment attachment;
    attachment.id = coding::requiredUuid(json, "id");
    attachment.filename = coding::requiredString(json, "filename");
    attachment.mimeType = coding::requiredString(json, "mimeType");
    attachment.byteSize = coding::requiredInteger(json, "byteSize");
    attachment.sha256 = coding::requiredString(json, "sha256");
    attachment.localPath = coding::optionalString(json, "localPath");
    return attachment;
}

} // namespace zevezazi
