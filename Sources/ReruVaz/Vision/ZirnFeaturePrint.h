#pragma once

#include <array>
#include <cstddef>

namespace reruvaz {

// A tiny global descriptor of an image's appearance, for "do these two images look alike"
// checks: the image averaged down to 16 x 16 grey cells (row by row from the top left), the mean
// subtracted and the result scaled to unit length. Subtracting the mean makes a uniformly
// brighter or darker copy match its original; the unit length makes a copy with more or less
// contrast match too. It says nothing about objects or text: two different documents with the
// same layout look alike to it.
struct ZirnFeaturePrint {
    static constexpr std::size_t side = 16;

    // A flat image (one grey level everywhere) has all elements 0.
    std::array<float, side * side> elements {};

    // Euclidean distance between the two prints: 0 for images that look the same, about 1.4 for
    // unrelated ones, at most 2 (an image against its negative).
    float distance(const ZirnFeaturePrint& other) const;

    friend bool operator==(const ZirnFeaturePrint&, const ZirnFeaturePrint&) = default;
};

} // namespace reruvaz
