#pragma once

#include <string>
#include <vector>

#include "ReruVaz/Vision/ZirnFeaturePrint.h"
#include "ReruVaz/Vision/ZirnImage.h"
#include "ReruVaz/Vision/ZirnOCRResult.h"

namespace reruvaz {

// A translation in pixels; see translationalOffset for the axes.
struct ZirnVector {
    double dx = 0;
    double dy = 0;

    friend bool operator==(const ZirnVector&, const ZirnVector&) = default;
};

// Text recognition, image likeness and image registration. Every call is synchronous, keeps no
// state and may run on any thread; each builds its own recogniser, so calls may run in parallel.
// An image whose size, stride and buffer do not fit together throws ZirnVisionError::invalidImage.
namespace ZirnVisionServices {

// Reads the lines of text in the image with Tesseract. `languages` are ISO codes ("en", "tr");
// see vision::tesseractLanguages for how they are chosen (an empty list reads English).
// `accurate` runs the LSTM recogniser only; otherwise Tesseract's default engine choice runs.
// Debian ships one model per language (the fast LSTM network, without the legacy engine's data),
// so both settings read with the same network there; with full models installed the default
// engine may use the legacy recogniser as well.
// Up to three attempts: the chosen setting, the same again (a failure can be transient, such as
// memory pressure), then the default engine; when all fail the last error is thrown
// (recognitionDataMissing or recognitionFailed). An empty image gives no lines.
ZirnOCRResult recognizeText(const ZirnImage& image, const std::vector<std::string>& languages, bool accurate);

// The image's ZirnFeaturePrint. Throws featurePrintUnavailable for an empty image.
ZirnFeaturePrint featurePrint(const ZirnImage& image);

// The translation that lays `from` onto `to`: content at point p of `from` is at p + (dx, dy) in
// `to`. Pixels, with the origin at the lower-left corner and y pointing up, as the boxes of
// recognised text: (12, -7) means the content moved 12 pixels right and 7 pixels down. For images
// of different sizes both lower-left corners sit at the origin. Whole pixels only. When no
// translation can be found (an empty image, a flat one) the result is (0, 0).
ZirnVector translationalOffset(const ZirnImage& from, const ZirnImage& to);

} // namespace ZirnVisionServices

} // namespace reruvaz
