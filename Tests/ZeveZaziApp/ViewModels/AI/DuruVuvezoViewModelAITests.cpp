#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ReruVaz/AI/ZirnAIClientError.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "Support/KeyringItemLock.h"
#include "Support/LocalHttpServer.h"
#include "ZeveZaziApp/ViewModels/MailAIKeyHost.h"
#include "ZeveZaziCore/AI/MailAIService.h"
#include "ZeveZaziCore/Store/MailStore.h"

#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

using reruvaz::ZirnAIProvider;
using reruvaz::test::LocalHttpServer;

constexpr const char* chatPath = "/v1/chat/completions";

std::string reply(const std::string& content)
{
    return R"({"choices":[{"message":{"role":"assistant","content":")" + content + R"("}}]})";
}

// A conversation of two messages (the second the latest) and a single one; the conversation is
// selected. The AI service has no credit account, so the credit provider has no token.
struct AIHarness {
    LocalHttpServer server;
    ViewModelHarness h;

    AIHarness()
    {
        auto first = mail(1, harnessStart(), "Plan", 30);
        auto second = mail(2, harnessStart(), "Re: Plan", 10);
        second.inReplyTo = first.messageIDHeader;
        second.threadID = SmartTriageEngine::computeThreadID(second);
        storeMail(h, { first, second, mail(3, harnessStart(), "Lunch", 60) });
        h.customize = [](DuruVuvezoViewModel::Dependencies& d) {
            d.aiService = std::make_shared<MailAIService>(reruvaz::ZirnAIClient(nullptr, {}));
        };
        h.open();
    }
    DuruVuvezoViewModel& vm() { return *h.model; }
    void use(ZirnAIProvider provider, std::string endpoint = "")
    {
        vm().settings.modify([&](MailSettings& s) {
            s.aiConfig = reruvaz::ZirnAIConfig { provider, endpoint.empty() ? server.url(chatPath) : endpoint, "m" };
        });
    }
    void answer(int status, const std::string& body)
    {
        server.addRoute({ .method = "POST",
            .path = chatPath,
            .status = status,
            .headers = { { "Content-Type", "application/json" } },
            .body = body });
    }
    void waitUntilIdle()
    {
        ASSERT_TRUE(h.settle([&] { return !*vm().isGeneratingAI; }));
    }
    std::vector<std::string> aiLogLines() const
    {
        std::vector<std::string> result;
        for (const auto& line : h.logMirror->snapshot()) {
            if (line.starts_with("ai: "))
                result.push_back(line);
        }
        return result;
    }
};

TEST(ViewModelAI, LocalSummaryLandsOnTheLatestMessageOfTheThread)
{
    AIHarness t;
    t.use(ZirnAIProvider::ollamaLocal);
    t.answer(200, reply("- Budget agreed\\n- Offsite in May"));
    auto& vm = t.vm();
    ASSERT_EQ(vm.selectedThread()->messages.size(), 2u);
    vm.summarizeSelectedThread();
    EXPECT_TRUE(*vm.isGeneratingAI);
    EXPECT_EQ(*vm.aiStatusMessage, std::optional<std::string>("Summarizing locally…"));
    t.waitUntilIdle();
    EXPECT_EQ(stored(vm, fixedUuid(2)).aiSummary, std::optional<std::string>("- Budget agreed\n- Offsite in May"));
    EXPECT_FALSE(stored(vm, fixedUuid(1)).aiSummary.has_value());
    EXPECT_FALSE(vm.aiStatusMessage->has_value());
    EXPECT_FALSE(vm.toastMessage->has_value());
    const auto requests = t.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests.front().header("Authorization").has_value());
    // Saved with everything else.
    MailStore reread(t.h.dataFolder(), t.h.logger.get(), t.h.clock);
    bool found = false;
    for (const auto& message : reread.loadAll().messages)
        found = found || (message.id == fixedUuid(2) && message.aiSummary);
    EXPECT_TRUE(found);
}

TEST(ViewModelAI, ASummaryForAMessageRemovedMeanwhileIsDropped)
{
    AIHarness t;
    t.use(ZirnAIProvider::ollamaLocal);
    t.server.addRoute({ .method = "POST",
        .path = chatPath,
        .status = 200,
        .headers = { { "Content-Type", "application/json" } },
        .chunks = std::vector<LocalHttpServer::Chunk> { { reply("late"), std::chrono::milliseconds(0), "release" } } });
    auto& vm = t.vm();
    vm.summarizeSelectedThread();
    vm.messages.modify([](auto& list) { std::erase_if(list, [](const auto& m) { return m->id == fixedUuid(2); }); });
    ASSERT_TRUE(t.h.settle([&] { return !t.server.requests().empty(); }));
    t.server.openGate("release");
    t.waitUntilIdle();
    for (const auto& message : *vm.messages)
        EXPECT_FALSE(message->aiSummary.has_value());
}

TEST(ViewModelAI, FailuresReadInTheInterfaceLanguage)
{
    AIHarness t;
    auto& vm = t.vm();
    const std::string badGateway
        = reruvaz::ZirnAIClient::parseHTTPError(502, R"({"error":{"message":"model offline"}})")
              .description(reruvaz::ZirnLanguage::en);

    // A local summary wraps the error in advice.
    t.use(ZirnAIProvider::ollamaLocal);
    t.answer(502, R"({"error":{"message":"model offline"}})");
    vm.summarizeSelectedThread();
    t.waitUntilIdle();
    EXPECT_EQ(*vm.toastMessage,
        std::optional<std::string>("AI unavailable (" + badGateway + "). Start RezuZive or Ollama locally."));
    EXPECT_TRUE(*vm.toastIsError);

    // The credit provider reads no key from the keyring; its missing token is the bare error.
    t.use(ZirnAIProvider::davovavCredits);
    const std::size_t before = t.server.requests().size();
    vm.summarizeSelectedThread();
    EXPECT_EQ(*vm.aiStatusMessage, std::optional<std::string>("Summarizing with AI…"));
    t.waitUntilIdle();
    const std::string missing = reruvaz::ZirnAIClientError::missingAPIKey().description(reruvaz::ZirnLanguage::en);
    EXPECT_EQ(*vm.toastMessage,
        std::optional<std::string>(
            "AI summary failed: " + missing + " Check your credits sign-in in Settings › AI & Credits."));
    EXPECT_EQ(t.server.requests().size(), before);

    // A reply and a polish have their own wording; the polish logs nothing and hands back none.
    // Each names the endpoint that failed and where to change it.
    const std::string place = "127.0.0.1:" + std::to_string(t.server.port());
    const std::string localAdvice
        = ". Start RezuZive or Ollama locally, or check the endpoint (" + place + ") in Settings › AI & Credits.";
    t.use(ZirnAIProvider::ollamaLocal);
    vm.generateSmartReply(MailReplyTone::friendly);
    EXPECT_EQ(*vm.aiStatusMessage, std::optional<std::string>("Drafting Friendly reply…"));
    t.waitUntilIdle();
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("AI draft failed: " + badGateway + localAdvice));
    vm.aiStatusMessage.set("kept");
    std::optional<std::optional<std::string>> polished;
    vm.polishDraft("Subject", "body", MailReplyTone::brief, [&](std::optional<std::string> text) { polished = text; });
    t.waitUntilIdle();
    ASSERT_TRUE(polished.has_value());
    EXPECT_FALSE(polished->has_value());
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("AI polish failed: " + badGateway + localAdvice));
    EXPECT_EQ(*vm.aiStatusMessage, std::optional<std::string>("kept"));
    EXPECT_EQ(t.aiLogLines(),
        (std::vector<std::string> { "ai: AI summarize failed: " + badGateway, "ai: AI summarize failed: " + missing,
            "ai: AI smart reply failed: " + badGateway }));

    // Turkish, chosen when the answer arrives.
    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    vm.generateSmartReply(MailReplyTone::friendly);
    EXPECT_EQ(*vm.aiStatusMessage, std::optional<std::string>("Samimi yanıt taslağı yazılıyor…"));
    t.waitUntilIdle();
    const std::string badGatewayTR
        = reruvaz::ZirnAIClient::parseHTTPError(502, R"({"error":{"message":"model offline"}})")
              .description(reruvaz::ZirnLanguage::tr);
    EXPECT_EQ(*vm.toastMessage,
        std::optional<std::string>("AI taslağı oluşturulamadı: " + badGatewayTR
            + ". RezuZive veya Ollama'yı başlatın ya da Ayarlar › AI & Kredi bölümünde uç noktayı (" + place
            + ") kontrol edin."));
}

// The provider's own words reach the toast as one plain line: no bell, escape, line break or
// right-to-left override of theirs, and markup stays text.
TEST(ViewModelAI, AProvidersWordsReachTheToastAsOnePlainLine)
{
    AIHarness t;
    auto& vm = t.vm();
    t.use(ZirnAIProvider::ollamaLocal);
    t.answer(502, R"({"error":{"message":"\u0007model\u001b[2J \u202Eoffline\r\n<b>now</b>"}})");
    vm.summarizeSelectedThread();
    t.waitUntilIdle();
    EXPECT_EQ(*vm.toastMessage,
        std::optional<std::string>(
            "AI unavailable (HTTP 502: model offline <b>now</b>). Start RezuZive or Ollama locally."));
}

TEST(ViewModelAI, SmartReplyReplacesTheQuickReply)
{
    AIHarness t;
    t.use(ZirnAIProvider::ollamaLocal);
    t.answer(200, reply("Thanks, see you there."));
    auto& vm = t.vm();
    vm.quickReplyText.set("half-typed");
    vm.generateSmartReply(MailReplyTone::brief);
    t.waitUntilIdle();
    EXPECT_EQ(*vm.aiSuggestedReply, "Thanks, see you there.");
    EXPECT_EQ(*vm.quickReplyText, "Thanks, see you there.");
    EXPECT_FALSE(vm.toastMessage->has_value());
}

// Two requests at once: the busy state and its status line last until the second has ended.
TEST(ViewModelAI, BusyLastsUntilTheLastRequestEnds)
{
    AIHarness t;
    for (const char* name : { "summary", "reply" })
        t.server.addRoute({ .method = "POST",
            .path = std::string("/") + name,
            .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .chunks
            = std::vector<LocalHttpServer::Chunk> { { reply(std::string(name) == "summary" ? "- Agreed" : "Sure."),
                std::chrono::milliseconds(0), name } } });
    auto& vm = t.vm();
    t.use(ZirnAIProvider::ollamaLocal, t.server.url("/summary"));
    vm.summarizeSelectedThread();
    t.use(ZirnAIProvider::ollamaLocal, t.server.url("/reply"));
    vm.generateSmartReply(MailReplyTone::brief);
    ASSERT_TRUE(t.h.settle([&] { return t.server.requests().size() == 2; }));

    t.server.openGate("summary");
    ASSERT_TRUE(t.h.settle([&] { return stored(vm, fixedUuid(2)).aiSummary.has_value(); }));
    EXPECT_TRUE(*vm.isGeneratingAI) << "the smart reply still runs";
    EXPECT_EQ(*vm.aiStatusMessage, std::optional<std::string>("Drafting Brief reply…"));

    t.server.openGate("reply");
    t.waitUntilIdle();
    EXPECT_EQ(*vm.quickReplyText, "Sure.");
    EXPECT_FALSE(vm.aiStatusMessage->has_value());
}

// A smart reply that arrives after the person moved to another conversation never fills that
// conversation's field: it is handed on for the conversation it was written for.
TEST(ViewModelAI, ALateSmartReplyGoesToItsOwnConversation)
{
    AIHarness t;
    t.use(ZirnAIProvider::ollamaLocal);
    t.server.addRoute({ .method = "POST",
        .path = chatPath,
        .status = 200,
        .headers = { { "Content-Type", "application/json" } },
        .chunks = std::vector<LocalHttpServer::Chunk> {
            { reply("For the plan."), std::chrono::milliseconds(0), "release" } } });
    auto& vm = t.vm();
    const std::string planThread = **vm.selectedThreadID;
    std::vector<std::pair<std::string, std::string>> late;
    const auto connection = vm.smartReplyForOtherThread.connect(
        [&](const std::string& threadID, const std::string& text) { late.emplace_back(threadID, text); });
    vm.generateSmartReply(MailReplyTone::brief);
    for (const MailThread& thread : vm.visibleThreads())
        if (thread.id != planThread)
            vm.selectThread(thread);
    ASSERT_NE(**vm.selectedThreadID, planThread);
    vm.quickReplyText.set("About lunch");
    ASSERT_TRUE(t.h.settle([&] { return !t.server.requests().empty(); }));
    t.server.openGate("release");
    t.waitUntilIdle();
    EXPECT_EQ(*vm.quickReplyText, "About lunch");
    EXPECT_EQ(*vm.aiSuggestedReply, "");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late.front(), std::make_pair(planThread, std::string("For the plan.")));
}

TEST(ViewModelAI, NoSelectionNoRequest)
{
    AIHarness t;
    t.use(ZirnAIProvider::ollamaLocal);
    auto& vm = t.vm();
    vm.selectedThreadID.set(std::nullopt);
    vm.summarizeSelectedThread();
    vm.generateSmartReply(MailReplyTone::formal);
    EXPECT_FALSE(*vm.isGeneratingAI);
    EXPECT_FALSE(vm.aiStatusMessage->has_value());
    EXPECT_FALSE(vm.toastMessage->has_value());
}

TEST(ViewModelAI, LocalGatewayPresetKeepsTheKeyAndSavesOnce)
{
    AIHarness t;
    auto& vm = t.vm();
    vm.connectRezuZiveLocalAI();
    EXPECT_EQ(vm.settings->aiConfig, MailAIService::rezuZivePresetConfig());
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Connected to RezuZive Local AI Gateway (127.0.0.1:11439)"));
    EXPECT_FALSE(*vm.toastIsError);
    MailStore reread(t.h.dataFolder(), t.h.logger.get(), t.h.clock);
    EXPECT_EQ(reread.loadAll().settings.aiConfig, MailAIService::rezuZivePresetConfig());
}

// The keyring holds one AI key for the whole session, so every case that stores one is here.
TEST(ViewModelAI, TheKeyringKeyGoesOnlyToTheOpenAIProviderAndNeverInTheClear)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the private keyring of scripts/test-session.sh";
    const reruvaz::test::KeyringItemLock held(reruvaz::test::aiKeyItem);
    AIHarness t;
    auto& vm = t.vm();
    t.answer(200, reply("Summary"));

    // Saved while the OpenAI-compatible endpoint is this server: the key is for its host.
    t.use(ZirnAIProvider::openAI);
    std::optional<bool> saved;
    vm.saveAIAPIKey("sk-test-key", [&](bool stored) { saved = stored; });
    ASSERT_TRUE(t.h.settle([&] { return saved.has_value(); }));
    ASSERT_TRUE(*saved);
    vm.summarizeSelectedThread();
    t.waitUntilIdle();
    t.use(ZirnAIProvider::ollamaLocal);
    vm.summarizeSelectedThread();
    t.waitUntilIdle();
    const auto requests = t.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), std::optional<std::string>("Bearer sk-test-key"));
    EXPECT_FALSE(requests[1].header("Authorization").has_value());

    // Plain http to another machine, even once the person allowed that host: refused before
    // anything is sent, in the transport's words.
    MailAIKeyHost::bind("192.0.2.10");
    t.use(ZirnAIProvider::openAI, "http://192.0.2.10:8080/v1/chat/completions");
    vm.summarizeSelectedThread();
    t.waitUntilIdle();
    const std::string refused = reruvaz::ZirnHttpError(reruvaz::ZirnHttpError::Kind::insecureTransport, "192.0.2.10")
                                    .description(reruvaz::ZirnLanguage::en);
    EXPECT_EQ(*vm.toastMessage,
        std::optional<std::string>("AI summary failed: " + refused
            + " Check the endpoint (192.0.2.10:8080) and the API key in Settings › AI & Credits."));
    EXPECT_TRUE(*vm.toastIsError);
    EXPECT_EQ(t.server.requests().size(), 2u);

    // The key saved for another host is kept back from there: the toast says what failed, then
    // that the key was not sent, and names no way to allow a plain http address on another
    // machine, which the AI card does not offer.
    MailAIKeyHost::bind("127.0.0.1");
    vm.summarizeSelectedThread();
    t.waitUntilIdle();
    ASSERT_TRUE(vm.toastMessage->has_value());
    EXPECT_TRUE(vm.toastMessage->value().starts_with("AI summary failed: ")) << **vm.toastMessage;
    EXPECT_TRUE(
        vm.toastMessage->value().ends_with(". Your API key was saved for 127.0.0.1 and was not sent to 192.0.2.10."))
        << **vm.toastMessage;
    EXPECT_NE(vm.toastMessage->value(),
        "AI summary failed: Your API key was saved for 127.0.0.1 and was not sent to 192.0.2.10.");

    // An endpoint that answers something other than a chat reply, and one where nothing listens:
    // the toast names the endpoint and the place to change it.
    const std::string place = "127.0.0.1:" + std::to_string(t.server.port());
    const std::string advice = " Check the endpoint (" + place + ") and the API key in Settings › AI & Credits.";
    MailAIKeyHost::bind("127.0.0.1");
    t.use(ZirnAIProvider::openAI);
    t.server.addRoute({ .method = "POST",
        .path = chatPath,
        .status = 200,
        .headers = { { "Content-Type", "text/html" } },
        .body = "<html>Bad gateway</html>" });
    vm.summarizeSelectedThread();
    t.waitUntilIdle();
    const std::string empty = reruvaz::ZirnAIClientError::emptyResponse().description(reruvaz::ZirnLanguage::en);
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("AI summary failed: " + empty + advice));

    std::uint16_t closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    t.use(ZirnAIProvider::openAI, "http://127.0.0.1:" + std::to_string(closedPort) + chatPath);
    vm.summarizeSelectedThread();
    t.waitUntilIdle();
    ASSERT_TRUE(vm.toastMessage->has_value());
    EXPECT_TRUE(vm.toastMessage->value().starts_with("AI summary failed: ")) << **vm.toastMessage;
    EXPECT_TRUE(vm.toastMessage->value().ends_with("Check the endpoint (127.0.0.1:" + std::to_string(closedPort)
        + ") and the API key in Settings › AI & Credits."))
        << **vm.toastMessage;
    vm.store().deleteAIAPIKey();
    MailAIKeyHost::forget();
}

} // namespace
} // namespace zevezazi::test
