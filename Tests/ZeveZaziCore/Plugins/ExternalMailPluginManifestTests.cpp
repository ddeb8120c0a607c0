#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

using namespace zevezazi;
using nlohmann::json;
using enum MailPluginPermission;

namespace {

json minimalJSON()
{
    return json::parse(R"({"id":"crm-logger","name":"CRM","version":"1.0","descriptionEN":"Logs",
        "hooks":["afterSend"],"scriptFile":"main.py"})");
}

ExternalMailPluginManifest minimal() { return ExternalMailPluginManifest::fromJSON(minimalJSON()); }

std::string validationMessage(const ExternalMailPluginManifest& manifest)
{
    try {
        manifest.validate();
    } catch (const MailPluginSDKError& error) {
        EXPECT_EQ(error.errorCase(), MailPluginSDKError::Case::invalidManifest);
        return error.detail();
    }
    return "";
}

} // namespace

TEST(ExternalMailPluginManifest, MinimalFileTakesDefaults)
{
    const auto manifest = minimal();
    EXPECT_EQ(manifest.author, "Community");
    EXPECT_EQ(manifest.category, MailPluginCategory::automation);
    EXPECT_EQ(manifest.descriptionTR, "Logs");
    EXPECT_EQ(manifest.symbolName, "puzzlepiece.extension.fill");
    EXPECT_EQ(manifest.permissions, std::vector { execute });
    EXPECT_EQ(manifest.runtime, std::nullopt);
    EXPECT_EQ(manifest.timeoutSeconds, std::nullopt);
    EXPECT_EQ(manifest.fields, std::nullopt);
    EXPECT_NO_THROW(manifest.validate());

    // Null counts as missing for keys with a default or optional keys.
    auto nulls = minimalJSON();
    for (const auto* key : { "author", "category", "permissions", "runtime", "fields", "apiVersion", "descriptionTR" })
        nulls[key] = nullptr;
    EXPECT_EQ(ExternalMailPluginManifest::fromJSON(nulls), manifest);
}

TEST(ExternalMailPluginManifest, UndecodableFiles)
{
    struct Row {
        const char* name;
        const char* key;
        json value;
    };
    const Row rows[] = {
        { "required-null", "name", nullptr },
        { "hook-capitalised", "hooks", json::array({ "BeforeSend" }) },
        { "hook-underscore", "hooks", json::array({ "before_send" }) },
        { "unknown-category", "category", "mail" },
        { "unknown-permission", "permissions", json::array({ "root" }) },
        { "unknown-runtime", "runtime", "ruby" },
        { "wrong-type-version", "version", 1 },
        { "wrong-type-timeout", "timeoutSeconds", "30" },
        { "field-without-label", "fields", json::parse(R"([{"id":"x"}])") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto file = minimalJSON();
        file[row.key] = row.value;
        EXPECT_THROW(ExternalMailPluginManifest::fromJSON(file), MailDecodingError);
    }
    EXPECT_THROW(ExternalMailPluginManifest::fromJSONText("[1]"), MailDecodingError);
    EXPECT_THROW(ExternalMailPluginManifest::fromJSONText("{\"id\":"), MailDecodingError);
}

TEST(ExternalMailPluginManifest, ValidationMessagesInOrder)
{
    struct Row {
        const char* name;
        std::function<void(ExternalMailPluginManifest&)> change;
        std::string message;
    };
    const Row rows[] = {
        { "id-upper", [](auto& m) { m.id = "Crm"; },
            "Plugin 'id' ('Crm') must match ^[a-z0-9][a-z0-9-]{1,47}$ (lowercase slug, 2\u201348 chars)." },
        { "name-blank", [](auto& m) { m.name = "   "; }, "Plugin 'name' cannot be empty." },
        { "version-blank", [](auto& m) { m.version = "\n"; }, "Plugin 'version' cannot be empty." },
        // An empty hook list is reported before the API version and the script are looked at.
        { "no-hooks",
            [](auto& m) {
                m.hooks.clear();
                m.apiVersion = 2;
                m.scriptFile.reset();
            },
            "Plugin 'crm-logger' must declare at least one hook." },
        { "api-2", [](auto& m) { m.apiVersion = 2; }, "Unsupported apiVersion 2. Supported version: 1." },
        { "api-0", [](auto& m) { m.apiVersion = 0; }, "Unsupported apiVersion 0. Supported version: 1." },
        { "no-script", [](auto& m) { m.scriptFile.reset(); },
            "External plugin 'crm-logger' must specify 'scriptFile'." },
        { "script-leading-blank-slash", [](auto& m) { m.scriptFile = " /etc/passwd"; },
            "Unsafe 'scriptFile' path ' /etc/passwd' \u2014 must stay relative inside plugin folder." },
        { "script-in-data-folder", [](auto& m) { m.scriptFile = "./data/run.py"; },
            "Unsafe 'scriptFile' path './data/run.py' \u2014 must not lie in the plugin's data folder 'data', which "
            "its "
            "approval does not cover." },
        { "valid-api-1", [](auto& m) { m.apiVersion = 1; }, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto manifest = minimal();
        row.change(manifest);
        EXPECT_EQ(validationMessage(manifest), row.message);
    }
}

TEST(ExternalMailPluginManifest, IdAndScriptPathRules)
{
    const std::pair<std::string, bool> ids[] = {
        { "a", false },
        { std::string(49, 'a'), false },
        { std::string(48, 'a'), true },
        { "-ab", false },
        { "a_b", false },
        { "ab-", true },
        { "1234", true },
        { "\xC3\xA7"
          "ab",
            false },
    };
    for (const auto& [id, valid] : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(isValidPluginSlug(id), valid);
    }
    const std::pair<std::string, bool> scripts[] = {
        { "main.py", true },
        { "bin/run.sh", true },
        { "./run.sh", true },
        { "/usr/bin/python3", false },
        { "~/x.sh", false },
        { "../x.sh", false },
        { "a..b.sh", false },
        { "bin\\run.sh", false },
        { "   ", false },
        { std::string("a\0b", 3), false },
        // The data folder is left out of the trust digest, so no script may run from it.
        { "data/run.py", false },
        { "./data/run.py", false },
        { "data//run.py", false },
        { " data/run.py\n", false },
        { "data", false },
        { "sub/data/run.py", true },
        { "DATA/run.py", true },
        { "data.py", true },
        { "database/run.py", true },
    };
    for (const auto& [script, safe] : scripts) {
        SCOPED_TRACE(script);
        auto manifest = minimal();
        manifest.scriptFile = script;
        EXPECT_EQ(validationMessage(manifest).empty(), safe);
    }
}

TEST(ExternalMailPluginManifest, EffectivePermissions)
{
    auto declaredEmpty = minimalJSON();
    declaredEmpty["permissions"] = json::array();
    const auto bare = ExternalMailPluginManifest::fromJSON(declaredEmpty);
    EXPECT_TRUE(bare.permissions.empty());
    EXPECT_EQ(bare.effectivePermissions(), std::vector { execute });

    auto manifest = minimal();
    manifest.hooks = { MailPluginHook::onReceive, MailPluginHook::beforeSend };
    manifest.permissions = { network, network };
    manifest.fields
        = std::vector { MailPluginConfigField { "key", "API key", "", "", MailPluginFieldKind::secret, "", {} } };
    EXPECT_EQ(manifest.effectivePermissions(),
        (std::vector { outgoingTransform, incomingInspect, network, execute, keychain }));
}

TEST(ExternalMailPluginManifest, WrittenFileReadsBackSorted)
{
    auto manifest = minimal();
    manifest.timeoutSeconds = 20;
    manifest.runtime = MailPluginRuntimeKind::automatic;
    const auto text = manifest.fileText();
    EXPECT_EQ(ExternalMailPluginManifest::fromJSONText(text), manifest);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.find("homepageURL"), std::string::npos);
    EXPECT_LT(text.find("\"author\""), text.find("\"category\""));
    EXPECT_LT(text.find("\"runtime\""), text.find("\"scriptFile\""));
    EXPECT_NE(text.find("\"runtime\" : \"auto\""), std::string::npos);
    EXPECT_EQ(ExternalMailPluginManifest::fromJSONText(text).fileText(), text);
}
