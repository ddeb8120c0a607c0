#include "ZeveZaziCore/Models/MailProviderPreset.h"

#include <gtest/gtest.h>

#include "ZeveZaziCore/Models/MailAuthMethod.h"
#include "ZeveZaziCore/Models/MailTLSMode.h"

using namespace zevezazi;
using reruvaz::ZirnLanguage;

namespace {

// Every case's raw value reads back to it, in the pickers' order, and nothing else does.
template <class E, class FromRaw>
void expectRawValues(std::span<const E> all, std::initializer_list<std::string_view> raws, FromRaw fromRaw)
{
    ASSERT_EQ(all.size(), raws.size());
    auto raw = raws.begin();
    for (const auto value : all) {
        SCOPED_TRACE(*raw);
        EXPECT_EQ(toRaw(value), *raw);
        EXPECT_EQ(fromRaw(*raw), value);
        ++raw;
    }
}

} // namespace

TEST(MailAccountEnumerations, RawValuesAreExactAndInPickerOrder)
{
    expectRawValues(allMailProviderPresets(),
        { "gmail", "icloud", "outlook", "fastmail", "protonBridge", "yahoo", "yandex", "custom" },
        mailProviderPresetFromRaw);
    expectRawValues(allMailTLSModes(), { "implicitTLS", "startTLS", "plainLocal" }, mailTLSModeFromRaw);
    expectRawValues(allMailAuthMethods(), { "password", "oauth2XOAUTH2" }, mailAuthMethodFromRaw);

    for (std::string_view raw : { "Gmail", "GMAIL", " gmail", "", "starttls", "STARTTLS", "Password" }) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(mailProviderPresetFromRaw(raw));
        EXPECT_FALSE(mailTLSModeFromRaw(raw));
        EXPECT_FALSE(mailAuthMethodFromRaw(raw));
    }
}

TEST(MailProviderPreset, CarriesItsServersPortsAndModes)
{
    struct Row {
        MailProviderPreset preset;
        std::string_view displayName;
        std::string_view symbol;
        std::int64_t imapPort;
        MailTLSMode imapTLS;
        std::int64_t smtpPort;
        MailTLSMode smtpTLS;
    };
    using enum MailTLSMode;
    const Row rows[] = {
        { MailProviderPreset::gmail, "Gmail", "envelope.fill", 993, implicitTLS, 465, implicitTLS },
        { MailProviderPreset::icloud, "iCloud Mail", "icloud.fill", 993, implicitTLS, 587, startTLS },
        { MailProviderPreset::outlook, "Outlook / Microsoft 365", "building.2.fill", 993, implicitTLS, 587, startTLS },
        { MailProviderPreset::fastmail, "Fastmail", "bolt.horizontal.fill", 993, implicitTLS, 465, implicitTLS },
        { MailProviderPreset::protonBridge, "Proton Mail Bridge", "lock.shield.fill", 1143, plainLocal, 1025,
            plainLocal },
        { MailProviderPreset::yahoo, "Yahoo Mail", "at", 993, implicitTLS, 465, implicitTLS },
        { MailProviderPreset::yandex, "Yandex Mail", "paperplane.fill", 993, implicitTLS, 465, implicitTLS },
        { MailProviderPreset::custom, "Custom IMAP / SMTP", "server.rack", 993, implicitTLS, 465, implicitTLS },
    };
    ASSERT_EQ(std::size(rows), allMailProviderPresets().size());
    for (const auto& row : rows) {
        SCOPED_TRACE(toRaw(row.preset));
        EXPECT_EQ(displayName(row.preset), row.displayName);
        EXPECT_EQ(symbolName(row.preset), row.symbol);
        EXPECT_EQ(defaultIMAPPort(row.preset), row.imapPort);
        EXPECT_EQ(defaultIMAPTLSMode(row.preset), row.imapTLS);
        EXPECT_EQ(defaultSMTPPort(row.preset), row.smtpPort);
        EXPECT_EQ(defaultSMTPTLSMode(row.preset), row.smtpTLS);

        // The providers' hosts are real names, never one service's server for another's.
        const auto imap = defaultIMAPHost(row.preset);
        const auto smtp = defaultSMTPHost(row.preset);
        if (row.preset == MailProviderPreset::custom) {
            EXPECT_EQ(imap, "");
            EXPECT_EQ(smtp, "");
        } else if (row.preset == MailProviderPreset::protonBridge) {
            EXPECT_EQ(imap, "127.0.0.1");
            EXPECT_EQ(smtp, "127.0.0.1");
        } else {
            EXPECT_FALSE(imap.empty());
            EXPECT_NE(imap, smtp);
            EXPECT_EQ(imap.find(' '), std::string_view::npos);
        }
    }
}

TEST(MailProviderPreset, SetupHintsInBothLanguages)
{
    EXPECT_EQ(setupHint(MailProviderPreset::gmail, ZirnLanguage::en),
        "Enable 2-Step Verification in Google Account \u2192 Security \u2192 App Passwords and generate a "
        "16-character App Password.");
    EXPECT_EQ(setupHint(MailProviderPreset::protonBridge, ZirnLanguage::tr),
        "Proton Mail Bridge'i yerel olarak çalıştırın ve Bridge'in ürettiği şifreyi yapıştırın (127.0.0.1:1143 / "
        "1025).");
    // The platform's keyring is named as it is on Linux.
    EXPECT_EQ(setupHint(MailProviderPreset::custom, ZirnLanguage::en),
        "Enter your provider's IMAP and SMTP server details. Your password is stored exclusively in system keyring.");
    EXPECT_EQ(setupHint(MailProviderPreset::custom, ZirnLanguage::tr),
        "Sağlayıcınızın IMAP ve SMTP sunucu bilgilerini girin. Parolanız yalnızca sistem anahtarlığında saklanır.");
    EXPECT_NE(setupHint(MailProviderPreset::icloud, ZirnLanguage::en)
                  .find("Sign-In and Security \u2192 App-Specific Passwords"),
        std::string::npos);
    EXPECT_NE(setupHint(MailProviderPreset::icloud, ZirnLanguage::tr)
                  .find("Giriş Yapma ve Güvenlik \u2192 Uygulamaya Özgü Parolalar"),
        std::string::npos);

    for (const auto preset : allMailProviderPresets()) {
        SCOPED_TRACE(toRaw(preset));
        const auto english = setupHint(preset, ZirnLanguage::en);
        const auto turkish = setupHint(preset, ZirnLanguage::tr);
        EXPECT_FALSE(english.empty());
        EXPECT_NE(english, turkish);
        EXPECT_EQ(english.find("macOS"), std::string::npos);
        EXPECT_EQ(turkish.find("macOS"), std::string::npos);
    }
}

TEST(MailAccountEnumerations, TitlesInBothLanguages)
{
    struct Row {
        std::string text;
        std::string_view expected;
    };
    const Row rows[] = {
        { displayName(MailTLSMode::implicitTLS, ZirnLanguage::en), "SSL/TLS (Implicit)" },
        { displayName(MailTLSMode::implicitTLS, ZirnLanguage::tr), "SSL/TLS (Doğrudan)" },
        { displayName(MailTLSMode::plainLocal, ZirnLanguage::en), "Local Plain (127.0.0.1)" },
        { displayName(MailTLSMode::plainLocal, ZirnLanguage::tr), "Yerel Düz (127.0.0.1)" },
        // The protocol word is never translated.
        { displayName(MailTLSMode::startTLS, ZirnLanguage::en), "STARTTLS" },
        { displayName(MailTLSMode::startTLS, ZirnLanguage::tr), "STARTTLS" },
        { displayName(MailTLSMode::startTLS, ZirnLanguage::de), "STARTTLS" },
        { title(MailAuthMethod::password, ZirnLanguage::en), "Password / App Password" },
        { title(MailAuthMethod::password, ZirnLanguage::tr), "Parola / Uygulama Şifresi" },
        { title(MailAuthMethod::oauth2XOAUTH2, ZirnLanguage::en), "OAuth2 (XOAUTH2 Token)" },
        { title(MailAuthMethod::oauth2XOAUTH2, ZirnLanguage::tr), "OAuth2 (XOAUTH2 Jetonu)" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.text, row.expected);
}
