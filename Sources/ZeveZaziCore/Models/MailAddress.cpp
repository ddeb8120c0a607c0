#include "ZeveZaziCore/Models/MailAddress.h"

#include <algorithm>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

MailAddress::MailAddress(std::string_view name, std::string_view email)
    : name(reruvaz::text::trimWhitespaceAndNewlines(name))
    , email(reruvaz::text::trimWhitespaceAndNewlines(email))
{
}

namespace {

// Whether `name` holds a word with "@" inside it (text on both sides, as an address has) that is
// not `email`, in any letter case. Words end at blanks and at the characters that surround an
// address in a name: quotes, brackets, parentheses, commas.
bool holdsAnotherAddress(std::string_view name, std::string_view email)
{
    constexpr std::string_view separators = " \t\r\n\"'<>()[],;:";
    std::size_t at = 0;
    while (at < name.size()) {
        const std::size_t start = name.find_first_not_of(separators, at);
        if (start == std::string_view::npos)
            return false;
        const std::size_t end = std::min(name.find_first_of(separators, start), name.size());
        const std::string_view word = name.substr(start, end - start);
        const std::size_t sign = word.find('@');
        if (sign != std::string_view::npos && sign > 0 && sign + 1 < word.size()
            && !reruvaz::text::equalsIgnoringCase(word, email))
            return true;
        at = end;
    }
    return false;
}

} // namespace

std::string_view MailAddress::shownName() const
{
    if (name.find('@') != std::string::npos && holdsAnotherAddress(name, email))
        return {};
    return name;
}

std::string MailAddress::shortName() const
{
    if (const std::string_view shown = shownName(); !shown.empty())
        return std::string(shown);
    if (!name.empty())
        return email; // the name carried another address: the whole address, domain included
    const auto start = email.find_first_not_of('@');
    if (start == std::string::npos)
        return email;
    const auto end = email.find('@', start);
    return email.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string MailAddress::displayFormatted() const
{
    const std::string_view shown = shownName();
    if (shown.empty())
        return email;
    return std::string(shown) + " <" + email + ">";
}

std::string MailAddress::domain() const
{
    const auto at = email.rfind('@');
    if (at == std::string::npos)
        return {};
    return reruvaz::text::lowercased(std::string_view(email).substr(at + 1));
}

nlohmann::json MailAddress::toJSON() const { return coding::fieldsJson(*this); }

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
