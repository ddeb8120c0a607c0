#include "ZeveZaziCore/Models/MailContact.h"

#include <algorithm>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

MailContact::MailContact(std::string_view email, std::string_view displayName, std::int64_t messageCount,
    reruvaz::TimePoint lastSeenDate, bool isVIP, bool isBlocked, std::string notes)
    : email(reruvaz::text::trimWhitespaceAndNewlines(email))
    , displayName(reruvaz::text::trimWhitespaceAndNewlines(displayName))
    , messageCount(std::max<std::int64_t>(messageCount, 0))
    , lastSeenDate(lastSeenDate)
    , isVIP(isVIP)
    , isBlocked(isBlocked)
    , notes(std::move(notes))
{
}

std::string MailContact::id() const { return reruvaz::text::lowercased(email); }

std::string MailContact::formattedAddress() const
{
    if (displayName.empty())
        return email;
    return displayName + " <" + email + ">";
}

std::string MailContact::shortLabel() const
{
    if (!displayName.empty())
        return displayName;
    const std::string_view address = email;
    const std::size_t begin = address.find_first_not_of('@');
    if (begin == std::string_view::npos)
        return email;
    const std::size_t end = address.find('@', begin);
    return std::string(address.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

nlohmann::json MailContact::toJSON() const
{
    return coding::Json {
        { "email", email },
        { "displayName", displayName },
        { "messageCount", messageCount },
        { "lastSeenDate", coding::dateJson(lastSeenDate) },
        { "isVIP", isVIP },
        { "isBlocked", isBlocked },
        { "notes", notes },
    };
}

MailContact MailContact::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailContact");
    MailContact contact;
    contact.email = coding::requiredString(json, "email");
    contact.displayName = coding::requiredString(json, "displayName");
    contact.messageCount = coding::requiredInteger(json, "messageCount");
    contact.lastSeenDate = coding::requiredDate(json, "lastSeenDate");
    contact.isVIP = coding::requiredBool(json, "isVIP");
    contact.isBlocked = coding::requiredBool(json, "isBlocked");
    contact.notes = coding::requiredString(json, "notes");
    return contact;
}

} // namespace zevezazi

std::size_t std::hash<zevezazi::MailContact>::operator()(const zevezazi::MailContact& contact) const noexcept
{
    using zevezazi::coding::hashCombine;
    const std::hash<std::string> text;
    std::size_t seed = text(contact.email);
    seed = hashCombine(seed, text(contact.displayName));
    seed = hashCombine(seed, std::hash<std::int64_t> {}(contact.messageCount));
    seed = hashCombine(seed, std::hash<reruvaz::TimePoint::rep> {}(contact.lastSeenDate.time_since_epoch().count()));
    seed = hashCombine(seed, std::hash<bool> {}(contact.isVIP));
    seed = hashCombine(seed, std::hash<bool> {}(contact.isBlocked));
    return hashCombine(seed, text(contact.notes));
}
