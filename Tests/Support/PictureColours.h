#pragma once

// For widget tests on a real display: whether a picture shows something drawn (a blank page has
// one colour).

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

} // namespace reruvaz::test
