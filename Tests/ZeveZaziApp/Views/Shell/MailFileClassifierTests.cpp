#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "ZeveZaziApp/Views/Shell/MailFileClassifier.h"
#include "ZeveZaziCore/PluginPackages/PluginPackageFixtures.h"

namespace {

using namespace zevezazi;

TEST(MailFileClassifier, SortsFilesByTheirLowerCasedNames)
{
    reruvaz::test::TempDir folder;
    const auto topZip = folder.path() / "top.ZIP";
    const auto nestedZip = folder.path() / "nested.zip";
    const auto deepZip = folder.path() / "deep.zip";
    const auto plainZip = folder.path() / "photos.zip";
    test::writeZip(topZip, { { "plugin.json", "{}" } });
    test::writeZip(nestedZip, { { "hello/plugin.json", "{}" } });
    test::writeZip(deepZip, { { "a/b/plugin.json", "{}" } });
    test::writeZip(plainZip, { { "a.jpg", "x" } });
    struct Row {
        std::filesystem::path file;
        MailFileClass expected;
    };
    const Row rows[] = {
        { "/tmp/A.EML", MailFileClass::mailFile },
        { "/tmp/b.mbox", MailFileClass::mailFile },
        { "/tmp/archive.MBOX", MailFileClass::mailFile },
        { "/tmp/notes.txt", MailFileClass::ignored },
        { "/tmp/report.pdf", MailFileClass::ignored },
        { "/tmp/eml", MailFileClass::ignored },
        { "/tmp/Hello.RureruZoridavu", MailFileClass::pluginPackage },
        // Only the name counts, so a folder named like a package is one too.
        { "/tmp/folder.rureruzoridavu", MailFileClass::pluginPackage },
        { "/tmp/x/Plugin.JSON", MailFileClass::pluginPackage },
        { "/tmp/x/PLUGIN.json", MailFileClass::pluginPackage },
        { topZip, MailFileClass::pluginPackage },
        { nestedZip, MailFileClass::pluginPackage },
        { deepZip, MailFileClass::ignored },
        { plainZip, MailFileClass::ignored },
        { folder.path() / "missing.zip", MailFileClass::ignored },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.string());
        EXPECT_EQ(classifyMailFile(row.file), row.expected);
    }
}

TEST(MailFileClassifier, OpenedURIsGiveOneImportInOrderAndParsedCommands)
{
    const auto items = classifyOpenedURIs({
        "file:///home/me/A.EML",
        "file:///home/me/b.mbox",
        "file:///home/me/notes.txt",
        "mailto:x@y?subject=Hi",
        "zevezazi://sync",
        "file://elsewhere.example/home/me/c.eml",
        "https://example.com/evil.eml",
        "zevezazi://send-everything",
        "not a uri at all",
        "file:///home/me/my%20plugin.rureruzoridavu",
    });
    ASSERT_EQ(items.files.mailFiles.size(), 2u);
    EXPECT_EQ(items.files.mailFiles[0], "/home/me/A.EML");
    EXPECT_EQ(items.files.mailFiles[1], "/home/me/b.mbox");
    ASSERT_EQ(items.files.pluginPackages.size(), 1u);
    EXPECT_EQ(items.files.pluginPackages[0], "/home/me/my plugin.rureruzoridavu");
    ASSERT_EQ(items.commands.size(), 2u);
    const auto* compose = std::get_if<MailURLCommand::Compose>(&items.commands[0].action);
    ASSERT_NE(compose, nullptr);
    EXPECT_EQ(compose->to, "x@y");
    EXPECT_EQ(compose->subject, "Hi");
    EXPECT_TRUE(std::holds_alternative<MailURLCommand::Sync>(items.commands[1].action));
}

} // namespace
