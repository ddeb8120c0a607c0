#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"

namespace reruvaz {

// The interface languages, in the order pickers that do not sort show them (allCases).
enum class ZirnLanguage : std::uint8_t {
    ar,
    az,
    bg,
    ca,
    cs,
    da,
    de,
    el,
    en,
    es,
    fa,
    fi,
    fr,
    he,
    hi,
    hr,
    hu,
    id,
    it,
    ja,
    ko,
    ms,
    nb,
    nl,
    pl,
    ptBR,
    ptPT,
    ro,
    ru,
    sk,
    sv,
    th,
    tr,
    uk,
    vi,
    zhHans,
    zhHant,
};

// The language code ("de", "pt-BR", "zh-Hant"); also the value's id and its JSON form.
std::string_view toRaw(ZirnLanguage language);
std::string_view englishName(ZirnLanguage language);
std::string_view nativeName(ZirnLanguage language);
// "English" for English; otherwise "Deutsch (German)".
std::string displayName(ZirnLanguage language);
bool isRTL(ZirnLanguage language);
// "DE"; "PT" for Brazilian and "PT-PT" for European Portuguese, "ZH" and "ZH-TW" for Chinese.
std::string shortCode(ZirnLanguage language);
// The language whose texts a regional variant borrows when it has none of its own.
std::optional<ZirnLanguage> fallbackParent(ZirnLanguage language);
// A BCP 47 tag for ICU and other locale-aware formatting.
std::string locale(ZirnLanguage language);

// Every JSON value decodes: see language::decode. Encoding writes the code.
void to_json(nlohmann::json& json, ZirnLanguage language);
void from_json(const nlohmann::json& json, ZirnLanguage& language);

// Posted, synchronously on the caller's thread, with the language now in effect whenever the
// preference is set; views redraw their texts.
inline constexpr std::string_view zirnLanguageDidChangeName = "com.davovav.languageDidChange";
Signal<ZirnLanguage>& zirnLanguageDidChange();

namespace language {

inline constexpr std::string_view defaultsKey = "com.davovav.preferredLanguage";
inline constexpr std::string_view systemPreferenceCode = "system";

std::span<const ZirnLanguage> allCases();
// By English name, locale-aware and case-insensitive, stable.
std::vector<ZirnLanguage> sortedCases();

// Exact and case-sensitive: "pt-BR" yes, "pt-br" no.
std::optional<ZirnLanguage> fromRaw(std::string_view code);
// Tolerant mapping of a language tag (case, "_" for "-", regions, scripts, old codes).
std::optional<ZirnLanguage> match(std::string_view tag);
// The first tag that match() maps, else English.
ZirnLanguage resolve(std::span<const std::string> tags);

// The stored preference, trimmed; "system" when missing or blank.
std::string storedPreferenceCode();
bool isFollowingSystem();
// Nothing is cached: every call reads the defaults and the environment again.
ZirnLanguage current();
ZirnLanguage systemResolved();

// Decodes a stored language; never fails. A non-string, a blank value, "system" and an
// unknown code all give the system language as resolved now, so "system" does not survive
// decoding: records that must keep following the system store a ZirnLanguageSelection.
ZirnLanguage decode(const nlohmann::json& json);

// Stores the language (unless a follow-system change is being applied), preloads its
// texts and posts zirnLanguageDidChange. The language applies to this run even when storing
// it fails; the error says the choice will not survive a restart, which the user must be told.
[[nodiscard]] std::error_code setCurrent(ZirnLanguage language);
// Stores "system" whatever else is going on, preloads and posts the system language; returns
// the storing error like setCurrent.
[[nodiscard]] std::error_code setFollowSystem();
// setFollowSystem(), then runs `body` with stores of setCurrent suppressed, so that an
// owner whose language setter calls setCurrent cannot overwrite the stored "system". Returns
// the error of storing "system".
[[nodiscard]] std::error_code applyFollowSystem(const std::function<void()>& body);

} // namespace language

// A language chosen by the user, or following the system.
class ZirnLanguageSelection {
public:
    ZirnLanguageSelection() = default; // following the system
    static ZirnLanguageSelection system() { return ZirnLanguageSelection(std::nullopt); }
    static ZirnLanguageSelection explicitLanguage(ZirnLanguage language) { return ZirnLanguageSelection(language); }
    // `system` while the stored preference follows the system, else the language in effect.
    static ZirnLanguageSelection current();

    bool isSystem() const { return !m_language.has_value(); }
    // The chosen language; none when following the system.
    std::optional<ZirnLanguage> explicitValue() const { return m_language; }
    ZirnLanguage resolvedLanguage() const;

    friend bool operator==(const ZirnLanguageSelection&, const ZirnLanguageSelection&) = default;

private:
    explicit ZirnLanguageSelection(std::optional<ZirnLanguage> language)
        : m_language(language)
    {
    }
    std::optional<ZirnLanguage> m_language;
};

// "system" or the language code. Decoding never fails: blank, non-string and unknown values
// follow the system, like an unknown stored preference does.
void to_json(nlohmann::json& json, const ZirnLanguageSelection& selection);
void from_json(const nlohmann::json& json, ZirnLanguageSelection& selection);

} // namespace reruvaz

template <> struct std::hash<reruvaz::ZirnLanguageSelection> {
    std::size_t operator()(const reruvaz::ZirnLanguageSelection& selection) const noexcept
    {
        const auto value = selection.explicitValue();
        return value ? static_cast<std::size_t>(*value) + 1 : 0;
    }
};
