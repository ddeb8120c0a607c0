#pragma once

// For widget tests: whether a picture shows something drawn (a blank page has one colour), and
// how much of it is a light stock widget left on the dark interface.

#include <QColor>
#include <QImage>

#include <set>

namespace reruvaz::test {

// How many distinct colours a picture holds (a blank page has one).
inline int colourCount(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 16)
                return static_cast<int>(colours.size());
        }
    return static_cast<int>(colours.size());
}

// The share of a picture's opaque pixels that are light grey or white: a light scroll bar, menu,
// dialog or check box on the dark interface (the accent of a ticked box is light but coloured).
// A picture without opaque pixels counts as 0.
inline double lightShare(const QImage& image)
{
    int opaque = 0;
    int light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200)
                continue;
            ++opaque;
            light += pixel.lightness() > 170 && pixel.hslSaturation() < 60;
        }
    return opaque == 0 ? 0 : static_cast<double>(light) / opaque;
}

} // namespace reruvaz::test
