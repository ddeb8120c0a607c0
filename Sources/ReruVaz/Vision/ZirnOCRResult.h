#pragma once

#include <string>
#include <vector>

#include "ReruVaz/Vision/ZirnOCRLine.h"

namespace reruvaz {

// The lines found in one image, in the recogniser's reading order.
struct ZirnOCRResult {
    std::vector<ZirnOCRLine> lines;

    // The line texts joined by "\n", without a line feed after the last; empty without lines.
    std::string fullText() const;

    friend bool operator==(const ZirnOCRResult&, const ZirnOCRResult&) = default;
};

} // namespace reruvaz
