#pragma once

#include <QColor>

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace reruvaz {

// The nine product palettes: an accent colour and the three stops of the window's ground.
enum class ZirnProductPalette : std::uint8_t {
    deepViolet,
    deepCrimson,
    deepAmber,
    deepEmerald,
    deepCobalt,
    deepIndigo,
    deepAbyss,
    deepCoral,
    deepCyan,
};

// A colour as plain numbers in 0…1, for drawing code.
struct ZirnRGB {
    double r = 0;
    double g = 0;
    double b = 0;
    friend bool operator==(const ZirnRGB&, const ZirnRGB&) = default;
};

struct ZirnGroundStops {
    QColor topLeft;
    QColor middle;
    QColor bottomRight;
};

namespace palette {

const std::array<ZirnProductPalette, 9>& allCases();
// The case name; also the JSON form.
std::string_view toRaw(ZirnProductPalette palette);
// Exact and case-sensitive.
std::optional<ZirnProductPalette> fromRaw(std::string_view raw);

QColor accentColor(ZirnProductPalette palette);
ZirnGroundStops groundStops(ZirnProductPalette palette);
// The ground stops as numbers, top-left first; each component is k/255.
const std::array<ZirnRGB, 3>& rgbStops(ZirnProductPalette palette);

} // namespace palette

void to_json(nlohmann::json& json, ZirnProductPalette palette);
// Throws nlohmann::json::type_error for a non-string and std::invalid_argument for a string
// that names no palette; the target is left untouched.
void from_json(const nlohmann::json& json, ZirnProductPalette& palette);

} // namespace reruvaz
