#include <gtest/gtest.h>

#include <string>

#include "ZeveZaziCore/Composer/MailboxAddress.h"

namespace zevezazi {
namespace {

struct AcceptedCase {
    const char* name;
    std::string text;
    std::string address;
    bool needsSMTPUTF8;
};

TEST(MailboxAddress, AcceptsTheMailboxGrammarAndWritesTheDomainInASCII)
{
    const AcceptedCase cases[] = {
        { "dot-string", "first.last+tag@mail.example.com", "first.last+tag@mail.example.com", false },
        { "ascii-domain-keeps-its-case", "Ops@Example.COM", "Ops@Example.COM", false },
        { "every-atext", "!#$%&'*+-/=?^_`{|}~@example.com", "!#$%&'*+-/=?^_`{|}~@example.com", false },
        { "quoted-local-part-with-at-and-blank", "\"john doe@home\"@example.com", "\"john doe@home\"@example.com",
            false },
        { "quoted-pair", "\"a\\\"b\"@example.com", "\"a\\\"b\"@example.com", false },
        { "local-part-of-64", std::string(64, 'a') + "@example.com", std::string(64, 'a') + "@example.com", false },
        { "label-of-63", "a@" + std::string(63, 'b') + ".example", "a@" + std::string(63, 'b') + ".example", false },
        { "ipv4-literal", "postmaster@[192.0.2.1]", "postmaster@[192.0.2.1]", false },
        { "ipv6-literal", "postmaster@[IPv6:2001:db8::1]", "postmaster@[IPv6:2001:db8::1]", false },
        // UTS #46: mapped to lower case, then Punycode.
        { "idn-domain", "info@Bücher.example", "info@xn--bcher-kva.example", false },
        { "idn-domain-nontransitional-sharp-s", "a@faß.de", "a@xn--fa-hia.de", false },
        { "utf8-local-part", "jörg@bücher.example", "jörg@xn--bcher-kva.example", true },
        { "utf8-local-part-ascii-domain", "用户@example.com", "用户@example.com", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = MailboxAddress::parse(c.text);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed->address, c.address);
        EXPECT_EQ(parsed->needsSMTPUTF8, c.needsSMTPUTF8);
    }
}

struct RefusedCase {
    const char* name;
    std::string text;
    MailboxProblem problem;
};

TEST(MailboxAddress, RefusesWhatWouldChangeTheMeaningOfACommandOrHeader)
{
    const RefusedCase cases[] = {
        // RCPT TO:<bob@example.test> NOTIFY=SUCCESS> would ask for delivery notices.
        { "esmtp-parameters", "bob@example.test> NOTIFY=SUCCESS", MailboxProblem::invalidDomain },
        { "angle-brackets", "<bob@example.test>", MailboxProblem::notAnAddress },
        { "blank-in-local-part", "bob smith@example.test", MailboxProblem::notAnAddress },
        { "no-at", "bob", MailboxProblem::notAnAddress },
        { "empty-local-part", "@example.test", MailboxProblem::notAnAddress },
        { "leading-dot", ".bob@example.test", MailboxProblem::notAnAddress },
        { "double-dot", "bo..b@example.test", MailboxProblem::notAnAddress },
        { "unclosed-quote", "\"bob@example.test", MailboxProblem::notAnAddress },
        { "quote-then-text", "\"bob\"x@example.test", MailboxProblem::notAnAddress },
        { "invalid-utf8", "b\xC3(b@example.test", MailboxProblem::notAnAddress },
        { "local-part-of-65", std::string(65, 'a') + "@example.com", MailboxProblem::localPartTooLong },
        { "empty-domain", "bob@", MailboxProblem::invalidDomain },
        { "second-at", "bob@a@example.test", MailboxProblem::invalidDomain },
        { "trailing-dot", "bob@example.test.", MailboxProblem::invalidDomain },
        { "hyphen-first", "bob@-example.test", MailboxProblem::invalidDomain },
        { "underscore", "bob@ex_ample.test", MailboxProblem::invalidDomain },
        { "label-of-64", "a@" + std::string(64, 'b') + ".example", MailboxProblem::invalidDomain },
        { "bad-literal", "bob@[300.1.1.1]", MailboxProblem::invalidDomain },
        { "idna-refused",
            "bob@\xE2\x80\x8D"
            "bücher.example",
            MailboxProblem::invalidDomain }, // a lone ZWJ
        { "path-over-256",
            std::string(60, 'a') + "@" + std::string(60, 'b') + "." + std::string(60, 'c') + "." + std::string(60, 'd')
                + "." + std::string(20, 'e'),
            MailboxProblem::addressTooLong },
        { "huge", std::string(100'000, 'a') + "@example.com", MailboxProblem::addressTooLong },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = MailboxAddress::parse(c.text);
        ASSERT_FALSE(parsed.ok()) << parsed->address;
        EXPECT_EQ(parsed.error(), c.problem);
    }
}

} // namespace
} // namespace zevezazi
