#include "ZeveZaziCore/Models/MailProviderPreset.h"

#include <array>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/Models/MailConstants.h"

namespace zevezazi {

namespace {

constexpr std::array kAllPresets {
    MailProviderPreset::gmail,
    MailProviderPreset::icloud,
    MailProviderPreset::outlook,
    MailProviderPreset::fastmail,
    MailProviderPreset::protonBridge,
    MailProviderPreset::yahoo,
    MailProviderPreset::yandex,
    MailProviderPreset::custom,
};

struct PresetData {
    std::string_view raw;
    std::string_view displayName;
    std::string_view symbolName;
    std::string_view imapHost;
    std::string_view smtpHost;
};

PresetData data(MailProviderPreset preset)
{
    using namespace constants;
    switch (preset) {
    case MailProviderPreset::gmail:
        return { "gmail", "Gmail", "envelope.fill", gmailIMAPHost, gmailSMTPHost };
    case MailProviderPreset::icloud:
        return { "icloud", "iCloud Mail", "icloud.fill", icloudIMAPHost, icloudSMTPHost };
    case MailProviderPreset::outlook:
        return { "outlook", "Outlook / Microsoft 365", "building.2.fill", outlookIMAPHost, outlookSMTPHost };
    case MailProviderPreset::fastmail:
        return { "fastmail", "Fastmail", "bolt.horizontal.fill", fastmailIMAPHost, fastmailSMTPHost };
    case MailProviderPreset::protonBridge:
        return { "protonBridge", "Proton Mail Bridge", "lock.shield.fill", protonBridgeHost, protonBridgeHost };
    case MailProviderPreset::yahoo:
        return { "yahoo", "Yahoo Mail", "at", yahooIMAPHost, yahooSMTPHost };
    case MailProviderPreset::yandex:
        return { "yandex", "Yandex Mail", "paperplane.fill", yandexIMAPHost, yandexSMTPHost };
    case MailProviderPreset::custom:
        return { "custom", "Custom IMAP / SMTP", "server.rack", "", "" };
    }
    return { "custom", "Custom IMAP / SMTP", "server.rack", "", "" };
}

} // namespace

std::string_view toRaw(MailProviderPreset preset) { return data(preset).raw; }

std::optional<MailProviderPreset> mailProviderPresetFromRaw(std::string_view raw)
{
    for (const auto preset : kAllPresets) {
        if (toRaw(preset) == raw)
            return preset;
    }
    return std::nullopt;
}

std::span<const MailProviderPreset> allMailProviderPresets() { return kAllPresets; }

std::string_view displayName(MailProviderPreset preset) { return data(preset).displayName; }

std::string_view symbolName(MailProviderPreset preset) { return data(preset).symbolName; }

std::string_view defaultIMAPHost(MailProviderPreset preset) { return data(preset).imapHost; }

std::int64_t defaultIMAPPort(MailProviderPreset preset)
{
    return preset == MailProviderPreset::protonBridge ? 1143 : 993;
}

MailTLSMode defaultIMAPTLSMode(MailProviderPreset preset)
{
    return preset == MailProviderPreset::protonBridge ? MailTLSMode::plainLocal : MailTLSMode::implicitTLS;
}

std::string_view defaultSMTPHost(MailProviderPreset preset) { return data(preset).smtpHost; }

std::int64_t defaultSMTPPort(MailProviderPreset preset)
{
    switch (preset) {
    case MailProviderPreset::icloud:
    case MailProviderPreset::outlook:
        return 587;
    case MailProviderPreset::protonBridge:
        return 1025;
    case MailProviderPreset::gmail:
    case MailProviderPreset::fastmail:
    case MailProviderPreset::yahoo:
    case MailProviderPreset::yandex:
    case MailProviderPreset::custom:
        return 465;
    }
    return 465;
}

MailTLSMode defaultSMTPTLSMode(MailProviderPreset preset)
{
    switch (preset) {
    case MailProviderPreset::icloud:
    case MailProviderPreset::outlook:
        return MailTLSMode::startTLS;
    case MailProviderPreset::protonBridge:
        return MailTLSMode::plainLocal;
    case MailProviderPreset::gmail:
    case MailProviderPreset::fastmail:
    case MailProviderPreset::yahoo:
    case MailProviderPreset::yandex:
    case MailProviderPreset::custom:
        return MailTLSMode::implicitTLS;
    }
    return MailTLSMode::implicitTLS;
}

std::string setupHint(MailProviderPreset preset, reruvaz::ZirnLanguage language)
{
    switch (preset) {
    case MailProviderPreset::gmail:
        return reruvaz::zirnText("Enable 2-Step Verification in Google Account → Security → App Passwords and "
                                 "generate a 16-character App Password.",
            "Google Hesabı → Güvenlik → 2 Adımlı Doğrulama açıkken Uygulama Şifreleri bölümünden 16 haneli "
            "Uygulama Şifresi oluşturun.",
            language);
    case MailProviderPreset::icloud:
        return reruvaz::zirnText("Generate an app-specific password at account.apple.com → Sign-In and Security → "
                                 "App-Specific Passwords.",
            "account.apple.com → Giriş Yapma ve Güvenlik → Uygulamaya Özgü Parolalar bölümünden uygulamaya özgü "
            "parola oluşturun.",
            language);
    case MailProviderPreset::outlook:
        return reruvaz::zirnText("Use STARTTLS on port 587 for SMTP and an App Password if 2FA is enabled on your "
                                 "Microsoft account.",
            "SMTP için 587 portu (STARTTLS) ve Microsoft hesabınızda 2FA açıksa Uygulama Şifresi kullanın.", language);
    case MailProviderPreset::fastmail:
        return reruvaz::zirnText(
            "Create an IMAP/SMTP App Password under Fastmail Settings → Privacy & Security → Third-party apps.",
            "Fastmail Ayarlar → Gizlilik ve Güvenlik → Üçüncü parti uygulamalar altından IMAP/SMTP şifresi "
            "oluşturun.",
            language);
    case MailProviderPreset::protonBridge:
        return reruvaz::zirnText("Run Proton Mail Bridge locally and paste the Bridge-generated password "
                                 "(127.0.0.1:1143 / 1025).",
            "Proton Mail Bridge'i yerel olarak çalıştırın ve Bridge'in ürettiği şifreyi yapıştırın (127.0.0.1:1143 / "
            "1025).",
            language);
    case MailProviderPreset::yahoo:
        return reruvaz::zirnText("Generate an App Password in Yahoo Account Security → Generate app password.",
            "Yahoo Hesap Güvenliği → Uygulama şifresi oluştur bölümünden şifre üretin.", language);
    case MailProviderPreset::yandex:
        return reruvaz::zirnText(
            "Enable IMAP access in Yandex Mail settings and generate an App Password in Yandex ID.",
            "Yandex Mail ayarlarında IMAP erişimini açın ve Yandex ID üzerinden Uygulama Şifresi oluşturun.", language);
    case MailProviderPreset::custom:
        return reruvaz::zirnText("Enter your provider's IMAP and SMTP server details. Your password is stored "
                                 "exclusively in system keyring.",
            "Sağlayıcınızın IMAP ve SMTP sunucu bilgilerini girin. Parolanız yalnızca sistem anahtarlığında "
            "saklanır.",
            language);
    }
    return {};
}

} // namespace zevezazi
