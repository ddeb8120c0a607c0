#include "ZeveZaziCore/Models/MailURLCommand.h"

#include <gtest/gtest.h>
#include <span>

using namespace zevezazi;

namespace {

using Compose = MailURLCommand::Compose;

std::optional<MailURLCommand> compose(
    std::string to, std::string cc = {}, std::string bcc = {}, std::string subject = {}, std::string body = {})
{
    return MailURLCommand { Compose {
        std::move(to), std::move(cc), std::move(bcc), std::move(subject), std::move(body) } };
}

const std::optional<MailURLCommand> kSync = MailURLCommand { MailURLCommand::Sync {} };
const std::optional<MailURLCommand> kOpenUnread = MailURLCommand { MailURLCommand::OpenUnread {} };
const std::optional<MailURLCommand> kNone;

struct Case {
    const char* name;
    std::string_view url;
    std::optional<MailURLCommand> expected;
};

void expectParses(std::span<const Case> cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MailURLCommand::parse(c.url), c.expected) << c.url;
    }
}

} // namespace

TEST(MailURLCommand, ReadsMailtoLinks)
{
    const Case cases[] = {
        { "address-and-fields", "mailto:ada@example.org?subject=Hello%20there&cc=bob@example.org&body=Line%201",
            compose("ada@example.org", "bob@example.org", "", "Hello there", "Line 1") },
        { "scheme-in-capitals", "MAILTO:ada@example.org", compose("ada@example.org") },
        { "scheme-mixed-case", "MailTo:ada@example.org", compose("ada@example.org") },
        { "nothing-at-all", "mailto:", compose("") },
        // With two slashes the address is an authority, which mailto does not read.
        { "authority-form", "mailto://ada@example.org", compose("") },
        { "authority-form-with-to", "mailto://ada@example.org?to=bob@example.org", compose("bob@example.org") },
        { "address-list-then-to-items", "mailto:a@x.org,b@x.org?to=c@x.org&to=d@x.org",
            compose("a@x.org,b@x.org, c@x.org, d@x.org") },
        { "blank-address-then-to", "mailto:%20%20?to=c@x.org", compose("c@x.org") },
        { "address-trimmed", "mailto:%20ada@example.org%0A", compose("ada@example.org") },
        { "empty-to-skipped", "mailto:a@x.org?to=&to", compose("a@x.org") },
        { "empty-cc-clears", "mailto:?cc=b@x.org&cc=", compose("") },
        { "last-subject-wins", "mailto:?subject=one&subject=two", compose("", "", "", "two") },
        { "names-any-case", "mailto:?Subject=Hi&BODY=Text&Bcc=z@x.org", compose("", "", "z@x.org", "Hi", "Text") },
        { "value-case-and-plus-kept", "mailto:?subject=a+b%2BC", compose("", "", "", "a+b+C") },
        { "unknown-names-ignored", "mailto:a@x.org?in-reply-to=%3Cid%3E&x=1", compose("a@x.org") },
        { "fragment-ends-the-query", "mailto:a@x.org?subject=Hi#frag", compose("a@x.org", "", "", "Hi") },
        { "equals-inside-value", "mailto:?body=a=b", compose("", "", "", "", "a=b") },
        { "utf8-escapes", "mailto:?subject=G%C3%BCnayd%C4%B1n", compose("", "", "", "Günaydın") },
        // The address part is decoded twice.
        { "double-escape", "mailto:%2541@x.org", compose("A@x.org") },
        { "lone-percent-empties-address", "mailto:%25@x.org?cc=c@x.org", compose("", "c@x.org") },
        { "bad-escape-empties-address", "mailto:%zz@x.org", compose("") },
        { "undecodable-address-bytes", "mailto:%FF@x.org", compose("") },
        // A value whose escapes do not decode is kept as written rather than lost.
        { "bad-escape-in-value-kept", "mailto:?subject=100%", compose("", "", "", "100%") },
        { "invalid-utf8-escape-in-value-kept", "mailto:?subject=%C3", compose("", "", "", "%C3") },
    };
    expectParses(cases);
}

// RFC 6068 lets a link carry encoded line breaks; they are handed on as text, and the composer,
// not this parser, keeps them out of the header fields.
TEST(MailURLCommand, KeepsEncodedLineBreaksForTheComposerToRefuse)
{
    const auto command = MailURLCommand::parse("mailto:a@x.org?subject=Hi%0D%0ABcc:%20eve@evil.example&body=1%0D%0A2");
    ASSERT_TRUE(command);
    const auto& fields = std::get<Compose>(command->action);
    EXPECT_EQ(fields.subject, "Hi\r\nBcc: eve@evil.example");
    EXPECT_EQ(fields.bcc, "");
    EXPECT_EQ(fields.body, "1\r\n2");
}

TEST(MailURLCommand, ReadsTheApplicationScheme)
{
    const Case cases[] = {
        { "compose-fields", "zevezazi://compose?to=a@x.org&subject=Hi&body=x%20y",
            compose("a@x.org", "", "", "Hi", "x y") },
        { "host-any-case", "ZeveZazi://Compose?to=a@x.org", compose("a@x.org") },
        { "last-to-wins", "zevezazi://compose?to=first&to=second", compose("second") },
        { "empty-value-replaces", "zevezazi://compose?to=first&to=", compose("") },
        { "new-is-compose", "zevezazi://new", compose("") },
        { "host-decides-over-path", "zevezazi://compose/extra", compose("") },
        { "sync-in-path", "zevezazi:sync", kSync },
        { "sync-between-slashes", "zevezazi:///sync/", kSync },
        { "refresh", "zevezazi://refresh", kSync },
        { "inbox", "zevezazi://inbox", kOpenUnread },
        { "unread-with-query", "zevezazi://unread?x=1", kOpenUnread },
        { "path-with-extra-segment", "zevezazi:compose/extra", kNone },
        { "unknown-action", "zevezazi://open", kNone },
        { "empty-action", "zevezazi://", kNone },
        { "no-action", "zevezazi:", kNone },
    };
    expectParses(cases);
}

TEST(MailURLCommand, IgnoresEverythingElse)
{
    const Case cases[] = {
        { "web-link", "https://example.org/?to=a@x.org", kNone },
        { "other-scheme", "zevezazix://sync", kNone },
        { "no-scheme", "ada@example.org", kNone },
        { "empty", "", kNone },
        { "leading-colon", ":sync", kNone },
        { "scheme-starting-with-digit", "1mailto:a@x.org", kNone },
        { "blank-before-scheme", " mailto:a@x.org", kNone },
        { "not-utf8", "mailto:\xFF@x.org", kNone },
    };
    expectParses(cases);
}
