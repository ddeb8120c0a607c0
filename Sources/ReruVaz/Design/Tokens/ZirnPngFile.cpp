#include "ReruVaz/Design/Tokens/ZirnPngFile.h"

#include <QFile>
#include <QImage>

#include <cstdint>
#include <string_view>

#include "ReruVaz/Encoding/ZirnChecksum.h"

namespace reruvaz::ZirnPngFile {

namespace {

void appendBigEndian(QByteArray& out, std::uint32_t value)
{
    for (const int shift : { 24, 16, 8, 0 })
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

// length, type, data, CRC of type and data (PNG, section 5.3)
void appendChunk(QByteArray& out, const char (&type)[5], const QByteArray& data)
{
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const qsizetype typeStart = out.size();
    out.append(type, 4);
    out.append(data);
    appendBigEndian(out,
        ZirnChecksum::crc32(
            std::string_view(out.constData() + typeStart, static_cast<std::size_t>(out.size() - typeStart))));
}

} // namespace

QByteArray encode(const QImage& image)
{
    if (image.isNull())
        return {};
    // Straight (not premultiplied) alpha, bytes in R, G, B, A order on every machine.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    const auto width = static_cast<std::uint32_t>(pixels.width());
    const auto height = static_cast<std::uint32_t>(pixels.height());

    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.append(static_cast<char>(8)); // bits per sample
    header.append(static_cast<char>(6)); // colour type: RGB with alpha
    header.append(3, '\0'); // deflate, adaptive filtering, no interlace

    // Each row starts with its filter type, 0 (none).
    const qsizetype rowBytes = static_cast<qsizetype>(width) * 4;
    QByteArray rows;
    rows.reserve((rowBytes + 1) * static_cast<qsizetype>(height));
    for (int y = 0; y < pixels.height(); ++y) {
        rows.append('\0');
        rows.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes);
    }
    // qCompress gives the zlib stream PNG wants, after four bytes of its own (the length).
    const QByteArray compressed = qCompress(rows, 9).mid(4);

    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

bool write(const QImage& image, const QString& path)
{
    const QByteArray bytes = encode(image);
    QFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace reruvaz::ZirnPngFile
