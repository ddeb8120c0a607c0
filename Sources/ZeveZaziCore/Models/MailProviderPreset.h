#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailTLSMode.h"

namespace zevezazi {

// The provider chosen when an account was set up; it fills in servers, ports and TLS modes.
// The raw value is the case name (identity and JSON form); the declaration order is the
// pickers' order.
enum class MailProviderPreset {
    gmail,
    icloud,
    outlook,
    fastmail,
    protonBridge,
    yahoo,
    yandex,
    custom,
};

std::string_view toRaw(MailProviderPreset preset);
// Exact and case-sensitive: "gmail" reads, "Gmail" does not.
std::optional<MailProviderPreset> mailProviderPresetFromRaw(std::string_view raw);
std::span<const MailProviderPreset> allMailProviderPresets();

// Brand names, the same in every language.
std::string_view displayName(MailProviderPreset preset);
std::string_view symbolName(MailProviderPreset preset);

// Empty for `custom`: the user types the servers.
std::string_view defaultIMAPHost(MailProviderPreset preset);
std::int64_t defaultIMAPPort(MailProviderPreset preset);
MailTLSMode defaultIMAPTLSMode(MailProviderPreset preset);
std::string_view defaultSMTPHost(MailProviderPreset preset);
std::int64_t defaultSMTPPort(MailProviderPreset preset);
MailTLSMode defaultSMTPTLSMode(MailProviderPreset preset);

// One sentence of setup advice for the account sheet.
std::string setupHint(MailProviderPreset preset, reruvaz::ZirnLanguage language);

} // namespace zevezazi
