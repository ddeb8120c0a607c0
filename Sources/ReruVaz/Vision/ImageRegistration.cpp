#include "ReruVaz/Vision/ImageRegistration.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace reruvaz::vision {

namespace {

constexpr std::int32_t coarsestSide = 64;
constexpr std::int32_t refineRadius = 2;

// Normalised cross-correlation of `from` against `to` moved by `shift`, over their overlap; none
// when the overlap is too small or flat in either image.
std::optional<double> correlation(const GreyImage& from, const GreyImage& to, PixelShift shift)
{
    const std::int32_t x0 = std::max(0, -shift.dx);
    const std::int32_t x1 = std::min(from.width, to.width - shift.dx);
    const std::int32_t y0 = std::max(0, -shift.dy);
    const std::int32_t y1 = std::min(from.height, to.height - shift.dy);
    const std::int32_t minWidth = (std::min(from.width, to.width) + 1) / 2;
    const std::int32_t minHeight = (std::min(from.height, to.height) + 1) / 2;
    if (x1 - x0 < minWidth || y1 - y0 < minHeight)
        return std::nullopt;

    // 64-bit sums stay exact: at most 1e8 pixels of 255 * 255.
    std::int64_t sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0;
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint8_t* a = from.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(from.width);
        const std::uint8_t* b
            = to.pixels.data() + static_cast<std::size_t>(y + shift.dy) * static_cast<std::size_t>(to.width) + shift.dx;
        std::int64_t rowA = 0, rowB = 0, rowAA = 0, rowBB = 0, rowAB = 0;
        for (std::int32_t x = x0; x < x1; ++x) {
            const std::int64_t va = a[x];
            const std::int64_t vb = b[x];
            rowA += va;
            rowB += vb;
            rowAA += va * va;
            rowBB += vb * vb;
            rowAB += va * vb;
        }
        sumA += rowA;
        sumB += rowB;
        sumAA += rowAA;
        sumBB += rowBB;
        sumAB += rowAB;
    }
    const double count = static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0);
    const double varianceA = static_cast<double>(sumAA) - static_cast<double>(sumA) * static_cast<double>(sumA) / count;
    const double varianceB = static_cast<double>(sumBB) - static_cast<double>(sumB) * static_cast<double>(sumB) / count;
    // Below one grey level of spread per pixel the overlap is flat: any score would be noise.
    if (varianceA < count || varianceB < count)
        return std::nullopt;
    const double covariance
        = static_cast<double>(sumAB) - static_cast<double>(sumA) * static_cast<double>(sumB) / count;
    return covariance / std::sqrt(varianceA * varianceB);
}

std::int64_t lengthSquared(PixelShift shift)
{
    return static_cast<std::int64_t>(shift.dx) * shift.dx + static_cast<std::int64_t>(shift.dy) * shift.dy;
}

// The best-scoring shift in the rectangle of candidates; exact ties go to the shorter shift, so a
// result never depends on the order of the search.
std::optional<PixelShift> bestShift(const GreyImage& from, const GreyImage& to, std::int32_t minX, std::int32_t maxX,
    std::int32_t minY, std::int32_t maxY)
{
    std::optional<PixelShift> best;
    double bestScore = -2;
    for (std::int32_t dy = minY; dy <= maxY; ++dy) {
        for (std::int32_t dx = minX; dx <= maxX; ++dx) {
            const PixelShift shift { dx, dy };
            const auto score = correlation(from, to, shift);
            if (!score)
                continue;
            constexpr double tolerance = 1e-9;
            if (*score > bestScore + tolerance
                || (*score > bestScore - tolerance && lengthSquared(shift) < lengthSquared(*best))) {
                best = shift;
                bestScore = *score;
            }
        }
    }
    return best;
}

// One step of the pyramid. The full-size images are the caller's; only smaller copies are stored.
struct Level {
    const GreyImage* from = nullptr;
    const GreyImage* to = nullptr;
    bool halvedWidth = false;
    bool halvedHeight = false;
};

} // namespace

std::optional<PixelShift> estimateTranslation(const GreyImage& from, const GreyImage& to)
{
    if (from.isEmpty() || to.isEmpty())
        return std::nullopt;

    // Each axis is halved on its own, so a long thin strip still ends up small in both directions.
    std::deque<GreyImage> smaller;
    std::vector<Level> levels { { &from, &to, false, false } };
    while (true) {
        const Level last = levels.back();
        const bool halveWidth = std::max(last.from->width, last.to->width) > coarsestSide;
        const bool halveHeight = std::max(last.from->height, last.to->height) > coarsestSide;
        if (!halveWidth && !halveHeight)
            break;
        const auto& smallerFrom = smaller.emplace_back(halved(*last.from, halveWidth, halveHeight));
        const auto& smallerTo = smaller.emplace_back(halved(*last.to, halveWidth, halveHeight));
        levels.push_back({ &smallerFrom, &smallerTo, halveWidth, halveHeight });
    }

    const auto& coarsest = levels.back();
    auto shift = bestShift(*coarsest.from, *coarsest.to, -coarsest.from->width, coarsest.to->width,
        -coarsest.from->height, coarsest.to->height);
    if (!shift)
        return std::nullopt;

    for (auto level = levels.size() - 1; level > 0; --level) {
        const auto& coarser = levels[level];
        const auto& finer = levels[level - 1];
        const PixelShift centre { coarser.halvedWidth ? shift->dx * 2 : shift->dx,
            coarser.halvedHeight ? shift->dy * 2 : shift->dy };
        const auto refined = bestShift(*finer.from, *finer.to, centre.dx - refineRadius, centre.dx + refineRadius,
            centre.dy - refineRadius, centre.dy + refineRadius);
        shift = refined ? *refined : centre;
    }
    return shift;
}

} // namespace reruvaz::vision
