#include "ReruVaz/AI/ZirnAIClientError.h"

#include <gtest/gtest.h>

#include "ReruVaz/AI/ZirnAIClient.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {
namespace {

TEST(ZirnAIClientErrors, MapsFailedReplies)
{
    const std::string longMessage(350, 'm');
    // "é" as two code points (e + combining acute): one character, three bytes.
    std::string decomposed;
    for (int i = 0; i < 301; ++i)
        decomposed += "e\xCC\x81";
    struct Row {
        const char* name;
        int status;
        std::string body;
        ZirnAIClientError expected;
    };
    const Row rows[] = {
        { "402-budget-code-any-case", 402,
            R"({"error":{"code":"APP_BUDGET_EXCEEDED","app":"Mail","message":"daily cap"}})",
            ZirnAIClientError::appBudgetExceeded("Mail", "daily cap") },
        { "402-budget-in-plain-text", 402, "Error: app_budget_exceeded for this app",
            ZirnAIClientError::appBudgetExceeded(std::nullopt, std::nullopt) },
        { "402-top-level-members-first", 402,
            R"({"code":"app_budget_exceeded","app":"Top","message":"top","error":{"app":"Inner","message":"inner"}})",
            ZirnAIClientError::appBudgetExceeded("Top", "top") },
        { "402-other-json", 402, R"({"error":{"message":"balance too low","code":"insufficient"}})",
            ZirnAIClientError::insufficientCredits("balance too low") },
        { "402-empty", 402, "", ZirnAIClientError::insufficientCredits(std::nullopt) },
        { "400-budget-code-is-only-a-message", 400, R"({"error":{"code":"app_budget_exceeded"}})",
            ZirnAIClientError::httpError(400, "app_budget_exceeded") },
        { "401-error-as-text", 401, R"({"error":"invalid_token"})",
            ZirnAIClientError::httpError(401, "invalid_token") },
        { "429-type-when-no-code", 429, R"({"error":{"type":"rate_limit","code":7}})",
            ZirnAIClientError::httpError(429, "rate_limit") },
        { "500-empty", 500, "", ZirnAIClientError::httpError(500, "") },
        { "502-raw-text-trimmed", 502, "\n  Bad gateway  \r\n", ZirnAIClientError::httpError(502, "Bad gateway") },
        { "503-invalid-utf8-has-no-raw-text", 503, "\xFF\xFE oops", ZirnAIClientError::httpError(503, "") },
        { "500-message-cut-to-300", 500, R"({"message":")" + longMessage + R"("})",
            ZirnAIClientError::httpError(500, std::string(300, 'm')) },
        { "500-cut-counts-characters-not-bytes", 500, decomposed,
            ZirnAIClientError::httpError(500, decomposed.substr(0, 300 * 3)) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZirnAIClient::parseHTTPError(row.status, row.body), row.expected)
            << ZirnAIClient::parseHTTPError(row.status, row.body).what();
    }
}

TEST(ZirnAIClientErrors, DescribesEachCaseInEnglishAndTurkish)
{
    struct Row {
        const char* name;
        ZirnAIClientError error;
        const char* en;
        const char* tr;
    };
    const Row rows[] = {
        { "invalid-endpoint", ZirnAIClientError::invalidEndpoint(), "Invalid AI endpoint URL.",
            "Geçersiz AI uç noktası adresi." },
        { "missing-key", ZirnAIClientError::missingAPIKey(),
            "API key or Davovav credit token is required for this provider.",
            "Bu sağlayıcı için API anahtarı veya Davovav kredi jetonu gereklidir." },
        { "empty", ZirnAIClientError::emptyResponse(), "Provider returned an empty response.",
            "Sağlayıcı boş yanıt döndürdü." },
        { "http-untrimmed-message", ZirnAIClientError::httpError(500, " x "), "HTTP 500:  x ", "HTTP 500:  x " },
        { "http-empty-message", ZirnAIClientError::httpError(500, ""), "HTTP 500: ", "HTTP 500: " },
        { "credits-with-detail", ZirnAIClientError::insufficientCredits("  low \n"),
            "Insufficient Davovav Credits. Top up at davovav.com/en/credits or switch to your own API key / local "
            "Ollama. (low)",
            "Davovav Krediniz yetersiz. davovav.com/kredi üzerinden kredi yükleyebilir veya kendi API anahtarınıza / "
            "yerel Ollama'ya geçebilirsiniz. (low)" },
        { "credits-blank-detail", ZirnAIClientError::insufficientCredits(" "),
            "Insufficient Davovav Credits. Top up at davovav.com/en/credits or switch to your own API key / local "
            "Ollama.",
            "Davovav Krediniz yetersiz. davovav.com/kredi üzerinden kredi yükleyebilir veya kendi API anahtarınıza / "
            "yerel Ollama'ya geçebilirsiniz." },
        { "budget-with-app-and-detail", ZirnAIClientError::appBudgetExceeded(" Mail\n", "cap"),
            "Mail reached its Davovav credit spending limit. Increase or remove the limit from the Credits menu or "
            "davovav.com/en/usage, or switch to your own API key / local Ollama. (cap)",
            "Mail için belirlediğiniz Davovav kredi harcama limitine ulaşıldı. Üst çubuktaki Kredi menüsünden veya "
            "davovav.com/kullanim sayfasından limiti artırabilir ya da kendi API anahtarınıza / yerel Ollama'ya "
            "geçebilirsiniz. (cap)" },
        { "budget-blank-app", ZirnAIClientError::appBudgetExceeded("  ", std::nullopt),
            "This app reached its Davovav credit spending limit. Increase or remove the limit from the Credits menu "
            "or davovav.com/en/usage, or switch to your own API key / local Ollama.",
            "Bu uygulama için belirlediğiniz Davovav kredi harcama limitine ulaşıldı. Üst çubuktaki Kredi menüsünden "
            "veya davovav.com/kullanim sayfasından limiti artırabilir ya da kendi API anahtarınıza / yerel Ollama'ya "
            "geçebilirsiniz." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.description(ZirnLanguage::en), row.en);
        EXPECT_EQ(row.error.description(ZirnLanguage::tr), row.tr);
        EXPECT_EQ(std::string(row.error.what()), row.en);
    }
}

} // namespace
} // namespace reruvaz
