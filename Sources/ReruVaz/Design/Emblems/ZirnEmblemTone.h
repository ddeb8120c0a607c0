#pragma once

#include <QColor>

namespace reruvaz {

// How one shape is painted: in a colour, or by erasing that fraction of the opacity beneath it.
struct ZirnFlatPaint {
    enum class Kind { color, cutout };
    Kind kind = Kind::color;
    QColor color;
    qreal strength = 0;

    static ZirnFlatPaint solid(const QColor& color) { return { Kind::color, color, 0 }; }
    static ZirnFlatPaint cutout(qreal strength) { return { Kind::cutout, QColor(), strength }; }
    friend bool operator==(const ZirnFlatPaint&, const ZirnFlatPaint&) = default;
};

// The two colours and the white-glass flag an emblem is painted with, and the paints made from
// them. Under white glass "cut-outs" punch through the glyph; under a flat tone they are pale.
struct ZirnEmblemTone {
    QColor primaryColor;
    QColor accentColor;
    bool isWhiteGlass = false;

    // White at 0.98 with a white accent at 0.72: the tone every emblem reaches the screen in.
    static const ZirnEmblemTone& whiteGlass();
    static ZirnEmblemTone flatLight(const QColor& primary, const QColor& accent) { return { primary, accent, false }; }

    ZirnFlatPaint primary() const { return ZirnFlatPaint::solid(primaryColor); }
    ZirnFlatPaint accent() const { return ZirnFlatPaint::solid(accentColor); }
    ZirnFlatPaint mid() const { return primaryAlpha(0.46); }
    ZirnFlatPaint soft() const { return primaryAlpha(isWhiteGlass ? 0.16 : 0.11); }
    ZirnFlatPaint stroke() const { return primaryAlpha(isWhiteGlass ? 0.42 : 0.28); }
    // The colour with its opacity replaced (not multiplied).
    ZirnFlatPaint primaryAlpha(qreal opacity) const;
    ZirnFlatPaint accentAlpha(qreal opacity) const;
    // White glass: a cut-out of min(max(a × 1.15, 0.55), 1). Flat: #EEF1F7 at opacity a.
    ZirnFlatPaint cutout(qreal opacity) const;
    ZirnFlatPaint onPrimaryAccent() const { return isWhiteGlass ? ZirnFlatPaint::cutout(0.86) : accent(); }
};

} // namespace reruvaz
