#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/Result.h"

namespace zevezazi {

// Why a text is not a mailbox that may go into MAIL FROM, RCPT TO or a header's angle brackets.
enum class MailboxProblem : std::uint8_t {
    notAnAddress, // not local-part "@" domain by the grammar
    localPartTooLong, // more than 64 octets before the "@" (RFC 5321 section 4.5.3.1.1)
    invalidDomain, // not a host name, an IDNA name or an address literal
    addressTooLong, // the path "<…>" over 256 octets (RFC 5321 section 4.5.3.1.3)
};

// An e-mail address read by the Mailbox grammar of RFC 5321 section 4.1.2, widened to UTF-8 by
// RFC 6531 section 3.3. Whatever passes can be written between angle brackets on the wire and in
// a header without changing what the line means: a text such as "bob@example.test> NOTIFY=SUCCESS"
// would otherwise add ESMTP parameters to RCPT TO.
//
// The domain is written in its ASCII form: a name with non-ASCII letters is converted by IDNA
// (UTS #46, nontransitional, with the bidi and joiner checks); an ASCII name keeps its letter
// case. A local part with non-ASCII letters cannot be written in ASCII at all; such an address
// can only travel to a server that offers SMTPUTF8 (RFC 6531).
struct MailboxAddress {
    std::string address; // local part "@" domain, the domain in ASCII
    bool needsSMTPUTF8 = false; // the local part holds non-ASCII letters

    static reruvaz::Result<MailboxAddress, MailboxProblem> parse(std::string_view text);

    friend bool operator==(const MailboxAddress&, const MailboxAddress&) = default;
};

} // namespace zevezazi
