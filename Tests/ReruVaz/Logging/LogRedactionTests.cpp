#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ReruVaz/Logging/ZirnAppLogger.h"

namespace reruvaz {
namespace {

struct RedactionCase {
    const char* name;
    std::string_view in;
    std::string_view out;
};

constexpr RedactionCase kRedactionCases[] = {
    // Bearer credentials: 8 characters and more are hidden, the word and its blank stay.
    { "bearer-header", "Authorization: Bearer abcdefgh12", "Authorization: Bearer [REDACTED]" },
    { "bearer-any-case-tab", "BEARER\tabc.def_gh-1", "BEARER\t[REDACTED]" },
    { "bearer-exactly-8", "bearer 12345678", "bearer [REDACTED]" },
    { "bearer-short-kept", "Bearer abc1234", "Bearer abc1234" },
    // Vendor keys.
    { "openai-key", "using sk-abcdefghij1234 now", "using [REDACTED_KEY] now" },
    { "openai-project-key", "sk-proj-AbC_123-xyz7890", "[REDACTED_KEY]" },
    { "openai-key-too-short", "sk-123456789", "sk-123456789" },
    { "openai-prefix-inside-word", "task-1234567890abcdef", "task-1234567890abcdef" },
    { "google-key", "key=AIzaSyA1234567890abcdefgh", "key=[REDACTED_KEY]" },
    { "google-key-too-short", "AIza123456789012345", "AIza123456789012345" },
    // Named secrets keep the name, the blanks and the separator.
    { "named-equals", "password=hunter2", "password=[REDACTED]" },
    { "named-blanks-kept", "password = hunter2", "password = [REDACTED]" },
    { "named-colon-stops-at-comma", "api_key: abc, next", "api_key: [REDACTED], next" },
    { "named-api-key-forms", "API-KEY=a apikey=b Api_Key:c",
        "API-KEY=[REDACTED] apikey=[REDACTED] Api_Key:[REDACTED]" },
    { "named-suffix-token", "access_token=abc;refresh", "access_token=[REDACTED];refresh" },
    { "named-two-in-a-row", "password=a token=b", "password=[REDACTED] token=[REDACTED]" },
    { "named-non-ascii-around", "şifre password=çok gizli", "şifre password=[REDACTED] gizli" },
    // Quoted and JSON forms.
    { "json-password", R"({"password":"hunter2","user":"bob"})", R"({"password":"[REDACTED]","user":"bob"})" },
    { "json-blanks", R"({"access_token": "ya29.a0-b/c"})", R"({"access_token": "[REDACTED]"})" },
    // Like any unquoted value, it runs to the next blank, comma, semicolon or quote.
    { "json-number", R"({"token":12345})", R"({"token":[REDACTED])" },
    { "json-key-with-blank-before-colon", R"({"api_key" : "x"})", R"({"api_key" : "[REDACTED]"})" },
    { "single-quoted", "password='hunter 2'", "password='[REDACTED]'" },
    { "single-quoted-key", "{'secret': 'abc'}", "{'secret': '[REDACTED]'}" },
    { "double-quoted-blank", R"(token="x y")", R"(token="[REDACTED]")" },
    { "escaped-quote-inside", R"(secret="a\"b" next)", R"(secret="[REDACTED]" next)" },
    { "unterminated-quote", R"(password="abc def)", R"(password="[REDACTED])" },
    { "escaped-json", R"(body={\"password\":\"hunter2\"})", R"(body={\"password\":\"[REDACTED]\"})" },
    { "escaped-value", R"(password=\"hunter2\")", R"(password=\"[REDACTED]\")" },
    // SASL.
    { "xoauth2-raw",
        "user=a@b.com\x01"
        "auth=Bearer ya29.a0/b+c=\x01\x01",
        "user=a@b.com\x01"
        "auth=Bearer [REDACTED]\x01\x01" },
    { "xoauth2-imap-base64",
        "A1 AUTHENTICATE XOAUTH2 dXNlcj1hQGIuY29tAWF1dGg9QmVhcmVyIHlhMjkAAQE=", "A1 AUTHENTICATE XOAUTH2 [REDACTED]" },
    { "xoauth2-smtp-base64", "AUTH XOAUTH2 dXNlcj1hQGIuY29tAWF1dGg9", "AUTH XOAUTH2 [REDACTED]" },
    { "plain-smtp-base64", "auth plain AGFsaWNlAHNlY3JldA==", "auth plain [REDACTED]" },
    // Ordinary text stays as it is.
    { "prose", "password reset requested; tokenizer ready; secretary: Bob",
        "password reset requested; tokenizer ready; secretary: Bob" },
    { "empty", "", "" },
};

TEST(LogRedaction, RedactsEveryFormAndLeavesTheRest)
{
    for (const auto& c : kRedactionCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnAppLogger::redactSecrets(c.in), c.out);
    }
}

// A message may be logged again after redaction (a line quoted in an error); the output must
// be a fixed point, or a second pass could mangle or reveal text.
TEST(LogRedaction, RedactedTextIsLeftAlone)
{
    for (const auto& c : kRedactionCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnAppLogger::redactSecrets(c.out), c.out);
    }
}

// A regular-expression engine that keeps a record per character gives up on long runs, and a
// search that gives up leaves the secret in the text. Half a megabyte is past where that
// happened.
TEST(LogRedaction, RedactsValuesFarLongerThanUsual)
{
    struct Case {
        const char* prefix;
        char filler;
        const char* expected;
    };
    const Case cases[] = {
        { "Authorization: Bearer ", 'a', "Authorization: Bearer [REDACTED] end" },
        { "key sk-", 'a', "key [REDACTED_KEY] end" },
        { "password=", 'a', "password=[REDACTED] end" },
        { "token=\"", 'a', "token=\"[REDACTED]\" end" },
        { "AUTH PLAIN ", 'A', "AUTH PLAIN [REDACTED] end" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::string closing = std::string(c.prefix).back() == '"' ? "\" end" : " end";
        const std::string message = c.prefix + std::string(512 * 1024, c.filler) + closing;
        EXPECT_EQ(ZirnAppLogger::redactSecrets(message), c.expected);
    }
}

} // namespace
} // namespace reruvaz
