#include "ReruVaz/Design/Tokens/ZirnFonts.h"

#include <QFontDatabase>

namespace reruvaz {

QFont zirnFont(qreal pixelSize, QFont::Weight weight, bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                            : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Sizes are logical pixels; a point is 1/72 inch against Qt's logical 96 dots per inch.
    font.setPointSizeF(pixelSize * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

QFont zirnFont(ZirnTextStyle style, QFont::Weight weight, bool monospaced)
{
    switch (style) {
    case ZirnTextStyle::headline:
        return zirnFont(13, weight == QFont::Normal ? QFont::Bold : weight, monospaced);
    case ZirnTextStyle::body:
        return zirnFont(13, weight, monospaced);
    case ZirnTextStyle::callout:
        return zirnFont(12, weight, monospaced);
    case ZirnTextStyle::subheadline:
        return zirnFont(11, weight, monospaced);
    case ZirnTextStyle::caption:
    case ZirnTextStyle::caption2:
        return zirnFont(10, weight, monospaced);
    }
    return zirnFont(13, weight, monospaced);
}

} // namespace reruvaz
