#include "ReruVaz/Design/Emblems/ZirnAppIdentity.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <utility>

#include "ReruVaz/Feedback/ZirnFeedbackService.h"

namespace reruvaz::appIdentity {

namespace {

constexpr std::array<std::string_view, count> kRaw {
#define APP_IDENTITY(name, raw) raw,
#include "ReruVaz/Design/Emblems/ZirnAppIdentityTable.def"
};

// Names older releases went by; checked before the raw values.
constexpr std::array<std::pair<std::string_view, ZirnAppIdentity>, 6> kLegacy { {
    { "zirnnotes", ZirnAppIdentity::zirnNote },
    { "zirnagenda", ZirnAppIdentity::zirnCalendar },
    { "zirnplanner", ZirnAppIdentity::zirnCalendar },
    { "zirnfinder", ZirnAppIdentity::zirnSearch },
    { "zirnarchive", zirnArchive },
    // The mail program's name before it was renamed ("Zirn Mail").
    { "zirnmail", ZirnAppIdentity::zeveZazi },
} };

} // namespace

const std::array<ZirnAppIdentity, count>& allCases()
{
    static const auto cases = [] {
        std::array<ZirnAppIdentity, count> all {};
        for (std::size_t i = 0; i < count; ++i)
            all[i] = static_cast<ZirnAppIdentity>(i);
        return all;
    }();
    return cases;
}

std::size_t position(ZirnAppIdentity identity) { return static_cast<std::size_t>(identity); }

std::string_view toRaw(ZirnAppIdentity identity) { return kRaw[position(identity)]; }

std::optional<ZirnAppIdentity> fromRaw(std::string_view raw)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (kRaw[i] == raw)
            return static_cast<ZirnAppIdentity>(i);
    }
    return std::nullopt;
}

std::optional<ZirnAppIdentity> resolve(std::string_view name)
{
    std::string_view piece = name;
    const auto lastStop = name.find_last_not_of('.');
    if (lastStop != std::string_view::npos) {
        const auto trimmed = name.substr(0, lastStop + 1);
        const auto start = trimmed.rfind('.');
        piece = start == std::string_view::npos ? trimmed : trimmed.substr(start + 1);
    }
    const std::string key = ZirnFeedbackService::normalizedAppSlug(piece);
    for (const auto& [legacy, identity] : kLegacy) {
        if (legacy == key)
            return identity;
    }
    return fromRaw(key);
}

std::optional<ZirnAppIdentity> current(const ZirnBundle& bundle)
{
    for (const char* key : { "CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName" }) {
        if (const auto value = bundle.infoString(key)) {
            if (const auto identity = resolve(*value))
                return identity;
        }
    }
    return resolve(ZirnFeedbackService::currentProcessName());
}

} // namespace reruvaz::appIdentity

namespace reruvaz {

void to_json(nlohmann::json& json, ZirnAppIdentity identity) { json = std::string(appIdentity::toRaw(identity)); }

void from_json(const nlohmann::json& json, ZirnAppIdentity& identity)
{
    const auto& text = json.get_ref<const std::string&>();
    const auto found = appIdentity::fromRaw(text);
    if (!found)
        throw std::invalid_argument("\"" + text + "\" names no application identity");
    identity = *found;
}

} // namespace reruvaz
