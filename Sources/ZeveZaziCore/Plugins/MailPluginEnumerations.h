#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailPluginBadge.h"

// The closed vocabularies of the plugin side. Each coded enumeration is written in JSON as its
// raw value, which is the case name; reading any other text (another letter case, blanks around
// it) fails the enclosing record. The declaration order is the order of the `all...` lists.

namespace zevezazi {

// Where the hub lists and filters a plugin.
enum class MailPluginCategory : std::uint8_t { tracking, security, automation, composer, enrichment };

// The moments at which plugins are called; the raw values are also the protocol's hook names.
enum class MailPluginHook : std::uint8_t { beforeSend, afterSend, onReceive, onMessageOpen, onAction, test };

// What a plugin may touch, as shown in the hub.
enum class MailPluginPermission : std::uint8_t {
    outgoingTransform,
    incomingInspect,
    network,
    execute,
    keychain,
    localServer,
    notifications,
};

// How an external plugin's script is started; "auto" picks by the file.
enum class MailPluginRuntimeKind : std::uint8_t { automatic, executable, python3, node, bash, zsh };

// The kind of one settings input. Every value is held as text; secret values live apart.
enum class MailPluginFieldKind : std::uint8_t { text, number, toggle, secret, choice };

// A beacon hit: the pixel was loaded, or a rewritten link followed.
enum class MailOpenEventKind : std::uint8_t { open, click };

// The example plugins the developer tab offers.
enum class MailPluginStarterTemplate : std::uint8_t {
    openTrackerPython,
    incomingEnricherPython,
    sendHookNode,
    webhookShell,
};

std::string_view toRaw(MailPluginCategory value);
std::string_view toRaw(MailPluginHook value);
std::string_view toRaw(MailPluginPermission value);
std::string_view toRaw(MailPluginRuntimeKind value); // automatic is "auto"
std::string_view toRaw(MailPluginFieldKind value);
std::string_view toRaw(MailOpenEventKind value);
std::string_view toRaw(MailPluginStarterTemplate value);

// Exact and case-sensitive; none for any other text.
std::optional<MailPluginCategory> mailPluginCategoryFromRaw(std::string_view raw);
std::optional<MailPluginHook> mailPluginHookFromRaw(std::string_view raw);
std::optional<MailPluginPermission> mailPluginPermissionFromRaw(std::string_view raw);
std::optional<MailPluginRuntimeKind> mailPluginRuntimeKindFromRaw(std::string_view raw);
std::optional<MailPluginFieldKind> mailPluginFieldKindFromRaw(std::string_view raw);
std::optional<MailOpenEventKind> mailOpenEventKindFromRaw(std::string_view raw);
std::optional<MailPluginStarterTemplate> mailPluginStarterTemplateFromRaw(std::string_view raw);

std::span<const MailPluginCategory> allMailPluginCategories();
std::span<const MailPluginHook> allMailPluginHooks();
std::span<const MailPluginPermission> allMailPluginPermissions();
std::span<const MailPluginRuntimeKind> allMailPluginRuntimeKinds();
std::span<const MailPluginStarterTemplate> allMailPluginStarterTemplates();

std::string title(MailPluginCategory value, reruvaz::ZirnLanguage language);
std::string title(MailPluginHook value, reruvaz::ZirnLanguage language);
std::string title(MailPluginPermission value, reruvaz::ZirnLanguage language);
std::string title(MailPluginStarterTemplate value, reruvaz::ZirnLanguage language);

std::string_view symbolName(MailPluginCategory value);
std::string_view symbolName(MailPluginPermission value);

// A short runtime label ("Python 3") and the plugin id a starter gets when the user gives none.
std::string_view runtimeBadge(MailPluginStarterTemplate value);
std::string_view defaultSlug(MailPluginStarterTemplate value);

} // namespace zevezazi
