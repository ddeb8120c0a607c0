#pragma once

#include <QPointF>
#include <QWidget>

#include <array>
#include <optional>
#include <span>

#include "ReruVaz/Design/Emblems/ZirnAppIdentity.h"

class QPainter;

namespace reruvaz {

// The suite mark: three angular pieces on a 64-unit grid, y growing downwards.
namespace ZirnBrandMarkGeometry {

inline constexpr qreal viewBoxSize = 64;
using Piece = std::array<QPointF, 8>;
// Top right, left, bottom right, in drawing order.
const std::array<Piece, 3>& allPieces();
// The piece's vertices on a canvas of width × height.
std::array<QPointF, 8> scaled(const Piece& piece, qreal width, qreal height);
// Paints the suite mark into `rect`: a white-to-silver gradient across the whole mark, then a
// light band along the top-left to bottom-right diagonal (left out without `sheen`).
void paintSuiteMark(QPainter& painter, const QRectF& rect, bool sheen = true);

} // namespace ZirnBrandMarkGeometry

// The square logo of headers: an application's emblem (full colour, never a template), the
// running application's emblem, or the suite mark when the running application is not known.
class ZirnBrandMark final : public QWidget {
    Q_OBJECT

public:
    struct Style {
        enum class Kind { app, currentApp, brannickSuite };
        Kind kind = Kind::currentApp;
        ZirnAppIdentity identity = ZirnAppIdentity::zeveZazi;
        static Style app(ZirnAppIdentity identity) { return { Kind::app, identity }; }
        static Style currentApp() { return { Kind::currentApp, ZirnAppIdentity::zeveZazi }; }
        static Style brannickSuite() { return { Kind::brannickSuite, ZirnAppIdentity::zeveZazi }; }
    };

    ZirnBrandMark(qreal size, Style style, QWidget* parent = nullptr);

    // The identity whose emblem shows now; none for the suite mark.
    std::optional<ZirnAppIdentity> shownIdentity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
    Style m_style;
};

} // namespace reruvaz
