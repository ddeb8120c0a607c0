#include "ZeveZaziCore/Composer/MailboxAddress.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <array>
#include <charconv>
#include <memory>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Composer/MIMEComposerSupport.h"

namespace zevezazi {

using mimecomposer::isAtomSequence;

namespace {

// RFC 5321 section 4.5.3.1: a local-part of at most 64 octets, path ("<" address ">") 256 octets, a DNS
// label 63 octets.
constexpr std::size_t maxLocalPartOctets = 64;
constexpr std::size_t maxPathOctets = 256;
constexpr std::size_t maxLabelOctets = 63;
// Anything longer fails the limits above whatever its form; it is refused before IDNA sees it.
constexpr std::size_t maxInputOctets = 1024;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNonASCII(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool isASCII(std::string_view text)
{
    for (const char c : text) {
        if (isNonASCII(c))
            return false;
    }
    return true;
}

// Quoted-string = DQUOTE *QcontentSMTP DQUOTE, read from the front of `text`; the length of the
// quoted string, or 0 when there is none. qtextSMTP is %d32-33 / %d35-91 / %d93-126 (and
// UTF-8), quoted-pairSMTP is "\" followed by %d32-126.
std::size_t quotedStringLength(std::string_view text)
{
    if (text.empty() || text.front() != '"')
        return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            return i + 1;
        if (c == '\\') {
            if (i + 1 >= text.size() || text[i + 1] < 32 || text[i + 1] > 126)
                return 0;
            ++i;
            continue;
        }
        if (!isNonASCII(c) && (c < 32 || c > 126))
            return 0;
    }
    return 0;
}

// sub-domain = Let-dig [Ldh-str]: letters, digits and inner hyphens.
bool isLDHLabel(std::string_view label)
{
    if (label.empty() || label.size() > maxLabelOctets || label.front() == '-' || label.back() == '-')
        return false;
    for (const char c : label) {
        if (!isAlpha(c) && !isDigit(c) && c != '-')
            return false;
    }
    return true;
}

bool isASCIIDomain(std::string_view domain)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = domain.find('.', start);
        if (!isLDHLabel(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

// address-literal: "[" IPv4-address-literal "]" or "[IPv6:" IPv6-addr "]" (section 4.1.3). The
// general form with a registered tag has no registered tags in use and is refused.
bool isAddressLiteral(std::string_view domain)
{
    if (domain.size() < 3 || domain.front() != '[' || domain.back() != ']')
        return false;
    const std::string_view inner = domain.substr(1, domain.size() - 2);
    std::array<unsigned char, 16> buffer {};
    if (inner.size() > 5 && (inner.substr(0, 5) == "IPv6:" || inner.substr(0, 5) == "ipv6:"))
        return inet_pton(AF_INET6, std::string(inner.substr(5)).c_str(), buffer.data()) == 1;
    // inet_pton takes no leading zeros and exactly four decimal parts, as Snum does.
    return inet_pton(AF_INET, std::string(inner).c_str(), buffer.data()) == 1;
}

struct UIDNACloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The ASCII form of an internationalized domain name; empty when IDNA refuses it.
std::string idnaASCII(std::string_view domain)
{
    static const std::unique_ptr<UIDNA, UIDNACloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_USE_STD3_RULES, &status);
        return std::unique_ptr<UIDNA, UIDNACloser>(U_SUCCESS(status) ? opened : nullptr);
    }();
    if (!idna)
        return {};
    std::string ascii(maxInputOctets * 4, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
        ascii.data(), static_cast<int32_t>(ascii.size()), &info, &status);
    if (U_FAILURE(status) || info.errors != 0 || length <= 0)
        return {};
    ascii.resize(static_cast<std::size_t>(length));
    return ascii;
}

} // namespace

reruvaz::Result<MailboxAddress, MailboxProblem> MailboxAddress::parse(std::string_view text)
{
    using reruvaz::fail;
    if (text.size() > maxInputOctets)
        return fail(MailboxProblem::addressTooLong);
    if (!reruvaz::text::isValidUtf8(text))
        return fail(MailboxProblem::notAnAddress);

    // Local-part = Dot-string / Quoted-string, Dot-string = Atom *("." Atom); a quoted local
    // part may itself hold "@".
    std::size_t at = std::string_view::npos;
    if (const std::size_t quoted = quotedStringLength(text); quoted > 0)
        at = quoted < text.size() && text[quoted] == '@' ? quoted : std::string_view::npos;
    else if (const std::size_t first = text.find('@');
             first != std::string_view::npos && isAtomSequence(text.substr(0, first), '.', true))
        at = first;
    if (at == std::string_view::npos || at == 0)
        return fail(MailboxProblem::notAnAddress);
    const std::string_view localPart = text.substr(0, at);
    const std::string_view domain = text.substr(at + 1);
    if (localPart.size() > maxLocalPartOctets)
        return fail(MailboxProblem::localPartTooLong);

    MailboxAddress mailbox;
    mailbox.needsSMTPUTF8 = !isASCII(localPart);
    mailbox.address.assign(localPart);
    mailbox.address += '@';
    if (isAddressLiteral(domain) || isASCIIDomain(domain))
        mailbox.address += domain;
    else {
        if (isASCII(domain))
            return fail(MailboxProblem::invalidDomain);
        const std::string converted = idnaASCII(domain);
        if (converted.empty() || !isASCIIDomain(converted))
            return fail(MailboxProblem::invalidDomain);
        mailbox.address += converted;
    }
    if (mailbox.address.size() + 2 > maxPathOctets)
        return fail(MailboxProblem::addressTooLong);
    return mailbox;
}

} // namespace zevezazi
