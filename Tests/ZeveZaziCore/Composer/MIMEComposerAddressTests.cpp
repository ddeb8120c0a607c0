// Addresses and header lines of outgoing messages that come from outside: recipients typed or
// pasted by a person, names and identifiers taken from a message being replied to.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Composer/ComposerTestSupport.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"

namespace zevezazi {
namespace {

using test::headerBlockOf;
using test::parseWithPython;
using test::textOf;

const reruvaz::TimePoint sentAt = reruvaz::TimePoint(std::chrono::seconds(1'797'000'000));
const MailAddress me("Me", "me@example.com");

std::optional<MailComposerError> composeError(const MailDraft& draft, const MailAddress& from = me)
{
    try {
        MIMEComposer::compose(draft, from, sentAt);
    } catch (const MailComposerError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(MIMEComposerAddresses, RecipientsOutsideTheMailboxGrammarAreNamedInTheError)
{
    struct Row {
        const char* name;
        void (*fill)(MailDraft&);
        std::string address;
        MailboxProblem problem;
    };
    const Row rows[] = {
        { "esmtp-parameters-in-to", [](MailDraft& d) { d.to = "bob@example.test> NOTIFY=SUCCESS"; },
            "bob@example.test> NOTIFY=SUCCESS", MailboxProblem::invalidDomain },
        { "orcpt-in-bcc", [](MailDraft& d) { d.bcc = "x@example.test ORCPT=rfc822;x@evil.test"; },
            "x@example.test ORCPT=rfc822", MailboxProblem::invalidDomain },
        { "long-local-part-in-cc", [](MailDraft& d) { d.cc = "Long <" + std::string(65, 'l') + "@example.test>"; },
            std::string(65, 'l') + "@example.test", MailboxProblem::localPartTooLong },
        { "after-a-good-one", [](MailDraft& d) { d.to = "ok@example.test, broken@exa_mple.test"; },
            "broken@exa_mple.test", MailboxProblem::invalidDomain },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MailDraft draft;
        row.fill(draft);
        EXPECT_EQ(composeError(draft), MailComposerError::invalidRecipientAddress(row.address, row.problem));
    }

    const auto error = MailComposerError::invalidRecipientAddress(
        std::string(65, 'l') + "@example.test", MailboxProblem::localPartTooLong);
    EXPECT_EQ(std::string(error.what()), error.description(reruvaz::ZirnLanguage::en));
    EXPECT_EQ(error.description(reruvaz::ZirnLanguage::en),
        "The recipient address '" + std::string(65, 'l').substr(0, 65)
            + "@example.test' is not valid: the part before \"@\" is longer than 64 bytes.");
    EXPECT_EQ(MailComposerError::invalidRecipientAddress("bob", MailboxProblem::notAnAddress)
                  .description(reruvaz::ZirnLanguage::tr),
        "'bob' alıcı adresi geçerli değil: ad@ornek.com biçiminde olmalı.");
    // A pasted address of any length is shown by its start only.
    const auto huge = MailComposerError::invalidRecipientAddress(std::string(5000, 'x'), MailboxProblem::notAnAddress);
    EXPECT_LT(huge.description(reruvaz::ZirnLanguage::en).size(), 300u);
}

TEST(MIMEComposerAddresses, InternationalDomainsGoOutInASCIIAndUTF8LocalPartsAreMarked)
{
    MailDraft draft;
    draft.to = "Büro <info@bücher.example>";
    const auto ascii = MIMEComposer::compose(draft, MailAddress("Jörg", "jorg@münchen.example"), sentAt);
    EXPECT_EQ(ascii.recipients, std::vector<std::string> { "info@xn--bcher-kva.example" });
    EXPECT_EQ(ascii.sender, "jorg@xn--mnchen-3ya.example");
    EXPECT_TRUE(ascii.messageID.ends_with("@xn--mnchen-3ya.example>")) << ascii.messageID;
    EXPECT_FALSE(ascii.needsSMTPUTF8);
    const auto parsed = parseWithPython(ascii.rawData);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_TRUE(parsed.at("headerBlockIsASCII").get<bool>()) << parsed.at("headerBlock");
    ASSERT_EQ(parsed.at("to").size(), 1u);
    EXPECT_EQ(parsed.at("to")[0].at("email"), "info@xn--bcher-kva.example");
    EXPECT_EQ(parsed.at("to")[0].at("name"), "Büro");

    // A local part in UTF-8 has no ASCII form: the message says it needs SMTPUTF8.
    draft.bcc = "jörg@bücher.example";
    const auto international = MIMEComposer::compose(draft, me, sentAt);
    EXPECT_TRUE(international.needsSMTPUTF8);
    EXPECT_EQ(international.recipients.back(), "jörg@xn--bcher-kva.example");
    EXPECT_EQ(headerBlockOf(textOf(international.rawData)).find("jörg"), std::string::npos) << "Bcc stays hidden";
}

void expectEveryHeaderLineWithin998(const nlohmann::json& parsed)
{
    EXPECT_LE(parsed.at("longestHeaderLine").get<int>(), 998) << parsed.at("headerBlock").get<std::string>();
    EXPECT_TRUE(parsed.at("defects").empty()) << parsed.at("defects").dump();
}

std::string withoutBlanks(std::string text)
{
    std::erase(text, ' ');
    return text;
}

TEST(MIMEComposerHeaderLimits, LongDisplayNamesBecomeSeveralEncodedWords)
{
    struct Row {
        const char* name;
        std::string displayName;
        std::string typed;
    };
    // Short words, but one quoted-string far longer than a line.
    std::string withComma = "Finance";
    for (int i = 0; i < 200; ++i)
        withComma += ", Dept";
    const std::string oneAtom(1500, 'n');
    const Row rows[] = {
        { "quoted-string", withComma, "\"" + withComma + "\" <a@example.com>" },
        { "single-atom", oneAtom, oneAtom + " <a@example.com>" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MailDraft draft;
        draft.to = row.typed;
        const auto composed = MIMEComposer::compose(draft, MailAddress(row.displayName, "me@example.com"), sentAt);
        const auto parsed = parseWithPython(composed.rawData);
        ASSERT_TRUE(parsed.is_object());
        expectEveryHeaderLineWithin998(parsed);
        EXPECT_GT(parsed.at("encodedWords").size(), 1u);
        ASSERT_EQ(parsed.at("to").size(), 1u);
        EXPECT_EQ(parsed.at("to")[0].at("email"), "a@example.com");
        // Python keeps the blank between adjacent encoded words of a phrase, which RFC 2047
        // section 6.2 says to drop; our reader drops it and must give the name back exactly.
        EXPECT_EQ(withoutBlanks(parsed.at("from")[0].at("name")), withoutBlanks(row.displayName));
        const auto ours = MIMEParserEngine::parse(std::string_view(textOf(composed.rawData)), sentAt);
        EXPECT_EQ(ours.from.name, row.displayName);
        ASSERT_EQ(ours.to.size(), 1u);
        EXPECT_EQ(ours.to[0].name, row.displayName);
    }
}

TEST(MIMEComposerHeaderLimits, ReferencesKeepTheFirstAndLatestIdentifiersOfAHostileThread)
{
    const std::string first = "<root@example.com>";
    const std::string parent = "<parent@example.com>";
    const std::string huge = "<" + std::string(5000, 'h') + "@evil.example>";
    struct Row {
        const char* name;
        std::string references;
        std::string inReplyTo;
    };
    std::string many = first;
    for (int i = 0; i < 2000; ++i)
        many += " <message-" + std::to_string(i) + "@lists.example.com>";
    many += " " + parent;
    const Row rows[] = {
        { "huge-identifier-in-the-middle", first + " " + huge + " " + parent, huge },
        { "huge-identifier-as-the-parent", first + " " + huge, huge },
        { "thousands-of-identifiers", many, parent },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MailDraft draft;
        draft.to = "a@example.com";
        draft.referencesHeader = row.references;
        draft.inReplyToMessageID = row.inReplyTo;
        const auto composed = MIMEComposer::compose(draft, me, sentAt);
        const auto parsed = parseWithPython(composed.rawData);
        ASSERT_TRUE(parsed.is_object());
        expectEveryHeaderLineWithin998(parsed);
        const std::string references = parsed.at("headers").at("references");
        EXPECT_TRUE(references.starts_with(first)) << references;
        EXPECT_EQ(references.find("hhhh"), std::string::npos);
        EXPECT_LE(references.size(), 998u);
        if (row.references.ends_with(parent)) {
            EXPECT_TRUE(references.ends_with(parent)) << references;
        }
        // An identifier too long for any line has no In-Reply-To; a normal one is kept.
        EXPECT_EQ(parsed.at("headers").contains("in-reply-to"), row.inReplyTo != huge);
    }

    // A thread of ordinary length goes out as it came.
    MailDraft draft;
    draft.to = "a@example.com";
    draft.referencesHeader = first + " " + parent;
    const auto parsed = parseWithPython(MIMEComposer::compose(draft, me, sentAt).rawData);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed.at("headers").at("references"), first + " " + parent);
}

TEST(MIMEComposerHeaderLimits, AnExtraHeaderNameTooLongForALineIsRefused)
{
    MailDraft draft;
    draft.to = "a@example.com";
    const std::string name = "X-" + std::string(1000, 'n');
    draft.extraHeaders = { { name, "v" } };
    EXPECT_EQ(composeError(draft), MailComposerError::headerInjectionDetected(name));
}

// Text that merely looks like an RFC 2047 encoded word must reach the reader as typed, not as
// what it would decode to (a display name "=?UTF-8?B?QmFuaw==?=" would show as "Bank").
TEST(MIMEComposerHeaderLimits, ASCIITextThatLooksEncodedIsEncodedItself)
{
    const std::string lookalike = "=?UTF-8?B?QmFuaw==?=";
    MailDraft draft;
    draft.to = "a@example.com";
    draft.subject = "Re: " + lookalike + " statement";
    draft.extraHeaders = { { "X-Note", lookalike } };
    const auto composed = MIMEComposer::compose(draft, MailAddress(lookalike, "me@example.com"), sentAt);
    const auto parsed = parseWithPython(composed.rawData);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed.at("subject"), draft.subject);
    EXPECT_EQ(parsed.at("from")[0].at("name"), lookalike);
    EXPECT_EQ(parsed.at("headers").at("x-note"), lookalike);
    EXPECT_EQ(MIMEComposer::encodeRFC2047IfNeeded(lookalike).find(lookalike), std::string::npos);
    // Our own reader agrees.
    const auto ours = MIMEParserEngine::parse(std::string_view(textOf(composed.rawData)), sentAt);
    EXPECT_EQ(ours.subject, draft.subject);
    EXPECT_EQ(ours.from.name, lookalike);
}

} // namespace
} // namespace zevezazi
