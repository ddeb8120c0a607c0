#include "ReruVaz/Localization/ZirnLanguage.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Localization/SystemLanguages.h"
#include "ReruVaz/Localization/ZirnLocalizationStore.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

struct LanguageInfo {
    ZirnLanguage language;
    std::string_view code;
    std::string_view englishName;
    std::string_view nativeName;
};

constexpr std::array<LanguageInfo, 37> kLanguages = { {
    { ZirnLanguage::ar, "ar", "Arabic", "العربية" },
    { ZirnLanguage::az, "az", "Azerbaijani", "Azərbaycanca" },
    { ZirnLanguage::bg, "bg", "Bulgarian", "Български" },
    { ZirnLanguage::ca, "ca", "Catalan", "Català" },
    { ZirnLanguage::cs, "cs", "Czech", "Čeština" },
    { ZirnLanguage::da, "da", "Danish", "Dansk" },
    { ZirnLanguage::de, "de", "German", "Deutsch" },
    { ZirnLanguage::el, "el", "Greek", "Ελληνικά" },
    { ZirnLanguage::en, "en", "English", "English" },
    { ZirnLanguage::es, "es", "Spanish", "Español" },
    { ZirnLanguage::fa, "fa", "Persian", "فارسی" },
    { ZirnLanguage::fi, "fi", "Finnish", "Suomi" },
    { ZirnLanguage::fr, "fr", "French", "Français" },
    { ZirnLanguage::he, "he", "Hebrew", "עברית" },
    { ZirnLanguage::hi, "hi", "Hindi", "हिन्दी" },
    { ZirnLanguage::hr, "hr", "Croatian", "Hrvatski" },
    { ZirnLanguage::hu, "hu", "Hungarian", "Magyar" },
    { ZirnLanguage::id, "id", "Indonesian", "Bahasa Indonesia" },
    { ZirnLanguage::it, "it", "Italian", "Italiano" },
    { ZirnLanguage::ja, "ja", "Japanese", "日本語" },
    { ZirnLanguage::ko, "ko", "Korean", "한국어" },
    { ZirnLanguage::ms, "ms", "Malay", "Bahasa Melayu" },
    { ZirnLanguage::nb, "nb", "Norwegian Bokmål", "Norsk Bokmål" },
    { ZirnLanguage::nl, "nl", "Dutch", "Nederlands" },
    { ZirnLanguage::pl, "pl", "Polish", "Polski" },
    { ZirnLanguage::ptBR, "pt-BR", "Portuguese (Brazil)", "Português (Brasil)" },
    { ZirnLanguage::ptPT, "pt-PT", "Portuguese (Portugal)", "Português (Portugal)" },
    { ZirnLanguage::ro, "ro", "Romanian", "Română" },
    { ZirnLanguage::ru, "ru", "Russian", "Русский" },
    { ZirnLanguage::sk, "sk", "Slovak", "Slovenčina" },
    { ZirnLanguage::sv, "sv", "Swedish", "Svenska" },
    { ZirnLanguage::th, "th", "Thai", "ไทย" },
    { ZirnLanguage::tr, "tr", "Turkish", "Türkçe" },
    { ZirnLanguage::uk, "uk", "Ukrainian", "Українська" },
    { ZirnLanguage::vi, "vi", "Vietnamese", "Tiếng Việt" },
    { ZirnLanguage::zhHans, "zh-Hans", "Chinese (Simplified)", "简体中文" },
    { ZirnLanguage::zhHant, "zh-Hant", "Chinese (Traditional)", "繁體中文" },
} };

constexpr std::array<ZirnLanguage, kLanguages.size()> kAllCases = [] {
    std::array<ZirnLanguage, kLanguages.size()> cases {};
    for (std::size_t i = 0; i < kLanguages.size(); ++i)
        cases[i] = kLanguages[i].language;
    return cases;
}();

const LanguageInfo& info(ZirnLanguage language) { return kLanguages[static_cast<std::size_t>(language)]; }

// Guards stores of setCurrent while applyFollowSystem hands the resolved system language to an
// owner whose setter calls setCurrent: without it the stored "system" would become that language.
class ZirnLanguagePersistenceGuard {
public:
    static ZirnLanguagePersistenceGuard& shared()
    {
        static ZirnLanguagePersistenceGuard instance;
        return instance;
    }
    bool isSuppressing()
    {
        std::lock_guard lock(m_lock);
        return m_suppressDepth > 0;
    }
    void raise()
    {
        std::lock_guard lock(m_lock);
        ++m_suppressDepth;
    }
    void lower()
    {
        std::lock_guard lock(m_lock);
        m_suppressDepth = std::max<std::int64_t>(0, m_suppressDepth - 1);
    }

private:
    std::mutex m_lock;
    std::int64_t m_suppressDepth = 0;
};

void announce(ZirnLanguage language)
{
    ZirnLocalizationStore::shared().preloadIfNeeded(language);
    zirnLanguageDidChange().emit(language);
}

} // namespace

// ---- per-language values ----

// info() indexes the table by the enumerator's value.
static_assert([] {
    for (std::size_t i = 0; i < kLanguages.size(); ++i) {
        if (static_cast<std::size_t>(kLanguages[i].language) != i)
            return false;
    }
    return true;
}());

std::string_view toRaw(ZirnLanguage language) { return info(language).code; }
std::string_view englishName(ZirnLanguage language) { return info(language).englishName; }
std::string_view nativeName(ZirnLanguage language) { return info(language).nativeName; }

std::string displayName(ZirnLanguage language)
{
    const auto& entry = info(language);
    if (text::equalsIgnoringCase(entry.nativeName, entry.englishName))
        return std::string(entry.nativeName);
    std::string name(entry.nativeName);
    name += " (";
    name += entry.englishName;
    name += ')';
    return name;
}

bool isRTL(ZirnLanguage language)
{
    return language == ZirnLanguage::ar || language == ZirnLanguage::fa || language == ZirnLanguage::he;
}

std::string shortCode(ZirnLanguage language)
{
    if (language == ZirnLanguage::ptBR)
        return "PT";
    if (language == ZirnLanguage::ptPT)
        return "PT-PT";
    if (language == ZirnLanguage::zhHans)
        return "ZH";
    if (language == ZirnLanguage::zhHant)
        return "ZH-TW";
    return text::uppercased(toRaw(language));
}

std::optional<ZirnLanguage> fallbackParent(ZirnLanguage language)
{
    if (language == ZirnLanguage::ptPT)
        return ZirnLanguage::ptBR;
    if (language == ZirnLanguage::zhHant)
        return ZirnLanguage::zhHans;
    return std::nullopt;
}

std::string locale(ZirnLanguage language) { return std::string(toRaw(language)); }

void to_json(nlohmann::json& json, ZirnLanguage language) { json = std::string(toRaw(language)); }
void from_json(const nlohmann::json& json, ZirnLanguage& language) { language = language::decode(json); }

Signal<ZirnLanguage>& zirnLanguageDidChange()
{
    static Signal<ZirnLanguage> signal;
    return signal;
}

// ---- the preference ----

namespace language {

std::span<const ZirnLanguage> allCases() { return kAllCases; }

std::vector<ZirnLanguage> sortedCases()
{
    std::vector<ZirnLanguage> cases(kAllCases.begin(), kAllCases.end());
    std::stable_sort(cases.begin(), cases.end(), [](ZirnLanguage a, ZirnLanguage b) {
        return text::localizedCaseInsensitiveCompare(englishName(a), englishName(b), "en") < 0;
    });
    return cases;
}

std::optional<ZirnLanguage> fromRaw(std::string_view code)
{
    for (const auto& entry : kLanguages) {
        if (entry.code == code)
            return entry.language;
    }
    return std::nullopt;
}

std::optional<ZirnLanguage> match(std::string_view tag)
{
    auto text = text::trimWhitespaceAndNewlines(tag);
    std::replace(text.begin(), text.end(), '_', '-');
    if (text.empty())
        return std::nullopt;
    for (const auto& entry : kLanguages) {
        if (text::equalsIgnoringCase(entry.code, text))
            return entry.language;
    }
    const auto lower = text::lowercased(text);
    if (lower == "zh" || lower.starts_with("zh-")) {
        for (std::string_view traditional : { "hant", "-tw", "-hk", "-mo" }) {
            if (lower.find(traditional) != std::string::npos)
                return ZirnLanguage::zhHant;
        }
        return ZirnLanguage::zhHans;
    }
    if (lower == "pt" || lower.starts_with("pt-"))
        return lower.starts_with("pt-pt") ? ZirnLanguage::ptPT : ZirnLanguage::ptBR;
    for (std::string_view norwegian : { "no", "nb", "nn" }) {
        if (lower == norwegian || lower.starts_with(std::string(norwegian) + "-"))
            return ZirnLanguage::nb;
    }
    std::string_view base = lower;
    base.remove_prefix(std::min(base.find_first_not_of('-'), base.size()));
    if (!base.empty())
        base = base.substr(0, base.find('-'));
    else
        base = lower;
    if (base == "iw")
        return ZirnLanguage::he;
    if (base == "in")
        return ZirnLanguage::id;
    for (const auto& entry : kLanguages) {
        if (entry.code == base) // every code without a region is already lower case
            return entry.language;
    }
    return std::nullopt;
}

ZirnLanguage resolve(std::span<const std::string> tags)
{
    for (const auto& tag : tags) {
        if (const auto language = match(tag))
            return *language;
    }
    return ZirnLanguage::en;
}

std::string storedPreferenceCode()
{
    const auto stored = ZirnDefaults::standard().string(defaultsKey);
    auto code = stored ? text::trimWhitespaceAndNewlines(*stored) : std::string();
    return code.empty() ? std::string(systemPreferenceCode) : code;
}

bool isFollowingSystem() { return text::equalsIgnoringCase(storedPreferenceCode(), systemPreferenceCode); }

ZirnLanguage systemResolved() { return resolve(systemPreferredLanguages()); }

ZirnLanguage current()
{
    const auto code = storedPreferenceCode();
    if (text::equalsIgnoringCase(code, systemPreferenceCode))
        return systemResolved();
    return match(code).value_or(systemResolved());
}

ZirnLanguage decode(const nlohmann::json& json)
{
    const auto code
        = json.is_string() ? text::trimWhitespaceAndNewlines(json.get_ref<const std::string&>()) : std::string();
    if (code.empty() || text::equalsIgnoringCase(code, systemPreferenceCode))
        return systemResolved();
    if (const auto exact = fromRaw(code))
        return *exact;
    return match(code).value_or(systemResolved());
}

std::error_code setCurrent(ZirnLanguage language)
{
    std::error_code stored;
    if (!ZirnLanguagePersistenceGuard::shared().isSuppressing())
        stored = ZirnDefaults::standard().setString(defaultsKey, toRaw(language));
    announce(language);
    return stored;
}

std::error_code setFollowSystem()
{
    const auto stored = ZirnDefaults::standard().setString(defaultsKey, systemPreferenceCode);
    announce(systemResolved());
    return stored;
}

std::error_code applyFollowSystem(const std::function<void()>& body)
{
    const auto stored = setFollowSystem();
    auto& guard = ZirnLanguagePersistenceGuard::shared();
    guard.raise();
    struct Lower {
        ZirnLanguagePersistenceGuard& guard;
        ~Lower() { guard.lower(); }
    } lower { guard };
    if (body)
        body();
    return stored;
}

} // namespace language

// ---- selection ----

ZirnLanguageSelection ZirnLanguageSelection::current()
{
    return language::isFollowingSystem() ? system() : explicitLanguage(language::current());
}

ZirnLanguage ZirnLanguageSelection::resolvedLanguage() const
{
    return m_language ? *m_language : language::systemResolved();
}

void to_json(nlohmann::json& json, const ZirnLanguageSelection& selection)
{
    const auto value = selection.explicitValue();
    json = value ? std::string(toRaw(*value)) : std::string(language::systemPreferenceCode);
}

void from_json(const nlohmann::json& json, ZirnLanguageSelection& selection)
{
    const auto code
        = json.is_string() ? text::trimWhitespaceAndNewlines(json.get_ref<const std::string&>()) : std::string();
    std::optional<ZirnLanguage> language;
    if (!code.empty() && !text::equalsIgnoringCase(code, language::systemPreferenceCode)) {
        language = language::fromRaw(code);
        if (!language)
            language = language::match(code);
    }
    selection = language ? ZirnLanguageSelection::explicitLanguage(*language) : ZirnLanguageSelection::system();
}

} // namespace reruvaz
