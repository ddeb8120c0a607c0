#include "ReruVaz/Feedback/ZirnFeedbackService.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <utility>

#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

std::string currentProcessName() { return program_invocation_short_name; }

TEST(ZirnFeedbackService, ResolvesTheApplicationNameInOrder)
{
    const auto bundle = [](ZirnBundle::InfoValue displayName, ZirnBundle::InfoValue bundleName) {
        ZirnBundle result;
        result.info.emplace("CFBundleDisplayName", std::move(displayName));
        result.info.emplace("CFBundleName", std::move(bundleName));
        return result;
    };
    struct Case {
        const char* name;
        ZirnBundle bundle;
        std::string expected;
    };
    const Case cases[] = {
        { "display-name-first", bundle(std::string("Zeve Zazi"), std::string("ZeveZazi")), "Zeve Zazi" },
        { "display-name-trimmed", bundle(std::string("\n ZeveZazi \t"), false), "ZeveZazi" },
        { "blank-display-name", bundle(std::string(" \n "), std::string("  ZeveZazi\n")), "ZeveZazi" },
        { "display-name-not-text", bundle(std::int64_t { 42 }, std::string("ZeveZazi")), "ZeveZazi" },
        { "neither-gives-process-name", ZirnBundle {}, currentProcessName() },
        { "both-blank-gives-process-name", bundle(std::string(" "), std::string("\r\n")), currentProcessName() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnFeedbackService::resolvedCurrentAppName(c.bundle, "Davovav"), c.expected);
    }
}

// Swaps the process's own names for the test's lifetime: glibc's short invocation name and the
// kernel's name of the main thread (/proc/self/comm).
class ScopedProcessName {
public:
    ScopedProcessName(char* invocationName, const char* threadName)
        : m_invocationName(program_invocation_short_name)
    {
        ::prctl(PR_GET_NAME, m_threadName.data());
        program_invocation_short_name = invocationName;
        ::prctl(PR_SET_NAME, threadName);
    }
    ~ScopedProcessName()
    {
        program_invocation_short_name = m_invocationName;
        ::prctl(PR_SET_NAME, m_threadName.data());
    }
    ScopedProcessName(const ScopedProcessName&) = delete;
    ScopedProcessName& operator=(const ScopedProcessName&) = delete;

private:
    char* m_invocationName;
    std::array<char, 17> m_threadName {};
};

TEST(ZirnFeedbackService, FallsBackToTheKernelsProcessName)
{
    char empty[] = "";
    ScopedProcessName names(empty, "zz-worker");
    EXPECT_EQ(ZirnFeedbackService::resolvedCurrentAppName(ZirnBundle {}, "Davovav"), "zz-worker");
}

TEST(ZirnFeedbackService, AllEmptyGivesTheFallbackUntrimmed)
{
    char empty[] = "";
    ScopedProcessName names(empty, " ");
    EXPECT_EQ(ZirnFeedbackService::resolvedCurrentAppName(ZirnBundle {}, "  Davovav "), "  Davovav ");
    ZirnBundle blank;
    blank.info["CFBundleDisplayName"] = std::string("\t");
    blank.info["CFBundleName"] = std::string("\n");
    EXPECT_EQ(ZirnFeedbackService::resolvedCurrentAppName(blank, ""), "");
}

// Keeps the process's standard defaults store and environment free of a base URL for the
// test's lifetime, and lets a row set either.
class FeedbackBaseURLSources {
public:
    FeedbackBaseURLSources() { clearStored(); }
    ~FeedbackBaseURLSources() { clearStored(); }
    FeedbackBaseURLSources(const FeedbackBaseURLSources&) = delete;
    FeedbackBaseURLSources& operator=(const FeedbackBaseURLSources&) = delete;

    void store(const std::optional<std::string>& value)
    {
        if (value)
            EXPECT_FALSE(ZirnDefaults::standard().setString(ZirnFeedbackService::baseURLDefaultsKey, *value));
        else
            clearStored();
    }

private:
    static void clearStored() { (void)ZirnDefaults::standard().remove(ZirnFeedbackService::baseURLDefaultsKey); }
    test::ScopedEnv m_environment { "DAVOVAV_FEEDBACK_BASE_URL", nullptr };
};

class RecordingMirror final : public LogMirror {
public:
    void send(ZirnLogLevel level, std::string_view, std::string_view message) noexcept override
    {
        if (level == ZirnLogLevel::warn)
            warnings.emplace_back(message);
    }
    std::vector<std::string> warnings;
};

TEST(ZirnFeedbackService, ResolvesTheBaseURLFromTheFirstUsableSource)
{
    struct Case {
        const char* name;
        std::optional<std::string> override;
        std::optional<std::string> environment;
        std::optional<std::string> stored;
        std::string expected;
        std::size_t warnings;
    };
    const Case cases[] = {
        { "nothing-gives-default", std::nullopt, std::nullopt, std::nullopt, "https://davovav.com", 0 },
        { "override-trimmed", "  https://feedback.example.com/ \n", "https://env.example.com", std::nullopt,
            "https://feedback.example.com", 1 },
        { "blank-override-skipped", " \t", "https://env.example.com//", "https://stored.example.com",
            "https://env.example.com", 1 },
        { "stored-default", std::nullopt, "", " https://stored.example.com/path/ ", "https://stored.example.com/path",
            1 },
        { "loopback-http-allowed", "http://127.0.0.1:8080/", std::nullopt, std::nullopt, "http://127.0.0.1:8080", 1 },
        { "plain-http-passed-over", "http://feedback.example.com", std::nullopt, "https://stored.example.com",
            "https://stored.example.com", 2 },
        { "other-scheme-passed-over", "ftp://feedback.example.com", std::nullopt, std::nullopt, "https://davovav.com",
            1 },
        { "not-a-url-kept-to-fail-later", "not a url", std::nullopt, std::nullopt, "not a url", 1 },
    };
    test::TempDir logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackBaseURLSources sources;
        test::ScopedEnv environment("DAVOVAV_FEEDBACK_BASE_URL", c.environment ? c.environment->c_str() : nullptr);
        sources.store(c.stored);
        auto mirror = std::make_shared<RecordingMirror>();
        ZirnAppLogger logger(
            "Zeve Zazi", logs.path(), ZirnAppLogger::defaultMaxFileBytes, 1,
            [] {
                return ZirnAppVersion { "1.0.0", "1" };
            },
            Clock::system(), mirror);
        const auto override = c.override ? std::optional<std::string_view>(*c.override) : std::nullopt;
        EXPECT_EQ(ZirnFeedbackService::resolvedBaseURL(override, &logger), c.expected);
        EXPECT_EQ(mirror->warnings.size(), c.warnings);
        EXPECT_EQ(ZirnFeedbackService::resolvedBaseURL(override), c.expected) << "without a logger";
    }
}

// The query value of `name`, percent-decoded; none when the item is absent.
std::optional<std::string> queryValue(std::string_view url, std::string_view name)
{
    const auto question = url.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    auto query = url.substr(question + 1);
    while (!query.empty()) {
        const auto end = std::min(query.find('&'), query.size());
        const auto item = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        const auto equals = item.find('=');
        if (item.substr(0, equals) != name)
            continue;
        std::string value;
        const auto raw = equals == std::string_view::npos ? std::string_view {} : item.substr(equals + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%' && i + 2 < raw.size()) {
                value += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(raw[i]))
                    || std::string_view("-._~").find(raw[i]) != std::string_view::npos)
                    << "unencoded " << raw[i] << " in " << url;
                value += raw[i];
            }
        }
        return value;
    }
    return std::nullopt;
}

TEST(ZirnFeedbackService, BuildsTheWebFeedbackPage)
{
    FeedbackBaseURLSources sources;
    struct Case {
        const char* name;
        std::string appName;
        std::string version;
        ZirnFeedbackKind kind;
        ZirnLanguage language;
        std::string expectedPage;
        std::optional<std::string> expectedApp;
        std::optional<std::string> expectedVersion;
    };
    const Case cases[] = {
        { "english", "Zeve Zazi", "1.2.3", ZirnFeedbackKind::bug, ZirnLanguage::en,
            "https://feedback.example.com/base/en/feedback?", "zevezazi", "1.2.3" },
        { "turkish", "Zeve Zazi", "1.2.3", ZirnFeedbackKind::feature, ZirnLanguage::tr,
            "https://feedback.example.com/base/tr/geri-bildirim?", "zevezazi", "1.2.3" },
        { "german", "Zeve Zazi", "1.2.3", ZirnFeedbackKind::general, ZirnLanguage::de,
            "https://feedback.example.com/base/de/feedback?", "zevezazi", "1.2.3" },
        { "regional-code", "Zeve Zazi", "1.2.3", ZirnFeedbackKind::newApp, ZirnLanguage::ptBR,
            "https://feedback.example.com/base/pt-BR/feedback?", "zevezazi", "1.2.3" },
        { "no-letters-no-app-item", "!!! ---", "", ZirnFeedbackKind::bug, ZirnLanguage::en,
            "https://feedback.example.com/base/en/feedback?", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = ZirnFeedbackService::webFeedbackURL(
            c.appName, { c.version, "7" }, c.kind, c.language, " https://feedback.example.com/base/ ");
        ASSERT_TRUE(page.has_value());
        EXPECT_TRUE(page->starts_with(c.expectedPage)) << *page;
        EXPECT_EQ(queryValue(*page, "type"), toRaw(c.kind));
        EXPECT_EQ(queryValue(*page, "source"), "desktop_app");
        EXPECT_EQ(queryValue(*page, "os"), ZirnFeedbackService::currentOSDescription());
        EXPECT_EQ(queryValue(*page, "app"), c.expectedApp);
        EXPECT_EQ(queryValue(*page, "version"), c.expectedVersion);
    }
    // The items come in a fixed order.
    const auto page = ZirnFeedbackService::webFeedbackURL(
        "Zeve", { "2.0.0", "1" }, ZirnFeedbackKind::bug, ZirnLanguage::en, "https://feedback.example.com");
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(page->starts_with("https://feedback.example.com/en/feedback?type=bug&source=desktop_app&os=")) << *page;
    EXPECT_TRUE(page->ends_with("&app=zeve&version=2.0.0")) << *page;
}

TEST(ZirnFeedbackService, OpensOnlyAWebPage)
{
    FeedbackBaseURLSources sources;
    std::vector<std::string> opened;
    const auto opener = [&](std::string_view url) {
        opened.emplace_back(url);
        return true;
    };
    ZirnFeedbackService::openInBrowser(
        "Zeve Zazi", { "1.0.0", "1" }, ZirnFeedbackKind::feature, ZirnLanguage::en, std::nullopt, nullptr, opener);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with("https://davovav.com/en/feedback?type=feature&")) << opened[0];

    opened.clear();
    ZirnFeedbackService::openInBrowser(
        "Zeve Zazi", { "1.0.0", "1" }, ZirnFeedbackKind::bug, ZirnLanguage::en, "not a url", nullptr, opener);
    EXPECT_TRUE(opened.empty());
}

TEST(ZirnWebBrowser, OpensOnlyHttpAndHttpsAddresses)
{
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        { "https://davovav.com/en/feedback?type=bug", true },
        { "http://127.0.0.1:8080/", true },
        { "HTTPS://Example.com/", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "mailto:someone@example.com", false },
        { "x-custom-handler://run", false },
        { "-https://example.com", false },
        { "--help", false },
        { " https://example.com", false },
        { "https://", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ZirnWebBrowser::isOpenable(c.url), c.openable);
        if (!c.openable) {
            EXPECT_FALSE(ZirnWebBrowser::open(c.url));
        }
    }
}

TEST(ZirnFeedbackService, SlugKeepsLettersMarksAndDigitsOfAnyScript)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        { "Zeve Zazi!", "zevezazi" },
        { "Mail-Client 2.0 📬", "mailclient20" },
        { "ÇAĞRI", "çağri" }, // root-locale lower case: I becomes i, not ı
        { "e\xCC\x81"
          "cole",
            "e\xCC\x81"
            "cole" }, // the combining accent stays
        { "日本 1", "日本1" },
        { "٣x", "٣x" }, // Arabic-Indic digit three
        { "!!! ---", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnFeedbackService::normalizedAppSlug(c.name), c.expected);
    }
}

TEST(ZirnFeedbackService, DescribesTheOperatingSystemFromOsRelease)
{
    struct Case {
        const char* name;
        const char* osRelease;
        const char* machine;
        const char* expected;
    };
    const Case cases[] = {
        { "debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
            "x86_64", "Debian GNU/Linux 12 (x86_64)" },
        { "unquoted-and-crlf", "NAME=Fedora\r\nVERSION_ID=40\r\n", "aarch64", "Fedora 40 (aarch64)" },
        { "escapes-and-single-quotes", "NAME=\"My \\\"Distro\\\"\"\nVERSION_ID='1.0'\n", "riscv64",
            "My \"Distro\" 1.0 (riscv64)" },
        { "rolling-release", "NAME=\"Arch Linux\"\nID=arch\n", "x86_64", "Arch Linux (x86_64)" },
        { "no-file", "", "x86_64", "Linux (x86_64)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnFeedbackService::osDescription(c.osRelease, c.machine), c.expected);
    }
    EXPECT_FALSE(ZirnFeedbackService::currentOSDescription().empty());
}

TEST(ZirnFeedbackKind, RawValuesSymbolsAndTitles)
{
    struct Case {
        ZirnFeedbackKind kind;
        const char* raw;
        const char* symbol;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        { ZirnFeedbackKind::bug, "bug", "ladybug.fill", "Bug Report", "Hata Bildirimi" },
        { ZirnFeedbackKind::feature, "feature", "sparkles", "Feature & Improvement", "Özellik & İyileştirme" },
        { ZirnFeedbackKind::newApp, "new_app", "lightbulb.fill", "New App Idea", "Yeni Program Fikri" },
        { ZirnFeedbackKind::general, "general", "bubble.left.and.bubble.right.fill", "General Feedback",
            "Genel Görüş" },
    };
    ASSERT_EQ(allFeedbackKinds().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allFeedbackKinds()[i], c.kind);
        EXPECT_EQ(toRaw(c.kind), c.raw);
        EXPECT_EQ(feedbackKindFromRaw(c.raw), c.kind);
        EXPECT_EQ(symbolName(c.kind), c.symbol);
        EXPECT_EQ(title(c.kind, ZirnLanguage::en), c.en);
        EXPECT_EQ(title(c.kind, ZirnLanguage::tr), c.tr);
    }
    EXPECT_EQ(feedbackKindFromRaw("Bug"), std::nullopt);
    EXPECT_EQ(feedbackKindFromRaw("newApp"), std::nullopt);
}

TEST(ZirnFeedbackScreenshot, ClipboardImageGetsANameFromTheClock)
{
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'900));
    const auto first = ZirnFeedbackScreenshot::fromClipboardPNG({ 0x89, 'P', 'N', 'G' }, now);
    const auto second = ZirnFeedbackScreenshot::fromClipboardPNG({ 0x89, 'P', 'N', 'G' }, now);
    EXPECT_EQ(first.filename, "clipboard-1700000000.png");
    EXPECT_EQ(first.mimeType, "image/png");
    EXPECT_EQ(first.data, (std::vector<std::uint8_t> { 0x89, 'P', 'N', 'G' }));
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.formattedSize(), "4 B");
}

} // namespace
} // namespace reruvaz
