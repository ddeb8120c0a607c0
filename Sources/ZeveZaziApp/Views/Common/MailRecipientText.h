#pragma once

#include <string>

#include "ZeveZaziCore/Models/MailContact.h"

namespace zevezazi {

// The To text for a contact: the address alone, or the name and the address in angle brackets,
// the name quoted (RFC 5322) when it holds a comma or another special, so that "Doe, John" stays
// one recipient.
std::string composeRecipient(const MailContact& contact);

} // namespace zevezazi
