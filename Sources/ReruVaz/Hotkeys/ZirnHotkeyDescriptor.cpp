#include "ReruVaz/Hotkeys/ZirnHotkeyDescriptor.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace reruvaz {

namespace {

std::optional<std::uint32_t> unsigned32Member(const nlohmann::json& json, const char* key)
{
    const auto found = json.find(key);
    if (found == json.end())
        return std::nullopt;
    // A parsed document holds non-negative numbers as unsigned, but a value built in code from an
    // int is signed even when it is not negative.
    std::uint64_t value = 0;
    if (found->is_number_unsigned()) {
        value = found->get<std::uint64_t>();
    } else if (found->is_number_integer()) {
        const auto signedValue = found->get<std::int64_t>();
        if (signedValue < 0)
            return std::nullopt;
        value = static_cast<std::uint64_t>(signedValue);
    } else {
        return std::nullopt;
    }
    if (value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

nlohmann::json ZirnHotkeyDescriptor::toJSON() const
{
    return nlohmann::json { { "keyCode", keyCode }, { "carbonModifiers", carbonModifiers } };
}

std::optional<ZirnHotkeyDescriptor> ZirnHotkeyDescriptor::fromJSON(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto code = unsigned32Member(json, "keyCode");
    const auto modifiers = unsigned32Member(json, "carbonModifiers");
    if (!code || !modifiers)
        return std::nullopt;
    return ZirnHotkeyDescriptor { *code, *modifiers };
}

} // namespace reruvaz
