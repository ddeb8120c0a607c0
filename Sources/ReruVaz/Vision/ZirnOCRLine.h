#pragma once

#include <string>

namespace reruvaz {

// A rectangle in coordinates normalised to the image (0 to 1 on both axes) with the origin at the
// image's lower-left corner: y grows upwards, so a line near the top of a page has a large y.
struct ZirnRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const ZirnRect&, const ZirnRect&) = default;
};

// One recognised line of text.
struct ZirnOCRLine {
    std::string text;
    ZirnRect boundingBox;
    // 0 (a guess) to 1 (certain).
    float confidence = 0;

    friend bool operator==(const ZirnOCRLine&, const ZirnOCRLine&) = default;
};

} // namespace reruvaz
