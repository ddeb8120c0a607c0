#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "CatalogFixtures.h"
#include "ReruVaz/Catalog/ZirnAIModelRegistry.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
using test::LocalHttpServer;
using test::TempDir;

// A server's answer; none: the server is down.
struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds stall { 0 };
};

struct Expected {
    std::string id;
    std::string displayName;
    std::optional<std::int64_t> sizeBytes;
    std::optional<std::string> matchedRow;
};

struct DiscoveryCase {
    const char* name;
    std::optional<Answer> ollama;
    std::optional<Answer> lmStudio;
    std::vector<Expected> expected;
    const char* ollamaSuffix = "";
};

TEST(ZirnAILocalModelDiscovery, MatchesInstalledModelsToCatalogRows)
{
    // Rows: "ollama/llama3" by prefixed id, after a row that has the bare name as an alias; "Qwen"
    // by alias only.
    auto bare = test::modelRow("bare-llama", { "llama3" });
    auto prefixed = test::modelRow("ollama/llama3");
    auto qwen = test::modelRow("qwen-row", { "Qwen2.5-7B" });
    TempDir cache;
    cache.write("AI/models.json", test::catalogJson("local", { bare, prefixed, qwen }).dump());
    ZirnAIModelRegistry::Options options;
    options.cacheDirectory = cache.path() / "AI";
    options.discoveryTimeout = 500ms;
    ZirnAIModelRegistry registry(options);

    const std::string two = R"({"models":[{"name":"llama3","size":4661224676},{"name":"QWEN2.5-7b"}]})";
    const std::string lmTwo = R"({"data":[{"id":"llama3"},{"id":"mystery"}]})";
    const std::string max = "9223372036854775807";
    const DiscoveryCase cases[] = {
        { "both-down", std::nullopt, std::nullopt, {} },
        { "ollama-down-lmstudio-two", std::nullopt, Answer { 200, lmTwo },
            { { "lmstudio/llama3", "Model bare-llama", {}, "bare-llama" },
                { "lmstudio/mystery", "mystery (LM Studio)", {}, {} } } },
        { "prefixed-id-beats-earlier-alias-and-alias-ignores-case", Answer { 200, two }, std::nullopt,
            { { "ollama/llama3", "Model ollama/llama3", 4661224676, "ollama/llama3" },
                { "ollama/QWEN2.5-7b", "Model qwen-row", {}, "qwen-row" } } },
        { "trailing-slash-same-address", Answer { 200, two }, std::nullopt,
            { { "ollama/llama3", "Model ollama/llama3", 4661224676, "ollama/llama3" },
                { "ollama/QWEN2.5-7b", "Model qwen-row", {}, "qwen-row" } },
            "/" },
        { "skipped-entries-and-odd-sizes", Answer { 200, R"({"models":[{"size":1},{"name":""},{"name":7},"text",
              {"name":"a","size":"12"},{"name":"b","size":12.9},{"name":"c","size":1e30},{"name":"d","size":-1e30},
              {"name":"e","size":)" + max + R"(},{"name":"f","size":18446744073709551615}]})" },
            std::nullopt,
            { { "ollama/a", "a (Ollama)", {}, {} }, { "ollama/b", "b (Ollama)", 12, {} },
                { "ollama/c", "c (Ollama)", std::numeric_limits<std::int64_t>::max(), {} },
                { "ollama/d", "d (Ollama)", std::numeric_limits<std::int64_t>::min(), {} },
                { "ollama/e", "e (Ollama)", std::numeric_limits<std::int64_t>::max(), {} },
                { "ollama/f", "f (Ollama)", std::numeric_limits<std::int64_t>::max(), {} } } },
        { "same-name-in-both", Answer { 200, R"({"models":[{"name":"mystery"}]})" }, Answer { 200, lmTwo },
            { { "ollama/mystery", "mystery (Ollama)", {}, {} },
                { "lmstudio/llama3", "Model bare-llama", {}, "bare-llama" },
                { "lmstudio/mystery", "mystery (LM Studio)", {}, {} } } },
        { "lmstudio-404-after-good-ollama", Answer { 200, R"({"models":[{"name":"mystery"}]})" }, Answer { 404, lmTwo },
            { { "ollama/mystery", "mystery (Ollama)", {}, {} } } },
        { "top-level-list", Answer { 200, R"([{"name":"x"}])" }, Answer { 200, R"({"data":{"id":"x"}})" }, {} },
        { "ollama-stalls", Answer { 200, two, 3s }, Answer { 200, R"({"data":[{"id":"mystery"}]})" },
            { { "lmstudio/mystery", "mystery (LM Studio)", {}, {} } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server that is down is a port with nothing behind it: a server started and stopped.
        std::string ollamaBase = "http://127.0.0.1:1";
        std::string lmBase = "http://127.0.0.1:1/v1";
        std::optional<LocalHttpServer> ollama;
        std::optional<LocalHttpServer> lmStudio;
        if (c.ollama) {
            ollama.emplace();
            ollama->addRoute({ .path = "/api/tags",
                .status = c.ollama->status,
                .body = c.ollama->body,
                .stallAfterHeaders = c.ollama->stall });
            ollamaBase = ollama->url("") + c.ollamaSuffix;
        }
        if (c.lmStudio) {
            lmStudio.emplace();
            lmStudio->addRoute({ .path = "/v1/models", .status = c.lmStudio->status, .body = c.lmStudio->body });
            lmBase = lmStudio->url("/v1");
        }
        const auto found = registry.discoverLocalModels(ollamaBase, lmBase);
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(c.expected[i].id);
            EXPECT_EQ(found[i].id, c.expected[i].id);
            EXPECT_EQ(found[i].providerId, c.expected[i].id.substr(0, c.expected[i].id.find('/')));
            EXPECT_EQ(found[i].apiModelId, c.expected[i].id.substr(c.expected[i].id.find('/') + 1));
            EXPECT_EQ(found[i].displayName, c.expected[i].displayName);
            EXPECT_EQ(found[i].sizeBytes, c.expected[i].sizeBytes);
            EXPECT_EQ(found[i].catalogMatch ? std::optional<std::string>(found[i].catalogMatch->id) : std::nullopt,
                c.expected[i].matchedRow);
        }
        if (ollama && c.ollama->stall == 0ms) {
            const auto requests = ollama->requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].path, "/api/tags");
        }
    }
}

} // namespace
} // namespace reruvaz
