#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"

namespace {

using reruvaz::ZirnProductPalette;
namespace palette = reruvaz::palette;

struct GroundRow {
    ZirnProductPalette palette;
    const char* name;
    int accent[3];
    int stops[3][3];
};

// The palettes as published, in 0…255 per component.
constexpr GroundRow kGrounds[] = {
    { ZirnProductPalette::deepViolet, "deepViolet", { 169, 139, 255 },
        { { 70, 42, 125 }, { 49, 31, 89 }, { 29, 19, 59 } } },
    { ZirnProductPalette::deepCrimson, "deepCrimson", { 255, 107, 157 },
        { { 122, 34, 72 }, { 74, 22, 52 }, { 36, 13, 29 } } },
    { ZirnProductPalette::deepAmber, "deepAmber", { 255, 169, 92 },
        { { 120, 60, 30 }, { 74, 37, 21 }, { 36, 19, 12 } } },
    { ZirnProductPalette::deepEmerald, "deepEmerald", { 71, 230, 193 },
        { { 21, 98, 86 }, { 16, 63, 61 }, { 11, 33, 36 } } },
    { ZirnProductPalette::deepCobalt, "deepCobalt", { 92, 196, 255 },
        { { 29, 78, 137 }, { 22, 51, 94 }, { 13, 28, 56 } } },
    { ZirnProductPalette::deepIndigo, "deepIndigo", { 124, 164, 255 },
        { { 36, 52, 122 }, { 24, 35, 86 }, { 13, 20, 51 } } },
    { ZirnProductPalette::deepAbyss, "deepAbyss", { 102, 217, 239 },
        { { 31, 74, 92 }, { 21, 52, 69 }, { 12, 31, 43 } } },
    { ZirnProductPalette::deepCoral, "deepCoral", { 244, 114, 208 },
        { { 110, 31, 99 }, { 71, 22, 69 }, { 36, 11, 38 } } },
    { ZirnProductPalette::deepCyan, "deepCyan", { 56, 232, 255 }, { { 13, 86, 104 }, { 11, 58, 74 }, { 7, 32, 43 } } },
};

TEST(ZirnProductPalette, StopsAreTheExactPublishedValuesInDeclarationOrder)
{
    ASSERT_EQ(palette::allCases().size(), std::size(kGrounds));
    for (std::size_t i = 0; i < std::size(kGrounds); ++i) {
        const auto& row = kGrounds[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(palette::allCases()[i], row.palette);
        EXPECT_EQ(palette::toRaw(row.palette), row.name);
        const auto& stops = palette::rgbStops(row.palette);
        const auto ground = palette::groundStops(row.palette);
        const QColor colours[3] = { ground.topLeft, ground.middle, ground.bottomRight };
        for (int s = 0; s < 3; ++s) {
            // Exactly k/255, not merely close after rounding.
            EXPECT_EQ(stops[s].r, row.stops[s][0] / 255.0);
            EXPECT_EQ(stops[s].g, row.stops[s][1] / 255.0);
            EXPECT_EQ(stops[s].b, row.stops[s][2] / 255.0);
            EXPECT_EQ(colours[s], QColor(row.stops[s][0], row.stops[s][1], row.stops[s][2]));
        }
        EXPECT_EQ(palette::accentColor(row.palette), QColor(row.accent[0], row.accent[1], row.accent[2]));
        // The ground darkens towards the bottom-right corner.
        EXPECT_GT(colours[0].lightness(), colours[1].lightness());
        EXPECT_GT(colours[1].lightness(), colours[2].lightness());
    }
}

TEST(ZirnProductPalette, RawValuesMatchWholeNamesOnly)
{
    struct Row {
        const char* text;
        bool found;
    };
    constexpr Row rows[] = { { "deepCobalt", true }, { "deepcobalt", false }, { "DeepCobalt", false },
        { " deepCobalt", false }, { "deepCobalt ", false }, { "", false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(palette::fromRaw(row.text).has_value(), row.found);
    }
    EXPECT_EQ(palette::fromRaw("deepCobalt"), ZirnProductPalette::deepCobalt);
}

TEST(ZirnProductPalette, JsonIsTheNameAndUnknownNamesFail)
{
    EXPECT_EQ(nlohmann::json(ZirnProductPalette::deepAbyss), nlohmann::json("deepAbyss"));
    for (const auto palette : palette::allCases())
        EXPECT_EQ(nlohmann::json(palette).get<ZirnProductPalette>(), palette);

    ZirnProductPalette decoded = ZirnProductPalette::deepCyan;
    EXPECT_THROW(nlohmann::json("deepOcean").get_to(decoded), std::invalid_argument);
    EXPECT_THROW(nlohmann::json(4).get_to(decoded), nlohmann::json::type_error);
    EXPECT_EQ(decoded, ZirnProductPalette::deepCyan);
}

TEST(ZirnGlassTokens, ColourFromHexIgnoresTheTopByteAndKeepsTheOpacity)
{
    struct Row {
        const char* name;
        std::uint32_t hex;
        double opacity;
        QColor expected;
    };
    const Row rows[] = {
        { "cobalt accent", 0x5CC4FF, 1.0, QColor(92, 196, 255) },
        { "top byte set", 0xFF5CC4FF, 1.0, QColor(92, 196, 255) },
        { "bit 24 only", 0x015CC4FF, 1.0, QColor(92, 196, 255) },
        { "black at half", 0x000000, 0.5, QColor::fromRgbF(0, 0, 0, 0.5f) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QColor colour = reruvaz::zirnColor(row.hex, row.opacity);
        EXPECT_EQ(colour.rgb(), row.expected.rgb());
        EXPECT_FLOAT_EQ(colour.alphaF(), row.expected.alphaF());
    }
    EXPECT_EQ(reruvaz::zirnColor(0x5CC4FF), palette::accentColor(ZirnProductPalette::deepCobalt));
    EXPECT_EQ(reruvaz::ZirnGlassTokens::accentViolet(), palette::accentColor(ZirnProductPalette::deepViolet));
}

} // namespace
