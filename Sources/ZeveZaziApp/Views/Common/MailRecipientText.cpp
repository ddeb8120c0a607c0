#include "ZeveZaziApp/Views/Common/MailRecipientText.h"

#include <string_view>

namespace zevezazi {

std::string composeRecipient(const MailContact& contact)
{
    if (contact.displayName.empty())
        return contact.email;
    // RFC 5322 specials (section 3.2.3): a name holding one is sent as a quoted-string.
    constexpr std::string_view specials = "()<>[]:;@\\,.\"";
    if (contact.displayName.find_first_of(specials) == std::string::npos)
        return contact.formattedAddress();
    std::string quoted = "\"";
    for (const char c : contact.displayName) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\" <" + contact.email + ">";
}

} // namespace zevezazi
