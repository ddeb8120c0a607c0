#include "ZeveZaziCore/AI/MailAIService.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReruVaz/AI/ZirnAIClientError.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/LocalHttpServer.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnAIConfig;
using reruvaz::ZirnAIProvider;
using reruvaz::ZirnLanguage;
using reruvaz::test::LocalHttpServer;

MailMessage mail(std::string name, std::string email, std::string subject, std::string body)
{
    MailMessage message;
    message.from.name = std::move(name);
    message.from.email = std::move(email);
    message.subject = std::move(subject);
    message.plainTextBody = std::move(body);
    return message;
}

MailThread threadOf(std::vector<MailMessage> messages)
{
    MailThread thread;
    for (MailMessage& message : messages)
        thread.messages.push_back(std::make_shared<const MailMessage>(std::move(message)));
    return thread;
}

// A thread of `count` messages whose bodies and subjects name their position.
MailThread numberedThread(int count)
{
    std::vector<MailMessage> messages;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        messages.push_back(mail("Person " + n, "p" + n + "@example.com", "Topic " + n, "Body " + n));
    }
    return threadOf(std::move(messages));
}

std::string block(int i)
{
    const std::string n = std::to_string(i);
    return "From: Person " + n + " <p" + n + "@example.com>\nSubject: Topic " + n + "\nBody " + n;
}

std::string blocks(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += (i > from ? "\n---\n" : "") + block(i);
    return text;
}

// One local server that plays both dialects: Ollama's /api/chat and the OpenAI-style
// /v1/chat/completions. Each test reads back what arrived.
class MailAIServiceServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.addRoute({ .method = "POST",
            .path = "/api/chat",
            .headers = { { "Content-Type", "application/json" } },
            .body = R"({"model":"m","message":{"role":"assistant","content":"- one\n- two\n- three"},"done":true})" });
        server.addRoute({ .method = "POST",
            .path = "/v1/chat/completions",
            .headers = { { "Content-Type", "application/json" } },
            .body
            = R"({"choices":[{"message":{"role":"assistant","content":"Dear Ana,\n\nThanks – see you at 09:00."}}]})" });
    }

    ZirnAIConfig ollama() { return ZirnAIConfig::make(ZirnAIProvider::ollamaLocal, server.url("/api/chat"), "llama3"); }
    ZirnAIConfig openAI()
    {
        return ZirnAIConfig::make(ZirnAIProvider::openAI, server.url("/v1/chat/completions"), "gpt-test");
    }

    struct Seen {
        std::string system;
        std::string user;
        std::string model;
        std::optional<std::string> authorization;
    };
    Seen lastRequest()
    {
        const auto requests = server.requests();
        EXPECT_FALSE(requests.empty());
        if (requests.empty())
            return {};
        const auto& request = requests.back();
        const auto body = nlohmann::json::parse(request.body);
        EXPECT_EQ(body["messages"].size(), 2u);
        EXPECT_EQ(body["messages"][0]["role"], "system");
        EXPECT_EQ(body["messages"][1]["role"], "user");
        return { body["messages"][0]["content"], body["messages"][1]["content"], body["model"],
            request.header("Authorization") };
    }

    LocalHttpServer server;
    MailAIService service { reruvaz::ZirnAIClient(nullptr, {}) };
};

constexpr const char* kSummaryEn
    = "You are ZeveZazi's private email assistant. Summarize the email thread in exactly 3 "
      "crisp bullet points highlighting key decisions, dates, and action items. No preamble.";
constexpr const char* kSummaryTr = "Sen ZeveZazi'in gizlilik odaklı e-posta asistanısın. E-posta zincirini tam 3 net "
                                   "madde halinde özetle; kararları, tarihleri ve aksiyon maddelerini vurgula. Giriş "
                                   "cümlesi yazma.";

TEST_F(MailAIServiceServerTest, SummarySendsTheLastSixMessagesWithTheLanguagesPrompt)
{
    struct Row {
        const char* name;
        ZirnLanguage language;
        const char* system;
    };
    const Row rows[] = {
        { "english", ZirnLanguage::en, kSummaryEn },
        { "turkish", ZirnLanguage::tr, kSummaryTr },
    };
    const auto thread = numberedThread(10);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(service.summarizeThread(thread, ollama(), "sk-never-sent", row.language), "- one\n- two\n- three");
        const auto seen = lastRequest();
        EXPECT_EQ(seen.system, row.system);
        EXPECT_EQ(seen.user, blocks(5, 10));
        EXPECT_EQ(seen.model, "llama3");
        EXPECT_EQ(seen.authorization, std::nullopt) << "a key never goes to the local provider";
    }
}

// Each tone in each language, with the system prompt a smart reply and a polish send.
struct ToneRow {
    const char* name;
    MailReplyTone tone;
    ZirnLanguage language;
    const char* replySystem;
    const char* polishSystem;
};
const ToneRow kToneRows[] = {
    { "formal-en", MailReplyTone::formal, ZirnLanguage::en,
        "Draft a professional and formal email reply body only (no Subject line). Keep it natural, accurate, and "
        "ready to send.",
        "Rewrite and polish the following email draft in a Formal tone. Preserve all facts, numbers, and names. "
        "Return only the polished email body." },
    { "friendly-en", MailReplyTone::friendly, ZirnLanguage::en,
        "Draft a warm, polite, and friendly email reply body only (no Subject line). Keep it natural, accurate, "
        "and ready to send.",
        "Rewrite and polish the following email draft in a Friendly tone. Preserve all facts, numbers, and names. "
        "Return only the polished email body." },
    { "brief-en", MailReplyTone::brief, ZirnLanguage::en,
        "Draft a ultra-concise (2\u20134 sentences) email reply body only (no Subject line). Keep it natural, "
        "accurate, and ready to send.",
        "Rewrite and polish the following email draft in a Brief tone. Preserve all facts, numbers, and names. "
        "Return only the polished email body." },
    { "formal-tr", MailReplyTone::formal, ZirnLanguage::tr,
        "Yalnızca e-posta yanıt gövdesini (resmi ve kurumsal tonda, Konu satırı olmadan) yaz. Doğal, doğru ve "
        "göndermeye hazır olsun.",
        "Aşağıdaki e-posta taslağını 'Resmi' tonda akıcı ve hatasız şekilde yeniden düzenle. Tüm bilgileri, "
        "sayıları ve isimleri koru. Sadece düzenlenmiş gövdeyi döndür." },
    { "friendly-tr", MailReplyTone::friendly, ZirnLanguage::tr,
        "Yalnızca e-posta yanıt gövdesini (samimi, nazik ve akıcı tonda, Konu satırı olmadan) yaz. Doğal, doğru "
        "ve göndermeye hazır olsun.",
        "Aşağıdaki e-posta taslağını 'Samimi' tonda akıcı ve hatasız şekilde yeniden düzenle. Tüm bilgileri, "
        "sayıları ve isimleri koru. Sadece düzenlenmiş gövdeyi döndür." },
    { "brief-tr", MailReplyTone::brief, ZirnLanguage::tr,
        "Yalnızca e-posta yanıt gövdesini (çok kısa ve net (2\u20134 cümle) tonda, Konu satırı olmadan) yaz. "
        "Doğal, doğru ve göndermeye hazır olsun.",
        "Aşağıdaki e-posta taslağını 'Kısa ve Net' tonda akıcı ve hatasız şekilde yeniden düzenle. Tüm bilgileri, "
        "sayıları ve isimleri koru. Sadece düzenlenmiş gövdeyi döndür." },
};

TEST_F(MailAIServiceServerTest, ReplySendsTheLastFourMessagesWithTheTonesPhrase)
{
    const auto thread = numberedThread(10);
    for (const auto& row : kToneRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(service.draftSmartReply(thread, row.tone, openAI(), " sk-test\n", row.language),
            "Dear Ana,\n\nThanks – see you at 09:00.");
        const auto seen = lastRequest();
        EXPECT_EQ(seen.system, row.replySystem);
        EXPECT_EQ(seen.user, blocks(7, 10));
        EXPECT_EQ(seen.model, "gpt-test");
        EXPECT_EQ(seen.authorization, "Bearer sk-test");
    }
}

TEST_F(MailAIServiceServerTest, PolishSendsTheWholeDraftWithTheTonesTitle)
{
    // Longer than any conversation limit: a draft goes out whole.
    std::string body(5'000, 'x');
    body += "\nend";
    for (const auto& row : kToneRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(service.polishDraft("Q4 plan", body, row.tone, openAI(), "sk-test", row.language),
            "Dear Ana,\n\nThanks – see you at 09:00.");
        const auto seen = lastRequest();
        EXPECT_EQ(seen.system, row.polishSystem);
        EXPECT_EQ(seen.user, "Subject: Q4 plan\n\n" + body);
    }
}

TEST_F(MailAIServiceServerTest, ClientErrorsReachTheCallerUnchanged)
{
    server.addRoute({ .method = "POST", .path = "/v1/chat/completions", .status = 503, .body = "busy" });
    try {
        (void)service.polishDraft("s", "b", MailReplyTone::brief, openAI(), "sk", ZirnLanguage::en);
        ADD_FAILURE() << "no error";
    } catch (const reruvaz::ZirnAIClientError& error) {
        EXPECT_EQ(error, reruvaz::ZirnAIClient::parseHTTPError(503, "busy"));
    }
    // A blank key is no key: the client refuses before anything is sent.
    const auto before = server.requests().size();
    try {
        (void)service.summarizeThread(numberedThread(1), openAI(), "   ", ZirnLanguage::en);
        ADD_FAILURE() << "no error";
    } catch (const reruvaz::ZirnAIClientError& error) {
        EXPECT_EQ(error.errorCase(), reruvaz::ZirnAIClientError::Case::missingAPIKey);
    }
    EXPECT_EQ(server.requests().size(), before);
}

TEST(MailAIServicePrompts, ConversationTextRules)
{
    // "é" written as e + combining acute: one character, two code points, three bytes.
    std::string longBody;
    for (int i = 0; i < 5'000; ++i)
        longBody += "e\u0301";
    std::string first1500;
    for (int i = 0; i < 1'500; ++i)
        first1500 += "e\u0301";
    std::string first1400;
    for (int i = 0; i < 1'400; ++i)
        first1400 += "e\u0301";
    const auto single = threadOf({ mail("", "bare@example.com", "Hello", longBody) });

    EXPECT_EQ(MailAIService::summaryPrompt(single, ZirnLanguage::en).user,
        "From: bare@example.com\nSubject: Hello\n" + first1500);
    EXPECT_EQ(MailAIService::replyPrompt(single, MailReplyTone::formal, ZirnLanguage::en).user,
        "From: bare@example.com\nSubject: Hello\n" + first1400);

    // Fewer messages than the limit: all of them; none: an empty prompt.
    EXPECT_EQ(MailAIService::summaryPrompt(numberedThread(3), ZirnLanguage::en).user, blocks(1, 3));
    EXPECT_EQ(MailAIService::replyPrompt(numberedThread(4), MailReplyTone::brief, ZirnLanguage::tr).user, blocks(1, 4));
    EXPECT_EQ(MailAIService::summaryPrompt(threadOf({}), ZirnLanguage::en).user, "");
}

TEST(MailAIServicePrompts, EffectiveKey)
{
    const auto local = MailAIService::rezuZivePresetConfig();
    const auto openAI = ZirnAIConfig::make(ZirnAIProvider::openAI);
    const auto credits = ZirnAIConfig::make(ZirnAIProvider::davovavCredits);
    struct Row {
        const char* name;
        std::optional<std::string> key;
        ZirnAIConfig config;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        { "no-key", std::nullopt, openAI, std::nullopt },
        { "spaces-only", "   ", openAI, std::nullopt },
        { "line-breaks-only", "\n\t\r\n", credits, std::nullopt },
        { "trimmed", " \tsk-abc\n", openAI, "sk-abc" },
        { "inner-space-kept", "sk a", credits, "sk a" },
        { "local-never", "sk-real", local, std::nullopt },
        { "local-by-provider-not-endpoint", "sk-real",
            ZirnAIConfig::make(ZirnAIProvider::ollamaLocal, "https://ai.example.com/api/chat", "m"), std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MailAIService::effectiveAPIKey(row.key, row.config), row.expected);
    }
    EXPECT_EQ(local.provider, ZirnAIProvider::ollamaLocal);
    EXPECT_EQ(local.endpointURL, "http://127.0.0.1:11439/v1/chat/completions");
    EXPECT_EQ(local.model, "qwen2.5:7b");
}

} // namespace
} // namespace zevezazi
