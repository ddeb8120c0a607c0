#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"

#include <gtest/gtest.h>

using namespace zevezazi;
namespace catalog = zevezazi::BuiltInMailPluginCatalog;

TEST(BuiltInMailPluginCatalog, FourSpecsInFixedOrder)
{
    const auto entries = catalog::allSpecs();
    ASSERT_EQ(entries.size(), 4u);
    const std::pair<std::string_view, bool> expected[] = {
        { catalog::openTrackerID, true },
        { catalog::safetyGuardID, true },
        { catalog::webhookBridgeID, false },
        { catalog::htmlSignatureID, false },
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].id);
        EXPECT_EQ(entries[i].id, expected[i].first);
        EXPECT_EQ(entries[i].defaultEnabled, expected[i].second);
        EXPECT_EQ(catalog::entry(entries[i].id), &entries[i]);
    }
    EXPECT_EQ(catalog::allSpecs().data(), entries.data());
}

TEST(BuiltInMailPluginCatalog, LookupIsExact)
{
    for (const auto* id : { "Mail-Open-Tracker", " mail-open-tracker", "mail-open-tracker ", "crm-logger", "" }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(catalog::entry(id), nullptr);
    }
}

TEST(BuiltInMailPluginCatalog, SecretFieldsAndTriggerDefaults)
{
    std::vector<std::string> secrets;
    for (const auto& entry : catalog::allSpecs()) {
        for (const auto& field : entry.fields) {
            if (field.kind == MailPluginFieldKind::secret) {
                secrets.push_back(entry.id + "." + field.id);
                EXPECT_EQ(field.defaultValue, "");
            }
        }
    }
    EXPECT_EQ(secrets, (std::vector<std::string> { "mail-open-tracker.apiSecret", "mail-webhook-bridge.authBearer" }));
    const auto* bridge = catalog::entry(catalog::webhookBridgeID);
    const auto defaultOf = [&](std::string_view id) {
        for (const auto& field : bridge->fields) {
            if (field.id == id)
                return field.defaultValue;
        }
        return std::string("?");
    };
    EXPECT_EQ(defaultOf("triggerOnSent"), "false");
    EXPECT_EQ(defaultOf("triggerOnVIPReceive"), "true");
    EXPECT_EQ(defaultOf("triggerOnMailOpened"), "true");
    EXPECT_EQ(catalog::entry(catalog::openTrackerID)->name(reruvaz::ZirnLanguage::tr),
        "ViveDozev \u2014 Mail Açılma & Okunma Takipçisi");
}
