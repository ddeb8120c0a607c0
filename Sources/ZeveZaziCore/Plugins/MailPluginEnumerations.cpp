#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"

#include <array>

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

template <class E> struct Row {
    E value;
    std::string_view raw;
    std::string_view en = {};
    std::string_view tr = {};
    std::string_view symbol = {};
};

// Every table lists all cases in declaration order, so the row of a case is found by its index.
template <class E, std::size_t N> const Row<E>& rowOf(const std::array<Row<E>, N>& rows, E value)
{
    return rows[static_cast<std::size_t>(value)];
}

template <class E, std::size_t N> std::optional<E> fromRaw(const std::array<Row<E>, N>& rows, std::string_view raw)
{
    for (const auto& row : rows) {
        if (row.raw == raw)
            return row.value;
    }
    return std::nullopt;
}

template <class E, std::size_t N> constexpr std::array<E, N> valuesOf(const std::array<Row<E>, N>& rows)
{
    std::array<E, N> values {};
    for (std::size_t i = 0; i < N; ++i)
        values[i] = rows[i].value;
    return values;
}

template <class E, std::size_t N>
std::string titleOf(const std::array<Row<E>, N>& rows, E value, reruvaz::ZirnLanguage language)
{
    const auto& row = rowOf(rows, value);
    return reruvaz::zirnText(row.en, row.tr, language);
}

using Category = MailPluginCategory;
constexpr std::array<Row<Category>, 5> kCategories { {
    { Category::tracking, "tracking", "Tracking", "Takip", "eye.circle.fill" },
    { Category::security, "security", "Security", "Güvenlik", "checkmark.shield.fill" },
    { Category::automation, "automation", "Automation", "Otomasyon", "bolt.horizontal.circle.fill" },
    { Category::composer, "composer", "Composer", "Düzenleyici", "wand.and.stars" },
    { Category::enrichment, "enrichment", "Enrichment", "Zenginleştirme", "sparkles.rectangle.stack.fill" },
} };

using Hook = MailPluginHook;
constexpr std::array<Row<Hook>, 6> kHooks { {
    { Hook::beforeSend, "beforeSend", "Before Send", "Gönderim Öncesi" },
    { Hook::afterSend, "afterSend", "After Send", "Gönderim Sonrası" },
    { Hook::onReceive, "onReceive", "On Receive", "Alımda" },
    { Hook::onMessageOpen, "onMessageOpen", "On Message Open", "Okuma Ekranı" },
    { Hook::onAction, "onAction", "On Action", "Özel Eylem" },
    { Hook::test, "test", "Self Test", "Test" },
} };

using Permission = MailPluginPermission;
// Secrets live in the desktop keyring, so the permission is named after it.
constexpr std::array<Row<Permission>, 7> kPermissions { {
    { Permission::outgoingTransform, "outgoingTransform", "Outgoing Mail", "Giden E-Posta", "paperplane.circle" },
    { Permission::incomingInspect, "incomingInspect", "Incoming Mail", "Gelen E-Posta", "tray.and.arrow.down" },
    { Permission::network, "network", "Network", "Ağ Erişimi", "network" },
    { Permission::execute, "execute", "Local Script", "Yerel Betik", "terminal" },
    { Permission::keychain, "keychain", "Keyring", "Anahtarlık", "key.fill" },
    { Permission::localServer, "localServer", "Local Beacon", "Yerel Sunucu", "antenna.radiowaves.left.and.right" },
    { Permission::notifications, "notifications", "Notifications", "Bildirimler", "bell.badge" },
} };

using Runtime = MailPluginRuntimeKind;
constexpr std::array<Row<Runtime>, 6> kRuntimes { {
    { Runtime::automatic, "auto" },
    { Runtime::executable, "executable" },
    { Runtime::python3, "python3" },
    { Runtime::node, "node" },
    { Runtime::bash, "bash" },
    { Runtime::zsh, "zsh" },
} };

using FieldKind = MailPluginFieldKind;
constexpr std::array<Row<FieldKind>, 5> kFieldKinds { {
    { FieldKind::text, "text" },
    { FieldKind::number, "number" },
    { FieldKind::toggle, "toggle" },
    { FieldKind::secret, "secret" },
    { FieldKind::choice, "choice" },
} };

constexpr std::array<Row<MailOpenEventKind>, 2> kEventKinds { {
    { MailOpenEventKind::open, "open" },
    { MailOpenEventKind::click, "click" },
} };

struct StarterRow {
    std::string_view badge;
    std::string_view slug;
};
using Starter = MailPluginStarterTemplate;
constexpr std::array<Row<Starter>, 4> kStarters { {
    { Starter::openTrackerPython, "openTrackerPython", "Open/Click Tracker & CRM Logger (Python 3)",
        "Açılma Takipçisi & CRM Kaydedici (Python 3)" },
    { Starter::incomingEnricherPython, "incomingEnricherPython", "Incoming Classifier & Reader Card (Python 3)",
        "Gelen Sınıflandırıcı & Okuyucu Kartı (Python 3)" },
    { Starter::sendHookNode, "sendHookNode", "Outgoing Transform & Header Hook (Node.js)",
        "Giden Dönüştürücü & Başlık Kancası (Node.js)" },
    { Starter::webhookShell, "webhookShell", "Lightweight Event Notifier (Bash)", "Hafif Olay Bildirici (Bash)" },
} };
constexpr std::array<StarterRow, 4> kStarterDetails { {
    { "Python 3", "custom-crm-open-logger" },
    { "Python 3", "incoming-vip-enricher" },
    { "Node.js", "outgoing-header-tagger" },
    { "Bash", "shell-mail-notifier" },
} };

constexpr auto kCategoryValues = valuesOf(kCategories);
constexpr auto kHookValues = valuesOf(kHooks);
constexpr auto kPermissionValues = valuesOf(kPermissions);
constexpr auto kRuntimeValues = valuesOf(kRuntimes);
constexpr auto kStarterValues = valuesOf(kStarters);

} // namespace

std::string_view toRaw(MailPluginCategory value) { return rowOf(kCategories, value).raw; }
std::string_view toRaw(MailPluginHook value) { return rowOf(kHooks, value).raw; }
std::string_view toRaw(MailPluginPermission value) { return rowOf(kPermissions, value).raw; }
std::string_view toRaw(MailPluginRuntimeKind value) { return rowOf(kRuntimes, value).raw; }
std::string_view toRaw(MailPluginFieldKind value) { return rowOf(kFieldKinds, value).raw; }
std::string_view toRaw(MailOpenEventKind value) { return rowOf(kEventKinds, value).raw; }
std::string_view toRaw(MailPluginStarterTemplate value) { return rowOf(kStarters, value).raw; }

std::optional<MailPluginCategory> mailPluginCategoryFromRaw(std::string_view raw) { return fromRaw(kCategories, raw); }
std::optional<MailPluginHook> mailPluginHookFromRaw(std::string_view raw) { return fromRaw(kHooks, raw); }
std::optional<MailPluginPermission> mailPluginPermissionFromRaw(std::string_view raw)
{
    return fromRaw(kPermissions, raw);
}
std::optional<MailPluginRuntimeKind> mailPluginRuntimeKindFromRaw(std::string_view raw)
{
    return fromRaw(kRuntimes, raw);
}
std::optional<MailPluginFieldKind> mailPluginFieldKindFromRaw(std::string_view raw)
{
    return fromRaw(kFieldKinds, raw);
}
std::optional<MailOpenEventKind> mailOpenEventKindFromRaw(std::string_view raw) { return fromRaw(kEventKinds, raw); }
std::optional<MailPluginStarterTemplate> mailPluginStarterTemplateFromRaw(std::string_view raw)
{
    return fromRaw(kStarters, raw);
}

std::span<const MailPluginCategory> allMailPluginCategories() { return kCategoryValues; }
std::span<const MailPluginHook> allMailPluginHooks() { return kHookValues; }
std::span<const MailPluginPermission> allMailPluginPermissions() { return kPermissionValues; }
std::span<const MailPluginRuntimeKind> allMailPluginRuntimeKinds() { return kRuntimeValues; }
std::span<const MailPluginStarterTemplate> allMailPluginStarterTemplates() { return kStarterValues; }

std::string title(MailPluginCategory value, reruvaz::ZirnLanguage language)
{
    return titleOf(kCategories, value, language);
}
std::string title(MailPluginHook value, reruvaz::ZirnLanguage language) { return titleOf(kHooks, value, language); }
std::string title(MailPluginPermission value, reruvaz::ZirnLanguage language)
{
    return titleOf(kPermissions, value, language);
}
std::string title(MailPluginStarterTemplate value, reruvaz::ZirnLanguage language)
{
    return titleOf(kStarters, value, language);
}

std::string_view symbolName(MailPluginCategory value) { return rowOf(kCategories, value).symbol; }
std::string_view symbolName(MailPluginPermission value) { return rowOf(kPermissions, value).symbol; }

std::string_view runtimeBadge(MailPluginStarterTemplate value)
{
    return kStarterDetails[static_cast<std::size_t>(value)].badge;
}
std::string_view defaultSlug(MailPluginStarterTemplate value)
{
    return kStarterDetails[static_cast<std::size_t>(value)].slug;
}

} // namespace zevezazi
