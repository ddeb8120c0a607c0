#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"

namespace reruvaz {

namespace {

struct PaletteRow {
    ZirnProductPalette palette;
    std::string_view name;
    std::uint32_t accent;
    std::array<std::uint32_t, 3> ground;
};

constexpr std::array<PaletteRow, 9> kRows { {
    { ZirnProductPalette::deepViolet, "deepViolet", 0xA98BFF, { 0x462A7D, 0x311F59, 0x1D133B } },
    { ZirnProductPalette::deepCrimson, "deepCrimson", 0xFF6B9D, { 0x7A2248, 0x4A1634, 0x240D1D } },
    { ZirnProductPalette::deepAmber, "deepAmber", 0xFFA95C, { 0x783C1E, 0x4A2515, 0x24130C } },
    { ZirnProductPalette::deepEmerald, "deepEmerald", 0x47E6C1, { 0x156256, 0x103F3D, 0x0B2124 } },
    { ZirnProductPalette::deepCobalt, "deepCobalt", 0x5CC4FF, { 0x1D4E89, 0x16335E, 0x0D1C38 } },
    { ZirnProductPalette::deepIndigo, "deepIndigo", 0x7CA4FF, { 0x24347A, 0x182356, 0x0D1433 } },
    { ZirnProductPalette::deepAbyss, "deepAbyss", 0x66D9EF, { 0x1F4A5C, 0x153445, 0x0C1F2B } },
    { ZirnProductPalette::deepCoral, "deepCoral", 0xF472D0, { 0x6E1F63, 0x471645, 0x240B26 } },
    { ZirnProductPalette::deepCyan, "deepCyan", 0x38E8FF, { 0x0D5668, 0x0B3A4A, 0x07202B } },
} };

const PaletteRow& row(ZirnProductPalette palette) { return kRows[static_cast<std::size_t>(palette)]; }

constexpr ZirnRGB rgb(std::uint32_t hex)
{
    return { ((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0 };
}

constexpr std::array<ZirnRGB, 3> stops(const PaletteRow& r)
{
    return { rgb(r.ground[0]), rgb(r.ground[1]), rgb(r.ground[2]) };
}

constexpr std::array<std::array<ZirnRGB, 3>, 9> kStops { stops(kRows[0]), stops(kRows[1]), stops(kRows[2]),
    stops(kRows[3]), stops(kRows[4]), stops(kRows[5]), stops(kRows[6]), stops(kRows[7]), stops(kRows[8]) };

} // namespace

namespace palette {

const std::array<ZirnProductPalette, 9>& allCases()
{
    static constexpr std::array<ZirnProductPalette, 9> cases { ZirnProductPalette::deepViolet,
        ZirnProductPalette::deepCrimson, ZirnProductPalette::deepAmber, ZirnProductPalette::deepEmerald,
        ZirnProductPalette::deepCobalt, ZirnProductPalette::deepIndigo, ZirnProductPalette::deepAbyss,
        ZirnProductPalette::deepCoral, ZirnProductPalette::deepCyan };
    return cases;
}

std::string_view toRaw(ZirnProductPalette palette) { return row(palette).name; }

std::optional<ZirnProductPalette> fromRaw(std::string_view raw)
{
    for (const auto& r : kRows) {
        if (r.name == raw)
            return r.palette;
    }
    return std::nullopt;
}

QColor accentColor(ZirnProductPalette palette) { return zirnColor(row(palette).accent); }

ZirnGroundStops groundStops(ZirnProductPalette palette)
{
    const auto& ground = row(palette).ground;
    return { zirnColor(ground[0]), zirnColor(ground[1]), zirnColor(ground[2]) };
}

const std::array<ZirnRGB, 3>& rgbStops(ZirnProductPalette palette) { return kStops[static_cast<std::size_t>(palette)]; }

} // namespace palette

void to_json(nlohmann::json& json, ZirnProductPalette palette) { json = std::string(palette::toRaw(palette)); }

void from_json(const nlohmann::json& json, ZirnProductPalette& palette)
{
    const auto& text = json.get_ref<const std::string&>();
    const auto found = palette::fromRaw(text);
    if (!found)
        throw std::invalid_argument("\"" + text + "\" names no product palette");
    palette = *found;
}

} // namespace reruvaz
