#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace reruvaz {

// One system-wide shortcut, stored the way the Carbon hot-key service names it: a virtual key code
// of the ANSI keyboard and a Carbon modifier mask. Stored shortcuts keep these codes so that files
// written on either platform read back the same; X11KeyMapping translates them for the X server.
struct ZirnHotkeyDescriptor {
    // Carbon modifier bits.
    static constexpr std::uint32_t commandModifier = 256;
    static constexpr std::uint32_t shiftModifier = 512;
    static constexpr std::uint32_t optionModifier = 2048;
    static constexpr std::uint32_t controlModifier = 4096;

    static constexpr std::uint32_t cmdShiftFlags = commandModifier | shiftModifier; // 768
    static constexpr std::uint32_t cmdOptionFlags = commandModifier | optionModifier; // 2304

    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0;

    // {"carbonModifiers": m, "keyCode": k}.
    nlohmann::json toJSON() const;
    // Both keys are required, each a non-negative integer that fits 32 bits (a fraction, a sign or
    // a text is refused rather than rounded into some other shortcut); none otherwise.
    static std::optional<ZirnHotkeyDescriptor> fromJSON(const nlohmann::json& json);

    friend bool operator==(const ZirnHotkeyDescriptor&, const ZirnHotkeyDescriptor&) = default;
};

} // namespace reruvaz

template <> struct std::hash<reruvaz::ZirnHotkeyDescriptor> {
    std::size_t operator()(const reruvaz::ZirnHotkeyDescriptor& descriptor) const noexcept
    {
        return std::hash<std::uint64_t> {}((std::uint64_t { descriptor.keyCode } << 32) | descriptor.carbonModifiers);
    }
};
