#include "ZeveZaziApp/App/ApplicationIcon.h"

#include <QByteArray>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <string>
#include <system_error>

#include "ReruVaz/Design/Tokens/ZirnPngFile.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"

namespace zevezazi {

namespace {

// The program's cobalt, lighter at the top; the letter in the palette's sky-blue accent.
const QColor plateTop(0x3A, 0x8D, 0xEB);
const QColor plateBottom(0x1B, 0x4A, 0x8C);
const QColor letterColour(0x5C, 0xC4, 0xFF);
const QColor envelopeColour(0xF5, 0xF8, 0xFF);

// One drawing of the mark, in pixels of a square of `side`: a rounded plate, the letter standing
// out of the envelope's top, the envelope, and its flap cut in the plate's colour.
struct IconShape {
    double side;
    QRectF plate;
    double plateRadius;
    QRectF letter;
    double letterRadius;
    QRectF envelope;
    double envelopeRadius;
    QPointF flap[3];
    double flapWidth;
    // Pixel-fitted sizes draw the flap without smoothing: a one- or two-pixel staircase stays
    // sharp where smoothing would smear it over three pixels.
    bool smoothFlap;
};

// The design on a grid of 32.
constexpr IconShape kDesign { 32, { 1, 1, 30, 30 }, 7, { 9, 4, 14, 9 }, 2, { 5, 10, 22, 17 }, 2.5,
    { { 5.5, 10.5 }, { 16, 19.5 }, { 26.5, 10.5 } }, 2, true };

// The small sizes, fitted to their pixels by hand.
constexpr IconShape kFitted[] = {
    { 16, { 0, 0, 16, 16 }, 3, { 4, 2, 8, 5 }, 1, { 2, 5, 12, 9 }, 1, { { 2, 5 }, { 7.5, 10.5 }, { 13, 5 } }, 1,
        false },
    { 24, { 1, 1, 22, 22 }, 4.5, { 6, 3, 12, 7 }, 1.5, { 3, 7, 18, 14 }, 2, { { 3.5, 7.5 }, { 12, 15 }, { 20.5, 7.5 } },
        2, false },
    { 32, { 1, 1, 30, 30 }, 6, { 9, 4, 14, 9 }, 2, { 5, 10, 22, 17 }, 2.5,
        { { 5.5, 10.5 }, { 16, 20 }, { 26.5, 10.5 } }, 2, false },
};

IconShape shapeFor(int size)
{
    for (const IconShape& fitted : kFitted)
        if (static_cast<int>(fitted.side) == size)
            return fitted;
    const double k = size / kDesign.side;
    const auto scaled = [k](const QRectF& r) { return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k); };
    IconShape shape = kDesign;
    shape.side = size;
    shape.plate = scaled(kDesign.plate);
    shape.plateRadius *= k;
    shape.letter = scaled(kDesign.letter);
    shape.letterRadius *= k;
    shape.envelope = scaled(kDesign.envelope);
    shape.envelopeRadius *= k;
    for (QPointF& point : shape.flap)
        point *= k;
    shape.flapWidth *= k;
    return shape;
}

QLinearGradient plateGradient(const IconShape& shape)
{
    QLinearGradient gradient(0, shape.plate.top(), 0, shape.plate.bottom());
    gradient.setColorAt(0, plateTop);
    gradient.setColorAt(1, plateBottom);
    return gradient;
}

void draw(QPainter& painter, const IconShape& shape)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QBrush plate(plateGradient(shape));
    painter.setBrush(plate);
    painter.drawRoundedRect(shape.plate, shape.plateRadius, shape.plateRadius);
    painter.setBrush(letterColour);
    painter.drawRoundedRect(shape.letter, shape.letterRadius, shape.letterRadius);
    painter.setBrush(envelopeColour);
    painter.drawRoundedRect(shape.envelope, shape.envelopeRadius, shape.envelopeRadius);
    painter.setRenderHint(QPainter::Antialiasing, shape.smoothFlap);
    QPen flap(plate, shape.flapWidth, Qt::SolidLine, shape.smoothFlap ? Qt::RoundCap : Qt::SquareCap,
        shape.smoothFlap ? Qt::RoundJoin : Qt::MiterJoin);
    painter.setPen(flap);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(shape.flap, 3);
}

QString number(double value) { return QString::number(value, 'g', 6); }

QString rect(const QRectF& r, double radius, const QString& fill)
{
    return QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"%6\"/>")
        .arg(number(r.x()), number(r.y()), number(r.width()), number(r.height()), number(radius), fill);
}

using Outcome = ApplicationIcon::Outcome;

Outcome writeIfChanged(const std::filesystem::path& target, const std::string& wanted)
{
    using std::filesystem::perms;
    if (const auto existing = reruvaz::readFile(target, 4 * 1024 * 1024); existing && *existing == wanted)
        return Outcome::unchanged;
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error
        || reruvaz::writeFileAtomically(
            target, wanted, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read))
        return Outcome::failed;
    return Outcome::written;
}

} // namespace

std::filesystem::path ApplicationIcon::userTheme() { return reruvaz::xdg::dataHome() / "icons" / "hicolor"; }

std::filesystem::path ApplicationIcon::path(const std::filesystem::path& theme, int size)
{
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    return theme / folder / "apps" / (std::string(name) + ".png");
}

std::filesystem::path ApplicationIcon::scalablePath(const std::filesystem::path& theme)
{
    return theme / "scalable" / "apps" / (std::string(name) + ".svg");
}

QImage ApplicationIcon::picture(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, shapeFor(size));
    painter.end();
    return image;
}

QString ApplicationIcon::svg()
{
    const IconShape& d = kDesign;
    QString flap;
    for (const QPointF& point : d.flap)
        flap += (flap.isEmpty() ? QString() : QStringLiteral(" ")) + number(point.x()) + QLatin1Char(',')
            + number(point.y());
    QString text = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"@side\" height=\"@side\" viewBox=\"0 0 @side @side\">\n"
        "<defs><linearGradient id=\"plate\" x1=\"0\" y1=\"@top\" x2=\"0\" y2=\"@bottom\" "
        "gradientUnits=\"userSpaceOnUse\"><stop offset=\"0\" stop-color=\"@from\"/>"
        "<stop offset=\"1\" stop-color=\"@to\"/></linearGradient></defs>\n"
        "@plate\n@letter\n@envelope\n"
        "<polyline points=\"@flap\" fill=\"none\" stroke=\"url(#plate)\" stroke-width=\"@width\" "
        "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n</svg>\n");
    const std::pair<const char*, QString> values[] = {
        { "@side", number(d.side) },
        { "@top", number(d.plate.top()) },
        { "@bottom", number(d.plate.bottom()) },
        { "@from", plateTop.name() },
        { "@to", plateBottom.name() },
        { "@plate", rect(d.plate, d.plateRadius, QStringLiteral("url(#plate)")) },
        { "@letter", rect(d.letter, d.letterRadius, letterColour.name()) },
        { "@envelope", rect(d.envelope, d.envelopeRadius, envelopeColour.name()) },
        { "@flap", flap },
        { "@width", number(d.flapWidth) },
    };
    for (const auto& [name, value] : values)
        text.replace(QLatin1String(name), value);
    return text;
}

ApplicationIcon::Outcome ApplicationIcon::install(const std::filesystem::path& theme)
{
    Outcome outcome = Outcome::unchanged;
    const auto note = [&outcome](Outcome one) {
        if (one == Outcome::failed || (one == Outcome::written && outcome == Outcome::unchanged))
            outcome = one;
    };
    for (const int size : sizes) {
        const QByteArray png = reruvaz::ZirnPngFile::encode(picture(size));
        note(png.isEmpty() ? Outcome::failed : writeIfChanged(path(theme, size), png.toStdString()));
    }
    note(writeIfChanged(scalablePath(theme), svg().toStdString()));
    return outcome;
}

std::vector<QImage> ApplicationIcon::windowPictures()
{
    std::vector<QImage> pictures;
    for (const int size : sizes)
        pictures.push_back(picture(size));
    return pictures;
}

QIcon ApplicationIcon::windowIcon(const std::vector<QImage>& pictures)
{
    QIcon icon;
    for (const QImage& picture : pictures)
        icon.addPixmap(QPixmap::fromImage(picture));
    return icon;
}

QIcon ApplicationIcon::windowIcon() { return windowIcon(windowPictures()); }

} // namespace zevezazi
