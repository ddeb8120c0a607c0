#pragma once

#include <QByteArray>
#include <QString>

class QImage;

namespace reruvaz::ZirnPngFile {

// The image as PNG bytes (8-bit RGBA, not interlaced), made here rather than by QImageWriter:
// Qt's writer loads every image-format plugin it can find (ten on Debian, with libtiff, libwebp
// and libmng behind them) to ask each whether it would rather write PNG, some 10 ms on every
// start for three small icons. A null image gives empty bytes.
QByteArray encode(const QImage& image);

// Writes encode(image) to `path`; false when the file cannot be written whole.
bool write(const QImage& image, const QString& path);

} // namespace reruvaz::ZirnPngFile
