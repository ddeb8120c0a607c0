#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

using enum MailPluginFieldKind;
using Hook = MailPluginHook;
using Permission = MailPluginPermission;

constexpr std::string_view kSecretPlaceholder = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

MailPluginConfigField field(std::string id, std::string en, std::string tr, std::string placeholder,
    MailPluginFieldKind kind, std::string defaultValue, std::vector<std::string> choices = {})
{
    return { std::move(id), std::move(en), std::move(tr), std::move(placeholder), kind, std::move(defaultValue),
        std::move(choices) };
}

std::vector<BuiltInMailPluginEntry> makeSpecs()
{
    std::vector<BuiltInMailPluginEntry> entries;
    entries.push_back({
        std::string(BuiltInMailPluginCatalog::openTrackerID),
        "ViveDozev \u2014 Open & Click Tracker",
        "ViveDozev \u2014 Mail Açılma & Okunma Takipçisi",
        "1.2.0",
        "Davovav",
        MailPluginCategory::tracking,
        "Tracks when sent emails are opened or links are clicked using a native 1\u00D71 GIF beacon server, "
        "Cloudflare Worker relay, or RFC Read-Receipt headers.",
        "Gönderilen e-postaların ne zaman açıldığını ve bağlantılara tıklandığını yerel 1\u00D71 GIF sunucusu, "
        "Cloudflare Worker veya Okundu Bilgisi başlığı ile canlı takip eder.",
        "eye.circle.fill",
        true,
        { Hook::beforeSend, Hook::afterSend, Hook::onMessageOpen, Hook::onAction, Hook::test },
        { Permission::outgoingTransform, Permission::localServer, Permission::network, Permission::keychain,
            Permission::notifications },
        {
            field("trackingMode", "Tracking Mode", "Takip Modu", "", choice, "pixel_and_click",
                { "pixel_and_click", "pixel_only", "read_receipt_header" }),
            field("publicBaseURL", "Public Beacon Base URL", "Genel Takip Sunucu URL'si",
                "http://127.0.0.1:11442 or https://track.yourdomain.com", text, "http://127.0.0.1:11442"),
            field("localServerPort", "Local Beacon Port", "Yerel Sunucu Portu", "11442", number, "11442"),
            field("enableLocalCollector", "Run Built-in Local Beacon Server", "Yerel Takip Sunucusunu Çalıştır", "",
                toggle, "true"),
            field("defaultTrackNewEmails", "Track New Emails by Default", "Yeni E-Postaları Varsayılan Takip Et", "",
                toggle, "true"),
            field("notifyOnOpen", "Desktop Notification on Open", "Açıldığında Masaüstü Bildirimi Göster", "", toggle,
                "true"),
            // Forwarding headers are believed only from this peer: anyone else could name a new
            // address with every hit.
            field("trustedRelayAddress", "Trusted Relay IP Address (X-Forwarded-For)",
                "Güvenilen Aktarıcı IP Adresi (X-Forwarded-For)", "127.0.0.1", text, ""),
            field("apiSecret", "Remote Relay API Secret (Keyring)", "Uzak Sunucu API Gizli Anahtarı (Anahtarlık)",
                std::string(kSecretPlaceholder), secret, ""),
        },
    });
    entries.push_back({
        std::string(BuiltInMailPluginCatalog::safetyGuardID),
        "Attachment & Sensitive Data Guard",
        "Ek & Hassas Veri Kalkanı",
        "1.2.0",
        "Davovav",
        MailPluginCategory::security,
        "Prevents embarrassing mistakes before send: detects forgotten attachments (TR & EN phrases), leaked API "
        "keys/tokens, and Luhn-valid credit card numbers.",
        "Gönderim öncesi unutulan dosya eklerini (TR/EN ifadeler), sızmış API anahtarlarını ve geçerli kredi kartı "
        "numaralarını yakalayıp uyarır.",
        "checkmark.shield.fill",
        true,
        { Hook::beforeSend, Hook::test },
        { Permission::outgoingTransform },
        {
            field("checkMissingAttachments", "Check Forgotten Attachments (TR / EN)", "Unutulan Ek Kontrolü (TR / EN)",
                "", toggle, "true"),
            field("checkLeakedSecrets", "Block Leaked API Keys & Tokens", "Sızmış API Anahtarlarını Engelle", "",
                toggle, "true"),
            field("checkCreditCards", "Block Credit Card Numbers (Luhn)", "Kredi Kartı Numaralarını Engelle (Luhn)", "",
                toggle, "true"),
        },
    });
    entries.push_back({
        std::string(BuiltInMailPluginCatalog::webhookBridgeID),
        "Webhook & Automation Bridge",
        "Webhook & Otomasyon Köprüsü",
        "1.2.0",
        "Davovav",
        MailPluginCategory::automation,
        "Pushes structured JSON webhooks to Slack, Discord, n8n, Zapier, or custom APIs when VIP mail arrives, "
        "tracked mail is opened, or mail is sent.",
        "VIP e-posta geldiğinde, takipli mail açıldığında veya gönderim yapıldığında Slack, Discord, n8n veya özel "
        "URL'lere JSON webhook gönderir.",
        "bolt.horizontal.circle.fill",
        false,
        { Hook::afterSend, Hook::onReceive, Hook::test },
        { Permission::network, Permission::keychain, Permission::incomingInspect },
        {
            field("webhookURL", "Webhook Endpoint URL", "Webhook Hedef URL", "https://hooks.slack.com/services/\u2026",
                text, ""),
            field("authBearer", "Bearer Token (Keyring)", "Bearer Yetki Anahtarı (Anahtarlık)",
                std::string(kSecretPlaceholder), secret, ""),
            field("triggerOnVIPReceive", "Trigger on VIP Email Received", "VIP E-Posta Geldiğinde Tetikle", "", toggle,
                "true"),
            field("triggerOnMailOpened", "Trigger When Tracked Mail Opens", "Takipli Mail Açıldığında Tetikle", "",
                toggle, "true"),
            field("triggerOnSent", "Trigger on Outgoing Mail Sent", "Giden E-Posta Gönderildiğinde Tetikle", "", toggle,
                "false"),
        },
    });
    entries.push_back({
        std::string(BuiltInMailPluginCatalog::htmlSignatureID),
        "HTML Card Signature & Booking CTA",
        "HTML Kart İmza & Randevu Butonu",
        "1.2.0",
        "Davovav",
        MailPluginCategory::composer,
        "Appends a crisp, XSS-safe, responsive inline-CSS HTML signature card with an optional meeting booking CTA "
        "button to outgoing messages.",
        "Giden HTML e-postalara şık, XSS korumalı, isteğe bağlı 'Toplantı Planla' butonlu kurumsal HTML kart imza "
        "ekler.",
        "person.text.rectangle.fill",
        false,
        { Hook::beforeSend, Hook::test },
        { Permission::outgoingTransform },
        {
            field("fullName", "Full Name", "Ad Soyad", "Ada Lovelace", text, ""),
            field("roleTitle", "Role / Title", "Ünvan", "Founder & Software Architect", text, ""),
            field("company", "Company", "Şirket", "Davovav", text, ""),
            field("websiteURL", "Website URL", "Web Sitesi URL", "https://davovav.com", text, ""),
            field("bookingURL", "Meeting Booking URL", "Randevu / Takvim URL", "https://cal.com/yourname", text, ""),
            field("bookingButtonLabel", "Booking Button Label", "Randevu Buton Metni", "Toplantı Planla", text,
                "Toplantı Planla"),
            field("accentColor", "Accent Hex Color", "Vurgu Rengi (Hex)", "#2B7DE9", text, "#2B7DE9"),
        },
    });
    return entries;
}

} // namespace

std::string BuiltInMailPluginEntry::name(reruvaz::ZirnLanguage language) const
{
    return reruvaz::zirnText(nameEN, nameTR, language);
}

namespace BuiltInMailPluginCatalog {

std::span<const BuiltInMailPluginEntry> allSpecs()
{
    // A function-local static is initialised once, thread-safely, on first use.
    static const std::vector<BuiltInMailPluginEntry> entries = makeSpecs();
    return entries;
}

const BuiltInMailPluginEntry* entry(std::string_view id)
{
    for (const auto& candidate : allSpecs()) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

bool isBuiltInID(std::string_view id) { return entry(id) != nullptr; }

} // namespace BuiltInMailPluginCatalog

} // namespace zevezazi
