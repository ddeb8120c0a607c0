#include "ReruVaz/Vision/ZirnFeaturePrint.h"

#include <cmath>

namespace reruvaz {

float ZirnFeaturePrint::distance(const ZirnFeaturePrint& other) const
{
    double sum = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const double difference = static_cast<double>(elements[i]) - other.elements[i];
        sum += difference * difference;
    }
    return static_cast<float>(std::sqrt(sum));
}

} // namespace reruvaz
