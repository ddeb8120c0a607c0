#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <string>
#include <vector>

#include "ReruVaz/Vision/ZirnImage.h"

namespace reruvaz::test {

// Text drawing needs a font database, which needs a GUI application; the first call creates one
// (offscreen unless QT_QPA_PLATFORM says otherwise) for the rest of the process.
void ensureGuiApplication();

// Copies a QImage into a ZirnImage: Grayscale8 stays grey8, everything else becomes rgba8. The
// copy keeps Qt's padded row stride so that stride handling is exercised too.
ZirnImage toZirnImage(const QImage& image);

struct TextRun {
    QString text;
    // The left end of the text's baseline, in pixels from the top-left corner.
    QPoint baseline;
};

// Black DejaVu Sans text of the given pixel size on `background`.
QImage renderText(
    int width, int height, const std::vector<TextRun>& runs, int pixelSize = 40, QColor background = Qt::white);

// A picture with structure at every scale (shapes, shading and a few words) for registration.
QImage renderScene(int width, int height);

// `image` moved by (dx, dy) pixels, x right and y down, on a white canvas of the same size.
QImage shifted(const QImage& image, int dx, int dy);

} // namespace reruvaz::test
