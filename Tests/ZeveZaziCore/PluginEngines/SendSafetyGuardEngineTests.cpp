#include "ZeveZaziCore/PluginEngines/SendSafetyGuardEngine.h"

#include <gtest/gtest.h>

using namespace zevezazi;
using reruvaz::ZirnLanguage;
namespace guard = zevezazi::SendSafetyGuardEngine;

namespace {

std::string reasonFor(std::string subject, std::string body, guard::Config config = {},
    std::vector<std::string> attachments = {}, ZirnLanguage language = ZirnLanguage::en)
{
    MailDraft draft;
    draft.subject = std::move(subject);
    draft.bodyText = std::move(body);
    draft.attachmentPaths = std::move(attachments);
    const auto result = guard::inspect(draft, config, language);
    EXPECT_FALSE(result.appendHTML || result.replaceHTML || result.trackingToken);
    EXPECT_TRUE(result.extraHeaders.empty() && result.badges.empty());
    return result.blockSendReason.value_or("");
}

std::string attachmentReason(std::string_view phrase)
{
    return "You mentioned '" + std::string(phrase) + "' but didn't attach any file.";
}

} // namespace

TEST(SendSafetyGuardEngine, ForgottenAttachments)
{
    struct Row {
        const char* name;
        std::string subject;
        std::string body;
        std::string expected;
    };
    const Row rows[] = {
        { "first-phrase-in-list-wins", "Rapor", "Dosya ekte bilginize.", attachmentReason("ekte") },
        { "attached-before-please-find", "", "Please find attached the report", attachmentReason("attached") },
        { "ekteki-own-phrase", "", "ekteki dosya", attachmentReason("ekteki") },
        { "glued-to-a-letter", "", "dekte bir şey", "" },
        { "quoted-line", "", "Hi\n> see attached\n   > ekte", "" },
        { "crlf-quoted-line", "", "Hi\r\n> see attached\r\nThanks", "" },
        // Turkish case rules make "I" dotless; folding ı with i keeps English capitals caught.
        { "capitals-dotless-i", "", "ATTACHING THE FILE NOW", attachmentReason("attaching the") },
        { "capitals-attached", "", "I HAVE ATTACHED IT", attachmentReason("attached") },
        { "subject-counts", "Ekte fatura", "", attachmentReason("ekte") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reasonFor(row.subject, row.body), row.expected);
    }
    EXPECT_EQ(reasonFor("", "see attached", {}, { "/tmp/a.pdf" }), "");
    EXPECT_EQ(reasonFor("", "see attached", {}, {}, ZirnLanguage::tr),
        "Metinde 'attached' ifadesi geçiyor ancak hiçbir dosya eklenmedi.");
}

TEST(SendSafetyGuardEngine, SecretsAndCards)
{
    struct Row {
        const char* name;
        std::string body;
        std::string expected;
    };
    const Row rows[] = {
        { "openai", "key sk-abcdefghijklmnop1234 here",
            "Possible leaked secret detected: OpenAI / API Secret (sk-...)." },
        { "github-fine-grained", "github_pat_11ABCDEFG0123456789_abcdef",
            "Possible leaked secret detected: GitHub Personal Access Token (ghp_...)." },
        { "aws", "AKIAABCDEFGHIJKLMNOP", "Possible leaked secret detected: AWS Access Key (AKIA...)." },
        { "aws-too-short", "AKIAABCDEFGHIJKLMNO", "" },
        { "two-kinds-one-reason", "AKIAABCDEFGHIJKLMNOP and ghp_abcdefghijklmnopqrstuvwxyz",
            "Possible leaked secret detected: GitHub Personal Access Token (ghp_...)." },
        { "pem", "-----BEGIN OPENSSH PRIVATE KEY-----", "Possible leaked secret detected: Private Key Block." },
        { "card-blanks", "4111 1111 1111 1111",
            "Possible credit card number detected (\u2022\u2022\u2022\u2022 1111)." },
        { "card-hyphens", "4111-1111-1111-1111",
            "Possible credit card number detected (\u2022\u2022\u2022\u2022 1111)." },
        { "card-one-digit-off", "4111 1111 1111 1112", "" },
        { "zeros", "0000000000000000", "" },
        { "twenty-digits", "41111111111111111111", "" },
        { "twelve-digits", "411111111111", "" },
        { "arabic-indic-digits",
            "\u0664\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661"
            "\u0661\u0661",
            "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reasonFor("", row.body), row.expected);
    }
}

TEST(SendSafetyGuardEngine, TogglesAndOrder)
{
    const std::string body = "4111 1111 1111 1111, see attached sk-abcdefghijklmnop1234";
    EXPECT_EQ(reasonFor("", body),
        attachmentReason("attached")
            + "\nPossible leaked secret detected: OpenAI / API Secret (sk-...).\n"
              "Possible credit card number detected (\u2022\u2022\u2022\u2022 1111).");
    EXPECT_EQ(reasonFor("", "4111 1111 1111 1111", { { "checkCreditCards", " OFF " } }), "");
    EXPECT_NE(reasonFor("", "4111 1111 1111 1111", { { "checkCreditCards", "maybe" } }), "");
    EXPECT_EQ(
        reasonFor("", body,
            { { "checkMissingAttachments", "0" }, { "checkLeakedSecrets", "no" }, { "checkCreditCards", "false" } }),
        "");
}

TEST(SendSafetyGuardEngine, Luhn)
{
    EXPECT_TRUE(guard::isValidLuhn("4111111111111111"));
    EXPECT_FALSE(guard::isValidLuhn("4111111111111112"));
    EXPECT_FALSE(guard::isValidLuhn("4111 1111 1111 1111"));
    EXPECT_FALSE(guard::isValidLuhn("411111111111")); // 12 digits
}
