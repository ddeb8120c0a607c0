#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Text/Iso8601.h"

using namespace zevezazi;
using namespace zevezazi::MIMEParserEngine;

namespace {

template <typename Row> std::string rowName(const testing::TestParamInfo<Row>& info) { return info.param.name; }

// --- Encoded-words -------------------------------------------------------------------------------

struct EncodedWordCase {
    std::string name;
    std::string header;
    std::string expected;
};

class EncodedWords : public testing::TestWithParam<EncodedWordCase> { };

TEST_P(EncodedWords, Decode) { EXPECT_EQ(decodeRFC2047(GetParam().header), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Rfc2047, EncodedWords,
    testing::Values(EncodedWordCase { "AdjacentBAndQJoinWithoutTheGap",
                        "=?UTF-8?B?R8O8bg==?= =?utf-8?Q?_ayd=C4=B1n?=", "G\u00FCn ayd\u0131n" },
        EncodedWordCase { "TextAroundWordsIsKept", "Re: =?utf-8?q?caf=C3=A9?= men\u00FC", "Re: caf\u00E9 men\u00FC" },
        EncodedWordCase {
            "Latin5UpperCaseLabel", "=?ISO-8859-9?Q?=F0=FC=FE=FD=DE?=", "\u011F\u00FC\u015F\u0131\u015E" },
        EncodedWordCase { "QuotedLabel", "=?\"iso-8859-9\"?Q?=FD?=", "\u0131" },
        EncodedWordCase { "UnknownLabelUtf8Bytes", "=?x-unknown?B?w6c=?=", "\u00E7" },
        EncodedWordCase { "UnknownLabelNonUtf8BytesAreWindows1254", "=?x-unknown?Q?=FD=F0?=", "\u0131\u011F" },
        EncodedWordCase { "BrokenBase64StaysAsWritten", "Fatura =?utf-8?B?***?=", "Fatura =?utf-8?B?***?=" },
        EncodedWordCase { "MissingPaddingIsSupplied", "=?utf-8?B?R8O8bg?=", "G\u00FCn" },
        EncodedWordCase { "LoneEqualsInQStaysLiteral", "=?utf-8?Q?a=ZZ=?=", "a=ZZ=" },
        // Senders split multi-byte characters between words; each half alone is not UTF-8.
        EncodedWordCase { "CharacterSplitBetweenWords", "=?utf-8?B?xA==?= =?UTF-8?B?sQ==?=", "\u0131" },
        EncodedWordCase {
            "AdjacentWordsOfDifferentCharsets", "=?iso-8859-9?Q?=FD?= =?utf-8?Q?=C3=A7?=", "\u0131\u00E7" },
        EncodedWordCase { "SeparatedWordsAreDecodedApart", "=?utf-8?B?xA==?= x =?utf-8?B?sQ==?=", "\u00C4 x \u00B1" },
        EncodedWordCase {
            "BrokenWordBetweenGoodOnes", "=?utf-8?Q?a?= =?utf-8?B?***?= =?utf-8?Q?b?=", "a =?utf-8?B?***?= b" },
        EncodedWordCase { "NoWordLeavesWhitespaceAlone", "50% =?  off ?=  =? now", "50% =?  off ?=  =? now" },
        // Each word of a stateful charset switches back to ASCII at its end; read together or
        // apart, no escape sequence may reach the text.
        EncodedWordCase { "Iso2022JpAdjacentWords",
            "=?ISO-2022-JP?B?GyRCJDMkcyRLGyhC?= =?iso-2022-jp?B?GyRCJEEkTxsoQg==?=", "\u3053\u3093\u306B\u3061\u306F" },
        EncodedWordCase { "PlainTextUnchanged", "Merhaba  d\u00FCnya", "Merhaba  d\u00FCnya" }),
    rowName<EncodedWordCase>);

TEST(HeaderUnfolding, RemovesOnlyLineBreaksBeforeWhitespace)
{
    EXPECT_EQ(unfoldHeaderValue("a\r\n b\n\tc"), "a b\tc");
    EXPECT_EQ(unfoldHeaderValue("a\r\nb"), "a\r\nb");
    EXPECT_EQ(
        decodeRFC2047(unfoldHeaderValue("=?utf-8?Q?G=C3=BCn?=\r\n =?utf-8?Q?_ayd=C4=B1n?=")), "G\u00FCn ayd\u0131n");
}

// --- Dates ----------------------------------------------------------------------------------------

struct DateCase {
    std::string name;
    std::string text;
    std::optional<std::string> expectedUtc;
};

class Dates : public testing::TestWithParam<DateCase> { };

TEST_P(Dates, Parse)
{
    const auto date = parseRFC5322Date(GetParam().text);
    ASSERT_EQ(date.has_value(), GetParam().expectedUtc.has_value()) << GetParam().text;
    if (date) {
        EXPECT_EQ(reruvaz::formatIso8601(*date), *GetParam().expectedUtc);
    }
}

INSTANTIATE_TEST_SUITE_P(Rfc5322, Dates,
    testing::Values(DateCase { "NumericOffset", "Tue, 10 Dec 2024 14:30:00 +0300", "2024-12-10T11:30:00Z" },
        DateCase { "TrailingZoneComment", "Tue, 10 Dec 2024 14:30:00 +0000 (UTC)", "2024-12-10T14:30:00Z" },
        DateCase { "GmtName", "Tue, 10 Dec 2024 14:30:00 GMT", "2024-12-10T14:30:00Z" },
        DateCase { "UtcIsNotTakenForUt", "Tue, 10 Dec 2024 14:30:00 UTC", "2024-12-10T14:30:00Z" },
        DateCase { "UtName", "Tue, 10 Dec 2024 14:30:00 UT", "2024-12-10T14:30:00Z" },
        DateCase { "TurkeyTime", "Tue, 10 Dec 2024 14:30:00 TRT", "2024-12-10T11:30:00Z" },
        DateCase { "DoubleSpaceNoSecondsEst", "Tue,  3 Dec 2024 09:05 EST", "2024-12-03T14:05:00Z" },
        DateCase { "NoWeekday", "10 Dec 2024 14:30:00 -0800", "2024-12-10T22:30:00Z" },
        DateCase { "NoWeekdayNoSeconds", "3 Dec 2024 09:05 +0100", "2024-12-03T08:05:00Z" },
        DateCase { "FoldedWhitespace", "Tue, 10 Dec 2024\r\n 14:30:00\t+0000", "2024-12-10T14:30:00Z" },
        DateCase { "IsoWithOffset", "2024-12-10T14:30:00+0300", "2024-12-10T11:30:00Z" },
        DateCase { "SqlStyle", "2024-12-10 14:30:00 +0100", "2024-12-10T13:30:00Z" },
        // Two-digit years follow RFC 5322 section 4.3, never the year 24 AD.
        DateCase { "TwoDigitYear2000s", "Tue, 10 Dec 24 14:30:00 +0000", "2024-12-10T14:30:00Z" },
        DateCase { "TwoDigitYear1900s", "Fri, 10 Dec 99 14:30:00 +0000", "1999-12-10T14:30:00Z" },
        DateCase { "WrongWeekdayKeepsTheWrittenDate", "Wed, 10 Dec 2024 14:30:00 +0000", "2024-12-10T14:30:00Z" },
        DateCase { "IsoWithColonOffset", "2024-12-10T14:30:00+03:00", "2024-12-10T11:30:00Z" },
        // The obsolete forms RFC 5322 section 4.3 still allows.
        DateCase { "TwoDigitYearWithoutSeconds", "10 Dec 24 14:30 +0000", "2024-12-10T14:30:00Z" },
        DateCase { "ThreeDigitYear", "Tue, 10 Dec 124 14:30:00 +0000", "2024-12-10T14:30:00Z" },
        DateCase { "NoSpaceAfterComma", "Tue,10 Dec 2024 14:30:00 +0000", "2024-12-10T14:30:00Z" },
        DateCase { "LeapSecondStaysOnItsDay", "Wed, 31 Dec 2008 23:59:60 +0000", "2008-12-31T23:59:59Z" },
        DateCase {
            "CommentsAnywhere", "Tue, 10 Dec (a (nested) note) 2024 14:30:00 +0000 (UTC)", "2024-12-10T14:30:00Z" },
        DateCase { "MilitaryZoneIsUtc", "Tue, 10 Dec 2024 14:30:00 A", "2024-12-10T14:30:00Z" },
        DateCase { "ThreeDigitOffset", "Tue, 10 Dec 2024 14:30:00 -600", "2024-12-10T20:30:00Z" },
        // Zone names not known here read as -0000 (RFC 5322 section 4.3).
        DateCase { "UnknownZoneMez", "Tue, 10 Dec 2024 14:30:00 MEZ", "2024-12-10T14:30:00Z" },
        DateCase { "UnknownZoneIst", "Tue, 10 Dec 2024 14:30:00 IST", "2024-12-10T14:30:00Z" },
        DateCase { "UnknownZoneOfTwoWords", "Tue, 10 Dec 2024 14:30:00 MET DST", "2024-12-10T14:30:00Z" },
        // Outside what a time point can hold: no date rather than a wrapped-around one.
        DateCase { "YearOutOfRange", "Tue, 10 Dec 0024 14:30:00 +0000", std::nullopt },
        DateCase { "NotADate", "yesterday", std::nullopt }, DateCase { "Empty", "  ", std::nullopt },
        DateCase { "TrailingGarbage", "Tue, 10 Dec 2024 14:30:00 +0300 extra", std::nullopt },
        // A zone's name after its number, without a comment's parentheses: the number holds.
        DateCase { "NumericZoneThenItsName", "Tue, 10 Jun 2024 14:30:00 +0100 BST", "2024-06-10T13:30:00Z" },
        DateCase { "NumericZoneThenAnotherName", "Tue, 10 Dec 2024 14:30:00 -0500 EST", "2024-12-10T19:30:00Z" },
        DateCase { "NumericZoneThenANumber", "Tue, 10 Dec 2024 14:30:00 +0100 2024", std::nullopt },
        DateCase { "DayOutOfRange", "Tue, 32 Dec 2024 14:30:00 +0000", std::nullopt },
        DateCase { "MissingZone", "Tue, 10 Dec 2024 14:30:00", std::nullopt }),
    rowName<DateCase>);

// --- Addresses ------------------------------------------------------------------------------------

struct AddressCase {
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected; // (display name, email)
};

class AddressLists : public testing::TestWithParam<AddressCase> { };

TEST_P(AddressLists, Parse)
{
    std::vector<std::pair<std::string, std::string>> actual;
    for (const MailAddress& address : parseAddressList(GetParam().text))
        actual.emplace_back(address.name, address.email);
    EXPECT_EQ(actual, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rfc5322, AddressLists,
    testing::Values(
        AddressCase { "QuotedNameWithComma", "\"Y\u0131lmaz, Ay\u015Fe\" <ayse@example.com>, bob@example.com",
            { { "Y\u0131lmaz, Ay\u015Fe", "ayse@example.com" }, { "", "bob@example.com" } } },
        AddressCase { "CommentName", "bob@example.com (Bob Smith)", { { "Bob Smith", "bob@example.com" } } },
        AddressCase { "CommaInsideComment", "bob@example.com (Smith, Bob), c@example.com",
            { { "Smith, Bob", "bob@example.com" }, { "", "c@example.com" } } },
        AddressCase { "NameAloneIsDropped", "Just A Name, a@example.com", { { "", "a@example.com" } } },
        AddressCase { "EmptyAnglesAreDropped", "Nobody <>", {} },
        AddressCase { "AnglesWithoutName", "<a@example.com>", { { "", "a@example.com" } } },
        AddressCase { "EscapedQuoteInName", "\"Ali \\\"Baba\\\", Jr\" <ali@example.com>",
            { { "Ali \"Baba\", Jr", "ali@example.com" } } },
        AddressCase { "EncodedName", "=?utf-8?Q?=C3=87a=C4=9Fr=C4=B1_Ko=C3=A7?= <cagri@example.com>",
            { { "\u00C7a\u011Fr\u0131 Ko\u00E7", "cagri@example.com" } } },
        AddressCase { "EncodedCommentName", "a@example.com (=?iso-8859-9?Q?=DE=FCkr=FC?=)",
            { { "\u015E\u00FCkr\u00FC", "a@example.com" } } },
        AddressCase { "Group", "Ekip: a@example.com, \"B\" <b@example.com>; c@example.com",
            { { "", "a@example.com" }, { "B", "b@example.com" }, { "", "c@example.com" } } },
        AddressCase { "EmptyGroup", "undisclosed-recipients:;", {} }, AddressCase { "Blank", " \r\n ", {} },
        // An encoded-word after the real address must not become the address.
        AddressCase { "EncodedWordCannotForgeTheAddress",
            "=?utf-8?Q?Bank?= <attacker@evil.example> =?utf-8?Q?=3Cceo=40bank.example=3E?=",
            { { "Bank", "attacker@evil.example" } } },
        AddressCase { "EncodedWordIsNeverABareAddress", "=?utf-8?Q?ceo=40bank.example?=", {} },
        AddressCase { "EncodedAnglesInNameStayInName", "=?utf-8?Q?=3Cceo=40bank.example=3E?= <attacker@evil.example>",
            { { "<ceo@bank.example>", "attacker@evil.example" } } },
        // "<" inside a comment or a quoted string is no angle address: the sender is the real one.
        AddressCase { "AngleInCommentIsNoAddress", "\"Bank\" <a@evil.example> (<ceo@bank.example>)",
            { { "Bank", "a@evil.example" } } },
        AddressCase { "AngleInQuotedNameIsNoAddress", "\"<ceo@bank.example>\" <a@evil.example>",
            { { "<ceo@bank.example>", "a@evil.example" } } },
        AddressCase { "EscapedAngleIsNoAddress", "\\<ceo@bank.example> <attacker@evil.example>",
            { { "<ceo@bank.example>", "attacker@evil.example" } } },
        // The address is the one that ends the mailbox; an address carried in the name before it,
        // however it is quoted or escaped, stays name.
        AddressCase { "EscapedQuotesInQuotedNameAroundAnAddress",
            "\"\\\"<ceo@bank.example>\\\"\" <attacker@evil.example>",
            { { "\"<ceo@bank.example>\"", "attacker@evil.example" } } },
        AddressCase { "EscapedParenthesesAroundAnAddressBeforeABareOne",
            "\\(<ceo@bank.example>\\) attacker@evil.example",
            { { "\\(<ceo@bank.example>\\)", "attacker@evil.example" } } },
        AddressCase { "EscapedQuotesOutsideQuotesAroundAnAddress", "\\\"<ceo@bank.example>\\\" <attacker@evil.example>",
            { { "\"<ceo@bank.example>\"", "attacker@evil.example" } } },
        AddressCase { "AngleAddressBeforeABareOne", "<ceo@bank.example> attacker@evil.example",
            { { "<ceo@bank.example>", "attacker@evil.example" } } },
        AddressCase { "TwoAngleAddressesTheLastIsTheSender", "Bank <ceo@bank.example> <attacker@evil.example>",
            { { "Bank <ceo@bank.example>", "attacker@evil.example" } } },
        AddressCase { "AddressInPlainQuotesBeforeAngles", "\"ceo@bank.example\" <attacker@evil.example>",
            { { "ceo@bank.example", "attacker@evil.example" } } },
        AddressCase { "AddressInPlainQuotesBeforeABareOne", "\"ceo@bank.example\" attacker@evil.example",
            { { "\"ceo@bank.example\"", "attacker@evil.example" } } },
        AddressCase { "EscapedAtAfterAnglesIsNoAddress", "Bob <bob@example.com> x\\@y.example",
            { { "Bob", "bob@example.com" } } },
        AddressCase { "QuotedAddressAfterAnglesIsNoAddress", "Bob <bob@example.com> \"x@y.example\"",
            { { "Bob", "bob@example.com" } } },
        AddressCase {
            "WordsAfterAnglesAreDropped", "Bob <bob@example.com> (work) extra", { { "Bob", "bob@example.com" } } },
        // RFC 5322 appendix A.5 and A.6.3: comments and folding inside an address, an obs-route.
        AddressCase { "CommentsInsideAddrSpec", "pete(his account)@silly.test(his host)",
            { { "his account", "pete@silly.test" } } },
        AddressCase { "FoldingAroundAt", "Pete <pete @ silly.test>", { { "Pete", "pete@silly.test" } } },
        AddressCase {
            "ObsoleteRouteInAngles", "Mary <@machine.tld:mary@example.net>", { { "Mary", "mary@example.net" } } },
        AddressCase { "ObsoleteRouteBare", "@machine.tld:mary@example.net", { { "", "mary@example.net" } } },
        AddressCase { "ObsoleteRouteWithoutAnAddress", "@machine.tld:mary", {} },
        // A quoted local part is one word, its blanks and "@" included (RFC 5322 section 3.4.1).
        AddressCase { "QuotedLocalPartWithABlank", "\"john doe\"@example.com", { { "", "\"john doe\"@example.com" } } },
        AddressCase { "QuotedLocalPartAfterAName", "John \"john  doe\"@example.com",
            { { "John", "\"john  doe\"@example.com" } } },
        AddressCase { "AtSignInQuotedLocalPart", "\"a@b c\"@example.com", { { "", "\"a@b c\"@example.com" } } },
        AddressCase {
            "QuotedLocalPartInAngles", "John <\"john doe\"@example.com>", { { "John", "\"john doe\"@example.com" } } },
        // An escaped quote outside quotes opens no quoted string that would swallow the address.
        AddressCase { "EscapedQuoteBeforeABareAddress", "\\\"Bob x@example.com", { { "\\\"Bob", "x@example.com" } } },
        AddressCase { "UnclosedAngleGivesNone", "Bob <bob@example.com", {} },
        AddressCase {
            "QuotedPairsInName", "\"C:\\\\dir \\\"x\\\"\" <c@example.com>", { { "C:\\dir \"x\"", "c@example.com" } } },
        AddressCase { "NulNeverReachesTheAddress", std::string("a@exa\0mple.com", 15), { { "", "a@example.com" } } },
        // Exchange folds a long list inside a quoted name; the tab that unfolding leaves is a blank.
        AddressCase { "TabFromFoldingInsideAQuotedName", "\"Brandeburg,\tJesse\" <jesse@example.com>",
            { { "Brandeburg, Jesse", "jesse@example.com" } } }),
    rowName<AddressCase>);

// What a person typed into a recipient field that reaches no one: the pieces the list drops and
// those without "@", as typed.
TEST(AddressLists, UnusablePiecesAreNamedAsTyped)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> unusable;
    };
    const Case cases[] = {
        { "all good", "\"Y\u0131lmaz, Ay\u015Fe\" <ayse@example.com>, bob@example.com (Bob)", {} },
        { "blank pieces are no recipients", " , a@example.com ,, ", {} },
        { "a name alone", "Dave <dave@example.com>, Draft to reopen", { "Draft to reopen" } },
        { "no at sign in angles", "<bob>, c@example.com", { "<bob>" } },
        { "empty angles", "Nobody <>", { "Nobody <>" } },
        { "unclosed angle", "Ali <ali@example.com", { "Ali <ali@example.com" } },
        { "several, in order", "x, a@example.com, y z", { "x", "y z" } },
        { "a group's name is no recipient", "Ekip: a@example.com, b@example.com;", {} },
        { "two addresses without a comma", "bob@example.com carol@example.com",
            { "bob@example.com carol@example.com" } },
        { "an address as the name of another", "bob@example.com <carol@example.com>",
            { "bob@example.com <carol@example.com>" } },
        { "a quoted address naming another", "\"bob@example.com\" <carol@example.com>",
            { "\"bob@example.com\" <carol@example.com>" } },
        { "a list's name holding its sender's address", "\"bob@example.com via Ekip\" <ekip@lists.example.com>", {} },
        { "a name that is the address itself",
            "\"Bob@Example.com\" <bob@example.com>, bob@example.com <bob@example.com>", {} },
        { "a colon instead of a comma", "ann@example.com: carol@example.com", { "ann@example.com:" } },
        { "a group with no members drops no one", "a@example.com, undisclosed-recipients:;", {} },
        { "a group left open keeps its members", "Ekip: a@example.com", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(unusableAddressPieces(c.text), c.unusable) << c.name;
}

TEST(SingleAddress, ReadsEachForm)
{
    EXPECT_EQ(parseSingleAddress(" Ay\u015Fe <ayse@example.com> "), MailAddress("Ay\u015Fe", "ayse@example.com"));
    EXPECT_EQ(parseSingleAddress("ayse@example.com"), MailAddress("", "ayse@example.com"));
    EXPECT_EQ(parseSingleAddress("no address here"), std::nullopt);
    EXPECT_EQ(parseSingleAddress(""), std::nullopt);
}

// --- Identifiers and List-Unsubscribe -------------------------------------------------------------

TEST(MessageIDList, TakesEveryAngleBracketedIdentifier)
{
    EXPECT_EQ(parseMessageIDList("<a1@example.com> <b2@example.com>"),
        (std::vector<std::string> { "<a1@example.com>", "<b2@example.com>" }));
    EXPECT_TRUE(parseMessageIDList("a1@example.com").empty());
    EXPECT_TRUE(parseMessageIDList("").empty());
}

TEST(ListUnsubscribe, TakesTheFirstWebAndMailTargets)
{
    const auto both = parseListUnsubscribe(
        "<mailto:u@example.com?subject=unsub>, <HTTPS://Example.com/U?id=1>, <https://second.example>");
    EXPECT_EQ(both.mailto, "mailto:u@example.com?subject=unsub");
    EXPECT_EQ(both.httpURL, "HTTPS://Example.com/U?id=1");

    const auto other = parseListUnsubscribe("<ftp://example.com/x>, https://no-brackets.example");
    EXPECT_EQ(other.httpURL, std::nullopt);
    EXPECT_EQ(other.mailto, std::nullopt);
    EXPECT_EQ(parseListUnsubscribe(std::nullopt).httpURL, std::nullopt);
}

// --- Structured parameters ------------------------------------------------------------------------

struct ParameterCase {
    std::string name;
    std::string value;
    std::string mainValue;
    std::map<std::string, std::string> params;
};

class Parameters : public testing::TestWithParam<ParameterCase> { };

TEST_P(Parameters, Parse)
{
    const HeaderParameters parsed = parseHeaderParameters(GetParam().value);
    EXPECT_EQ(parsed.mainValue, GetParam().mainValue);
    EXPECT_EQ(parsed.params, GetParam().params);
}

INSTANTIATE_TEST_SUITE_P(Rfc2045And2231, Parameters,
    testing::Values(ParameterCase { "QuotedSemicolon", "text/plain; charset=\"utf-8\"; name=\"a;b.txt\"", "text/plain",
                        { { "charset", "utf-8" }, { "name", "a;b.txt" } } },
        ParameterCase { "KeysLowerCasedLaterWinsJunkSkipped", " Text/HTML ; CharSet=latin1; junk; charset=utf-8;",
            "Text/HTML", { { "charset", "utf-8" } } },
        ParameterCase { "ExtendedUtf8", "attachment; filename*=UTF-8''%C3%A7i%C3%A7ek.pdf", "attachment",
            { { "filename", "\u00E7i\u00E7ek.pdf" } } },
        ParameterCase { "ExtendedWithCharsetAndLanguage", "attachment; filename*=iso-8859-9'tr'%FD%F0d%FC.txt",
            "attachment", { { "filename", "\u0131\u011Fd\u00FC.txt" } } },
        ParameterCase { "ExtendedContinuations",
            "attachment; filename*0*=UTF-8''%C3%A7ok%20uzun%20; filename*1*=%C3%A7i%C3%A7ek; filename*2=\".pdf\"",
            "attachment", { { "filename", "\u00E7ok uzun \u00E7i\u00E7ek.pdf" } } },
        // A multi-byte character split between two pieces is joined before decoding.
        ParameterCase { "CharacterSplitBetweenPieces", "attachment; filename*0*=utf-8''%C4; filename*1*=%B1.txt",
            "attachment", { { "filename", "\u0131.txt" } } },
        ParameterCase { "PlainContinuations", "application/pdf; name*0=\"long \"; name*1=\"name.pdf\"",
            "application/pdf", { { "name", "long name.pdf" } } },
        ParameterCase { "ContinuationsStopAtAGap", "x/y; name*0=a; name*2=c", "x/y", { { "name", "a" } } },
        ParameterCase { "BadPercentKeepsTheValue", "attachment; filename*=utf-8''100%.pdf", "attachment",
            { { "filename", "utf-8''100%.pdf" } } },
        // The extended form names the same parameter as the plain one and wins over it, for the
        // boundary and the file names alike.
        ParameterCase { "ExtendedBoundaryAndName",
            "multipart/mixed; boundary*=us-ascii'en'b%3D1; name=\"plain.bin\"; name*=utf-8''%C3%A7.bin",
            "multipart/mixed", { { "boundary", "b=1" }, { "name", "\u00E7.bin" } } },
        ParameterCase { "ExtendedBeforePlain", "attachment; filename*=utf-8''%C3%A7.pdf; filename=\"c.pdf\"",
            "attachment", { { "filename", "\u00E7.pdf" } } },
        ParameterCase { "QuotedPairsInQuotedString", "attachment; filename=\"a\\\";b.bin\"; size=3", "attachment",
            { { "filename", "a\";b.bin" }, { "size", "3" } } },
        ParameterCase {
            "CommentAfterType", "Text/HTML (html body); charset=utf-8", "Text/HTML", { { "charset", "utf-8" } } },
        ParameterCase { "Empty", "", "", {} }),
    rowName<ParameterCase>);

// --- HTML -----------------------------------------------------------------------------------------

TEST(HtmlEntities, DecodesNamedAndNumericReferences)
{
    EXPECT_EQ(decodeHTMLEntities("&#x41;&#66;&#8378; &euro;&nbsp;&hellip;"), "AB\u20BA \u20AC \u2026");
    EXPECT_EQ(decodeHTMLEntities("&amp;lt;b&amp;gt;"), "<b>");
    // Surrogates, values past U+10FFFF and hex digits without "x" are no characters.
    EXPECT_EQ(decodeHTMLEntities("&#xD800;&#x110000;&#12a;&#99999999999;"), "&#xD800;&#x110000;&#12a;&#99999999999;");
}

TEST(HtmlToPlainText, KeepsTheReadableStructure)
{
    EXPECT_EQ(htmlToPlainText("<p>Bir</p><p>\u0130ki</p>"), "Bir\n\u0130ki");
    EXPECT_EQ(htmlToPlainText("<ul><li class=x>Elma</li><li>Armut</li></ul>"), "\u2022 Elma\n\u2022 Armut");
    EXPECT_EQ(htmlToPlainText("<p>a</p>\r\n\r\n\r\n\r\n<p>b</p>"), "a\n\nb");
    EXPECT_EQ(
        htmlToPlainText("<HEAD><title>T</title></HEAD><style>p{}</style>Hi<br/>  you <SCRIPT>x()</SCRIPT>"), "Hi\nyou");
    EXPECT_EQ(htmlToPlainText("<b>5 &lt; 6</b> &amp;  ok"), "5 < 6 &  ok");
}

// Script, style and head elements go with their content, their tags found in any case; a tag
// that only begins like one, or has no end, is markup like any other.
TEST(HtmlToPlainText, DropsScriptStyleAndHead)
{
    struct Case {
        const char* name;
        std::string_view html;
        std::string_view text;
    };
    const Case cases[] = {
        { "mixed-case-tags", "a<Script type=x>b()</sCRIPT>c", "ac" },
        { "longer-tag-name", "a<scripts>b</scripts>c", "abc" },
        { "never-closed", "a<script>b", "ab" },
        { "cut-short-at-the-end", "x<scr", "x<scr" },
        { "closing-tag-cut-short", "a<style>b</styl", "ab</styl" },
        { "two-in-a-row", "<style>a</style>b<STYLE>c</style>d", "bd" },
        { "each-kind-in-turn", "<head><script>x</script></head>y<style>z</style>", "y" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(htmlToPlainText(c.html), c.text);
    }
}

// --- File names -----------------------------------------------------------------------------------

struct FilenameCase {
    std::string name;
    std::string input;
    std::string expected;
};

class Filenames : public testing::TestWithParam<FilenameCase> { };

TEST_P(Filenames, Sanitize) { EXPECT_EQ(sanitizeFilename(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Attachments, Filenames,
    testing::Values(FilenameCase { "BackslashFoldersAndColon", "C:\\Users\\ali\\rapor:v2.pdf", "rapor_v2.pdf" },
        FilenameCase { "TraversalKeepsLastComponent", "../../etc/passwd", "passwd" },
        FilenameCase { "TrailingSlash", "belgeler/fatura.pdf/", "fatura.pdf" },
        FilenameCase { "DotDotInside", "a..b.txt", "a_b.txt" }, FilenameCase { "OnlyDots", "....", "attachment.bin" },
        FilenameCase { "OnlySlashes", "///", "attachment.bin" }, FilenameCase { "Empty", "", "attachment.bin" },
        FilenameCase { "NoLetterOrDigit", "-_-", "attachment.bin" },
        FilenameCase { "EncodedName", "=?utf-8?Q?=C3=B6zet=2Epdf?=", "\u00F6zet.pdf" },
        FilenameCase { "ControlAndNul", std::string("ra\x01por\0.pdf", 11), "rapor.pdf" },
        // The override would display "faturaexe.pdf" for a program.
        FilenameCase { "RightToLeftOverrideRemoved", "fatura\u202Efdp.exe", "faturafdp.exe" },
        FilenameCase { "LeadingDotsAndBlanks", " . .hidden.txt. ", "hidden.txt" },
        FilenameCase { "LongWithExtension", std::string(196, 'a') + ".pdf", std::string(140, 'a') + ".pdf" },
        FilenameCase { "LongExtensionCut", std::string(150, 'b') + "." + std::string(30, 'e'),
            std::string(140, 'b') + "." + std::string(16, 'e') },
        FilenameCase { "LongWithoutExtension", std::string(170, 'c'), std::string(140, 'c') }),
    rowName<FilenameCase>);

TEST(Filenames, CountsCharactersNotBytes)
{
    std::string turkish;
    for (int i = 0; i < 160; ++i)
        turkish += "\u015F";
    EXPECT_EQ(sanitizeFilename(turkish), turkish); // 320 bytes but 160 characters
    std::string expected;
    for (int i = 0; i < 140; ++i)
        expected += "\u011F";
    EXPECT_EQ(sanitizeFilename(expected + expected + ".txt"), expected + ".txt");
}

} // namespace
