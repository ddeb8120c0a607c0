#include "ReruVaz/Vision/ZirnOCRResult.h"

namespace reruvaz {

std::string ZirnOCRResult::fullText() const
{
    std::string joined;
    for (const auto& line : lines) {
        if (&line != &lines.front())
            joined += '\n';
        joined += line.text;
    }
    return joined;
}

} // namespace reruvaz
