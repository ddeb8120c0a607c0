#pragma once

#include <QByteArray>
#include <QImage>

#include <cstddef>

#include "ReruVaz/Design/Emblems/ZirnAppIdentity.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemTone.h"

class QPainter;

// Identities to emblem images: the family dispatch, rasterising on the 100-unit canvas in the
// white-glass tone, a bounded cache and PNG export. Safe to call from any thread.
namespace reruvaz::ZirnEmblemRenderer {

// Requests outside these bounds are errors (std::invalid_argument), never huge allocations.
inline constexpr int maxPixelSize = 2048;
inline constexpr std::size_t maxCachedImages = 256;
inline constexpr std::size_t maxCachedBytes = 32u * 1024u * 1024u;

// Draws the emblem on a painter already set up in canvas units; true when a family drew it.
bool drawFlatEmblem(ZirnAppIdentity identity, QPainter& painter, const ZirnEmblemTone& tone);

// The emblem as `pixelSize` square ARGB pixels, not cached. Throws std::invalid_argument for a
// size below 1 or above maxPixelSize.
QImage bitmap(ZirnAppIdentity identity, int pixelSize);

// The pixel count for a point size at a display scale: the point size raised to 10, the scale
// held to 1…3, the product rounded (halves away from zero) and raised to 16. Throws
// std::invalid_argument for a point size or scale that is not finite, or a result above
// maxPixelSize.
int pixelCount(double pointSize, double scale);

// The emblem for `pointSize` points at `scale` (its device pixel ratio is pixels / points),
// cached by identity, pixel count, point size and template flag. A template image holds the same
// pixels; the view paints its alpha in its foreground colour.
QImage image(ZirnAppIdentity identity, double pointSize, double scale, bool asTemplate);

// The emblem as PNG data of `pixelSize` pixels square, not cached. Throws std::invalid_argument
// for a bad size and std::runtime_error when encoding fails: never empty data.
QByteArray pngData(ZirnAppIdentity identity, int pixelSize);

// For tests and benchmarks: what the cache holds now, and emptying it.
std::size_t cachedImageCount();
std::size_t cachedBytes();
void clearCache();

} // namespace reruvaz::ZirnEmblemRenderer
