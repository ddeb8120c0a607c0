#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "PluginPackageFixtures.h"
#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginPackages/MailPluginPackageManager.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {
namespace {

namespace fs = std::filesystem;
using reruvaz::test::namesIn;
using reruvaz::test::TempDir;
using test::ZipEntry;
using Case = MailPluginSDKError::Case;

std::string manifestText(std::string_view id = "demo-plugin", std::string_view script = "run.sh")
{
    return R"({"id": ")" + std::string(id) + R"(", "name": "Demo", "version": "1.0.0", "descriptionEN": "Demo.",
        "hooks": ["test"], "runtime": "bash", "scriptFile": ")"
        + std::string(script) + R"("})";
}

std::vector<ZipEntry> validPackage(std::string_view top = "demo/")
{
    return { { std::string(top) + "plugin.json", manifestText() }, { std::string(top) + "run.sh", "echo '{}'\n" } };
}

struct Outcome {
    std::optional<Case> failure;
    std::string detail;
};

Outcome outcomeOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const MailPluginSDKError& error) {
        return { error.errorCase(), error.detail() };
    }
    return {};
}

TEST(MailPluginPackageManager, HostileArchivesAreRefusedAndNothingIsWritten)
{
    std::vector<ZipEntry> tooMany = validPackage();
    for (int i = 0; tooMany.size() < 201; ++i)
        tooMany.push_back({ "demo/f" + std::to_string(i) + ".txt", "x" });
    std::vector<ZipEntry> bomb = validPackage();
    bomb.push_back({ "demo/zeros.bin", "", std::nullopt, 30 * 1024 * 1024 });

    struct Row {
        const char* name;
        std::vector<ZipEntry> entries;
        bool lie;
        Case expected;
        std::string detail;
    };
    const Row rows[] = {
        { "dot-dot", { { "demo/../../escape.txt", "x" } }, false, Case::unsafeArchive,
            "Path traversal ('..') detected in archive entry: 'demo/../../escape.txt'." },
        { "absolute", { { "/tmp/escape.txt", "x" } }, false, Case::unsafeArchive,
            "Disallowed archive entry path: '/tmp/escape.txt'." },
        { "home", { { "~/escape.txt", "x" } }, false, Case::unsafeArchive,
            "Disallowed archive entry path: '~/escape.txt'." },
        { "backslash", { { "demo\\..\\x", "x" } }, false, Case::unsafeArchive,
            "Disallowed archive entry path: 'demo\\..\\x'." },
        { "symlink", { { "demo/plugin.json", manifestText() }, { "demo/run.sh", "/etc/passwd", S_IFLNK | 0777 } },
            false, Case::unsafeArchive, "Symbolic links are not permitted in plugin bundles ('demo/run.sh')." },
        { "device", { { "demo/dev", "", S_IFCHR | 0644 } }, false, Case::unsafeArchive, "" },
        { "duplicate", { { "demo/plugin.json", manifestText() }, { "demo/plugin.json", manifestText("other") } }, false,
            Case::unsafeArchive, "" },
        { "duplicate-once-normalised",
            { { "demo/plugin.json", manifestText() }, { "demo/./plugin.json", manifestText("other") } }, false,
            Case::unsafeArchive, "Duplicate archive entry path: 'demo/./plugin.json'." },
        { "201-entries", tooMany, false, Case::unsafeArchive, "Archive contains too many files (201 > 200)." },
        { "bomb", bomb, false, Case::unsafeArchive, "Plugin bundle exceeds 25 MiB safety limit." },
        // The recorded sizes say 10 bytes; the bytes written are what is counted.
        { "bomb-with-lying-sizes", bomb, true, Case::unsafeArchive, "Plugin bundle exceeds 25 MiB safety limit." },
        { "two-top-level-folders", { { "a/plugin.json", manifestText() }, { "b/plugin.json", manifestText() } }, false,
            Case::invalidManifest, "Archive does not contain a top-level plugin.json." },
        // The data folder lies outside the trust digest; code shipped in it would run unapproved.
        { "brings-data-folder",
            { { "demo/plugin.json", manifestText() }, { "demo/run.sh", "echo '{}'\n" }, { "demo/data/run.sh", "x" } },
            false, Case::unsafeArchive,
            "Plugin packages must not contain a 'data' entry: that folder belongs to the installed plugin and is made "
            "on its first run. Remove 'data' from the package and install it again." },
        { "brings-data-file", { { "demo/plugin.json", manifestText() }, { "demo/run.sh", "x" }, { "demo/data", "x" } },
            false, Case::unsafeArchive, "" },
        { "script-in-data-folder",
            { { "demo/plugin.json", manifestText("demo-plugin", "./data/run.sh") }, { "demo/run.sh", "x" } }, false,
            Case::invalidManifest, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto archive = dir.path() / "in" / "package.zip";
        fs::create_directories(archive.parent_path());
        test::writeZip(archive, row.entries, row.lie);
        const auto plugins = dir.path() / "plugins";
        const auto outcome = outcomeOf([&] { (void)MailPluginPackageManager::installPlugin(archive, plugins); });
        EXPECT_EQ(outcome.failure, row.expected);
        if (!row.detail.empty()) {
            EXPECT_EQ(outcome.detail, row.detail);
        }
        EXPECT_EQ(namesIn(plugins), std::vector<std::string> {}) << "staging left behind or something installed";
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string> { "in", "plugins" }));
    }
}

TEST(MailPluginPackageManager, InstallsArchivesAtTheirLimitsAndIgnoresResourceForks)
{
    std::vector<ZipEntry> atLimit = validPackage();
    atLimit.insert(atLimit.begin(), { "demo/", "", S_IFDIR | 0755 });
    for (int i = 0; atLimit.size() < 200; ++i)
        atLimit.push_back({ "demo/f" + std::to_string(i) + ".txt", "x" });
    std::vector<ZipEntry> withForks = validPackage();
    withForks.push_back({ "__MACOSX/demo/._run.sh", "fork" });
    std::vector<ZipEntry> flat = { { "plugin.json", manifestText() }, { "run.sh", "echo '{}'\n" } };

    struct Row {
        const char* name;
        std::vector<ZipEntry> entries;
        const char* file;
    };
    const Row rows[] = {
        { "200-entries", atLimit, "package.rureruzoridavu" },
        { "resource-fork-folder", withForks, "package.ZIP" },
        { "manifest-at-the-top", flat, "package.RureRuzoRidavu" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto archive = dir.path() / row.file;
        test::writeZip(archive, row.entries);
        EXPECT_TRUE(MailPluginPackageManager::isArchiveContainingPluginManifest(archive));
        const auto plugins = dir.path() / "plugins";
        const auto result = MailPluginPackageManager::installPlugin(archive, plugins);
        EXPECT_EQ(result.manifest.id, "demo-plugin");
        EXPECT_EQ(result.installedFolder, plugins / "demo-plugin");
        EXPECT_FALSE(result.wasUpgrade);
        EXPECT_TRUE(result.requiresTrustApproval);
        EXPECT_EQ(namesIn(plugins), std::vector<std::string> { "demo-plugin" });
        EXPECT_FALSE(fs::exists(plugins / "demo-plugin" / "__MACOSX"));
        EXPECT_EQ(fs::status(plugins / "demo-plugin" / "run.sh").permissions(), fs::perms(0755));
    }
}

TEST(MailPluginPackageManager, UpgradeReplacesTheFolder)
{
    TempDir dir;
    const auto plugins = dir.path() / "plugins";
    const auto first = dir.write("v1/plugin.json", manifestText());
    dir.write("v1/run.sh", "echo 1\n");
    dir.write("v1/old-only.txt", "old");
    dir.write("v2/plugin.json", manifestText());
    dir.write("v2/run.sh", "echo 2\n");
    EXPECT_FALSE(MailPluginPackageManager::installPlugin(first, plugins).wasUpgrade);
    // What the plugin wrote for itself while it ran stays through the upgrade.
    dir.write("plugins/demo-plugin/data/ledger.jsonl", "{}\n");
    const auto second = MailPluginPackageManager::installPlugin(dir.path() / "v2", plugins);
    EXPECT_TRUE(second.wasUpgrade);
    EXPECT_EQ(test::filesBelow(plugins / "demo-plugin"),
        (std::vector<std::pair<std::string, std::string>> {
            { "data/ledger.jsonl", "{}\n" }, { "plugin.json", manifestText() }, { "run.sh", "echo 2\n" } }));
    EXPECT_EQ(namesIn(plugins), std::vector<std::string> { "demo-plugin" });
}

TEST(MailPluginPackageManager, FolderSourcesAreLimitedBeforeTheyAreCopied)
{
    struct Row {
        const char* name;
        std::function<fs::path(TempDir&)> make;
        std::optional<Case> expected;
        std::string detail;
    };
    const Row rows[] = {
        { "200-entries",
            [](TempDir& dir) {
                dir.write("src/plugin.json", manifestText());
                dir.write("src/run.sh", "x");
                for (int i = 0; i < 198; ++i)
                    dir.write("src/f" + std::to_string(i), "");
                return dir.path() / "src";
            },
            std::nullopt, "" },
        { "201-entries",
            [](TempDir& dir) {
                dir.write("src/plugin.json", manifestText());
                for (int i = 0; i < 200; ++i)
                    dir.write("src/f" + std::to_string(i), "");
                return dir.path() / "src" / "plugin.json";
            },
            Case::unsafeArchive, "Plugin bundle exceeds 200 files." },
        { "exactly-25-mib",
            [](TempDir& dir) {
                dir.write("src/plugin.json", manifestText());
                dir.write("src/run.sh", "");
                const auto used = manifestText().size();
                dir.write("src/fill.bin", std::string(26'214'400 - used, 'z'));
                return dir.path() / "src";
            },
            std::nullopt, "" },
        { "one-byte-more",
            [](TempDir& dir) {
                dir.write("src/plugin.json", manifestText());
                dir.write("src/run.sh", "");
                dir.write("src/fill.bin", std::string(26'214'400 - manifestText().size() + 1, 'z'));
                return dir.path() / "src";
            },
            Case::unsafeArchive, "Plugin bundle exceeds 25 MiB safety limit." },
        { "link-inside",
            [](TempDir& dir) {
                dir.write("src/plugin.json", manifestText());
                dir.write("src/run.sh", "");
                fs::create_symlink("run.sh", dir.path() / "src" / "alias.sh");
                return dir.path() / "src";
            },
            Case::unsafeArchive, "Symbolic links are not permitted in plugin bundles ('alias.sh')." },
        { "reserved-id",
            [](TempDir& dir) {
                dir.write("src/plugin.json", manifestText("send-safety-guard"));
                dir.write("src/run.sh", "");
                return dir.path() / "src";
            },
            Case::reservedPluginID, "send-safety-guard" },
        { "no-manifest",
            [](TempDir& dir) {
                dir.write("src/run.sh", "");
                return dir.path() / "src";
            },
            Case::invalidManifest, "No plugin.json found inside package." },
        { "unsafe-script",
            [](TempDir& dir) {
                dir.write("src/plugin.json", manifestText("demo-plugin", "../run.sh"));
                return dir.path() / "src";
            },
            Case::invalidManifest, "" },
        { "unsupported", [](TempDir& dir) { return dir.write("notes.TXT", "x"); }, Case::installFailed,
            "Unsupported file '.txt'. Select a .rureruzoridavu, .zip, plugin folder, or plugin.json." },
        { "missing", [](TempDir& dir) { return dir.path() / "gone"; }, Case::installFailed,
            "Source path does not exist: gone" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto source = row.make(dir);
        const auto plugins = dir.path() / "plugins";
        const auto outcome = outcomeOf([&] { (void)MailPluginPackageManager::installPlugin(source, plugins); });
        EXPECT_EQ(outcome.failure, row.expected);
        if (!row.detail.empty()) {
            EXPECT_EQ(outcome.detail, row.detail);
        }
        EXPECT_EQ(namesIn(plugins).size(), row.expected ? 0u : 1u);
    }
}

TEST(MailPluginPackageManager, ExportInstallsAgainToTheSameFiles)
{
    TempDir dir;
    const auto folder = dir.path() / "plugins" / "demo-plugin";
    dir.write("plugins/demo-plugin/plugin.json", manifestText());
    dir.write("plugins/demo-plugin/run.sh", "echo '{}'\n");
    dir.write("plugins/demo-plugin/lib/helper.sh", "true\n");
    dir.write("plugins/demo-plugin/data/private.log", "user data");
    fs::permissions(folder / "run.sh", fs::perms(0755));

    const auto zip = MailPluginPackageManager::exportPlugin(folder, dir.path() / "out" / "demo.zip");
    EXPECT_EQ(zip, dir.path() / "out" / "demo.zip");
    const auto named = MailPluginPackageManager::exportPlugin(folder, dir.path() / "out" / "demo");
    EXPECT_EQ(named, dir.path() / "out" / "demo.rureruzoridavu");
    // Exporting again over an existing file replaces it.
    EXPECT_EQ(MailPluginPackageManager::exportPlugin(folder, named), named);

    const auto other = dir.path() / "elsewhere";
    const auto result = MailPluginPackageManager::installPlugin(named, other);
    auto expected = test::filesBelow(folder);
    std::erase_if(expected, [](const auto& file) { return file.first.starts_with("data/"); });
    EXPECT_EQ(test::filesBelow(result.installedFolder), expected);
    EXPECT_EQ(fs::status(result.installedFolder / "run.sh").permissions(), fs::perms(0755));

    // A link in the folder is never followed into the archive.
    fs::create_symlink("/etc/passwd", folder / "passwd");
    EXPECT_EQ(
        outcomeOf([&] { (void)MailPluginPackageManager::exportPlugin(folder, zip); }).failure, Case::unsafeArchive);
}

TEST(MailPluginPackageManager, UninstallStaysInsideThePluginsFolder)
{
    TempDir dir;
    const auto plugins = dir.path() / "plugins";
    dir.write("plugins/demo-plugin/plugin.json", "{}");
    dir.write("victim/keep.txt", "keep");
    fs::create_directory_symlink(dir.path() / "victim", plugins / "linked-plugin");
    struct Row {
        const char* id;
        std::optional<Case> expected;
        std::string detail;
    };
    const Row rows[] = {
        { "..", Case::unsafeArchive, "Invalid plugin ID '..'." },
        { "demo/../x", Case::unsafeArchive, "Invalid plugin ID 'demo/../x'." },
        { "Demo-Plugin", Case::unsafeArchive, "Invalid plugin ID 'Demo-Plugin'." },
        { "linked-plugin", Case::unsafeArchive, "Refusing to delete path outside ZeveZazi plugins directory." },
        { "absent-plugin", Case::notFound, "absent-plugin" },
        { "demo-plugin", std::nullopt, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto outcome = outcomeOf([&] { MailPluginPackageManager::uninstallPlugin(row.id, plugins); });
        EXPECT_EQ(outcome.failure, row.expected);
        EXPECT_EQ(outcome.detail, row.detail);
    }
    EXPECT_FALSE(fs::exists(plugins / "demo-plugin"));
    EXPECT_EQ(reruvaz::test::readAll(dir.path() / "victim" / "keep.txt"), "keep");
}

class RemoteInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto entries = validPackage();
        test::writeZip(m_dir.path() / "package.zip", entries);
        m_package = reruvaz::test::readAll(m_dir.path() / "package.zip");
        m_server.addRoute({ .path = "/package.zip", .body = m_package });
    }

    TempDir m_dir;
    reruvaz::test::TestCertificate m_certificate = reruvaz::test::LocalHttpServer::makeTestCertificate(m_dir);
    reruvaz::test::ScopedEnv m_trust { "SSL_CERT_FILE", m_certificate.caCertificate.c_str() };
    reruvaz::test::LocalHttpServer m_server { { .tls = m_certificate } };
    std::string m_package;
    fs::path m_plugins = m_dir.path() / "plugins";
};

TEST_F(RemoteInstall, DownloadsChecksAndInstalls)
{
    const std::string digest = reruvaz::ZirnChecksum::sha256(m_dir.path() / "package.zip", 1 << 20);
    std::string upper = digest;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto url = m_server.url("/package.zip");
    const auto result = MailPluginPackageManager::installPlugin("  " + url + "\n", "  " + upper + " ", m_plugins);
    EXPECT_EQ(result.manifest.id, "demo-plugin");
    EXPECT_EQ(m_server.requests().at(0).header("User-Agent"), "ZeveZazi/1.2");
    EXPECT_NO_THROW((void)MailPluginPackageManager::installPlugin(url, "   ", m_plugins));
    EXPECT_EQ(namesIn(m_plugins), std::vector<std::string> { "demo-plugin" });

    const auto mismatch
        = outcomeOf([&] { (void)MailPluginPackageManager::installPlugin(url, std::string(64, 'a'), m_plugins); });
    EXPECT_EQ(mismatch.failure, Case::unsafeArchive);
    EXPECT_EQ(mismatch.detail, "SHA-256 mismatch (expected aaaaaaaaaaaa…, got " + digest.substr(0, 12) + "…).");
}

TEST_F(RemoteInstall, RefusalsBeforeAndDuringTheDownload)
{
    m_server.addRoute({ .path = "/missing", .status = 404, .body = "no" });
    m_server.addRoute({ .path = "/empty", .body = "" });
    m_server.addRoute({ .path = "/huge", .body = std::string(16 * 1024 * 1024, 'h') });
    m_server.addRoute({ .path = "/to-http",
        .status = 302,
        .headers = { { "Location", "http://127.0.0.1:" + std::to_string(m_server.port()) + "/package.zip" } } });
    const std::string invalid = "Enter a valid https:// URL pointing to a .rureruzoridavu or .zip package.";
    struct Row {
        const char* name;
        std::string url;
        std::optional<Case> expected;
        std::string detail;
    };
    const Row rows[] = {
        { "plain-http", "http://127.0.0.1/package.zip", Case::installFailed, invalid },
        { "no-host", "https:///package.zip", Case::installFailed, invalid },
        { "not-found", m_server.url("/missing"), Case::installFailed, "Download failed with HTTP 404." },
        { "empty", m_server.url("/empty"), Case::installFailed,
            "Downloaded package is empty or exceeds the 15 MiB limit." },
        { "over-15-mib", m_server.url("/huge"), Case::installFailed,
            "Downloaded package is empty or exceeds the 15 MiB limit." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto outcome
            = outcomeOf([&] { (void)MailPluginPackageManager::installPlugin(row.url, std::nullopt, m_plugins); });
        EXPECT_EQ(outcome.failure, row.expected);
        EXPECT_EQ(outcome.detail, row.detail);
        if (fs::exists(m_plugins)) {
            EXPECT_EQ(namesIn(m_plugins), std::vector<std::string> {}) << "download file left behind";
        }
    }
    // A redirect may lead to https only; the refusal is the transfer's own error.
    EXPECT_THROW((void)MailPluginPackageManager::installPlugin(m_server.url("/to-http"), std::nullopt, m_plugins),
        reruvaz::ZirnHttpError);
    EXPECT_EQ(namesIn(m_plugins), std::vector<std::string> {});
}

} // namespace
} // namespace zevezazi
