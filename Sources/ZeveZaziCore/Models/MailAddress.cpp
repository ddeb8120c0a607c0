#include "ZeveZaziCore/Models/MailAddress.h"

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

MailAddress::MailAddress(std::string_view name, std::string_view email)
    : name(reruvaz::text::trimWhitespaceAndNewlines(name))
    , email(reruvaz::text::trimWhitespaceAndNewlines(email))
{
}

std::string MailAddress::shortName() const
{
    if (!name.empty())
        return name;
    const auto start = email.find_first_not_of('@');
    if (start == std::string::npos)
        return email;
    const auto end = email.find('@', start);
    return email.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string MailAddress::displayFormatted() const
{
    if (name.empty())
        return email;
    return name + " <" + email + ">";
}

std::string MailAddress::domain() const
{
    const auto at = email.rfind('@');
    if (at == std::string::npos)
        return {};
    return reruvaz::text::lowercased(std::string_view(email).substr(at + 1));
}

nlohmann::json MailAddress::toJSON() const { return { { "name", name }, { "email", email } }; }

MailAddress MailAddress::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailAddress");
    MailAddress address;
    address.name = coding::requiredString(json, "name");
    address.email = coding::requiredString(json, "email");
    return address;
}

} // namespace zevezazi

std::size_t std::hash<zevezazi::MailAddress>::operator()(const zevezazi::MailAddress& address) const noexcept
{
    const std::hash<std::string> hashText;
    return zevezazi::coding::hashCombine(hashText(address.name), hashText(address.email));
}
