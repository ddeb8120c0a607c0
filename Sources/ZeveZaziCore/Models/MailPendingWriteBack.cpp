#include "ZeveZaziCore/Models/MailPendingWriteBack.h"

#include <limits>

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

namespace {

std::uint32_t uidValue(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0
        || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        throw MailDecodingError(std::string(key), "expected a number from 1 to 4294967295");
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

} // namespace

std::size_t MailPendingWriteBack::messageCount() const
{
    std::size_t count = 0;
    for (const Folder& folder : folders)
        count += folder.messages.size();
    return count;
}

nlohmann::json MailPendingWriteBack::toJSON() const
{
    coding::Json json {
        { "accountID", coding::uuidJson(accountID) },
        { "sequence", sequence },
    };
    if (isRead)
        json["isRead"] = *isRead;
    if (isStarred)
        json["isStarred"] = *isStarred;
    if (destination)
        json["destination"] = std::string(toRaw(*destination));
    coding::Json folderList = coding::Json::array();
    for (const Folder& folder : folders) {
        // A message as [UID, id]: a bulk change names thousands, and a pair costs a third of an object.
        coding::Json messages = coding::Json::array();
        for (const Message& message : folder.messages) {
            coding::Json pair = coding::Json::array({ message.uid, coding::uuidJson(message.messageID) });
            if (!message.messageIDHeader.empty())
                pair.push_back(message.messageIDHeader);
            messages.push_back(std::move(pair));
        }
        folderList.push_back(coding::Json {
            { "folder", folder.name },
            { "mailbox", std::string(toRaw(folder.mailbox)) },
            { "messages", std::move(messages) },
            { "uidValidity", folder.uidValidity },
        });
    }
    json["folders"] = std::move(folderList);
    return json;
}

MailPendingWriteBack MailPendingWriteBack::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailPendingWriteBack");
    MailPendingWriteBack change;
    change.accountID = coding::requiredUuid(json, "accountID");
    const std::int64_t sequence = coding::requiredInteger(json, "sequence");
    if (sequence < 0)
        throw MailDecodingError("sequence", "must not be negative");
    change.sequence = static_cast<std::uint64_t>(sequence);
    if (const auto* isRead = coding::member(json, "isRead"))
        change.isRead = coding::asBool(*isRead, "isRead");
    if (const auto* isStarred = coding::member(json, "isStarred"))
        change.isStarred = coding::asBool(*isStarred, "isStarred");
    change.destination = coding::optionalEnum<MailMailboxKind>(json, "destination", mailMailboxKindFromRaw);
    if (!change.destination && !change.isRead && !change.isStarred)
        throw MailDecodingError("destination", "the change names neither a flag nor a destination");
    const auto* folders = coding::member(json, "folders");
    if (!folders || !folders->is_array())
        throw MailDecodingError("folders", "expected an array");
    for (const auto& entry : *folders) {
        coding::requireObject(entry, "folders");
        Folder folder;
        folder.name = coding::requiredString(entry, "folder");
        const auto* validity = coding::member(entry, "uidValidity");
        if (!validity)
            throw MailDecodingError("uidValidity", "missing");
        // 0: the generation of the folder's UIDs is unknown; its messages are found by their Message-ID.
        const bool validityUnknown = validity->is_number_unsigned() && validity->get<std::uint64_t>() == 0;
        folder.uidValidity = validityUnknown ? 0 : uidValue(*validity, "uidValidity");
        folder.mailbox = coding::enumOr(entry, "mailbox", MailMailboxKind::inbox, mailMailboxKindFromRaw);
        const auto* messages = coding::member(entry, "messages");
        if (!messages || !messages->is_array())
            throw MailDecodingError("messages", "expected an array");
        folder.messages.reserve(messages->size());
        for (const auto& pair : *messages) {
            if (!pair.is_array() || pair.size() < 2 || pair.size() > 3)
                throw MailDecodingError("messages", "expected [UID, id] pairs, or [UID, id, Message-ID]");
            Message message;
            message.messageID = coding::asUuid(pair[1], "messages");
            if (pair.size() == 3) {
                if (!pair[2].is_string() || pair[2].get_ref<const std::string&>().empty())
                    throw MailDecodingError("messages", "expected a Message-ID after the id");
                message.messageIDHeader = pair[2].get<std::string>();
            }
            // UID 0: a message whose place on the server is to be found again by its Message-ID.
            const bool placeUnknown
                = pair[0].is_number_unsigned() && pair[0].get<std::uint64_t>() == 0 && !message.messageIDHeader.empty();
            message.uid = placeUnknown ? 0 : uidValue(pair[0], "messages");
            if (validityUnknown && message.uid != 0)
                throw MailDecodingError("messages", "a UID under an unknown UIDVALIDITY");
            folder.messages.push_back(std::move(message));
        }
        change.folders.push_back(std::move(folder));
    }
    return change;
}

} // namespace zevezazi
