#include "ZeveZaziApp/Views/ThreadList/MailThreadRowPaintCache.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace zevezazi {

namespace {

// Rows painted since the texts were last dropped: a few pages' worth, so scrolling back and forth
// finds them while a long scroll does not keep the whole list's texts.
constexpr std::size_t keptRowTexts = 512;

// Card pictures kept: one per fill and border colour of a row's states.
constexpr std::size_t keptCards = 8;

} // namespace

MailThreadRowPaintCache::RowTexts& MailThreadRowPaintCache::textsOf(
    std::uint64_t sourceRevision, int densityKey, std::uint32_t place)
{
    if (sourceRevision != m_rowsRevision || densityKey != m_rowsDensity || m_rows.size() >= keptRowTexts) {
        m_rows.clear();
        m_rowsRevision = sourceRevision;
        m_rowsDensity = densityKey;
    }
    return m_rows[place];
}

QDate MailThreadRowPaintCache::today(reruvaz::TimePoint now)
{
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    if (ms < m_todayFirstMs || ms > m_todayLastMs) {
        const QTimeZone zone = QTimeZone::systemTimeZone();
        m_today = QDateTime::fromMSecsSinceEpoch(ms, zone).date();
        // From the day's first to its last millisecond, whatever a daylight-saving change does to it.
        m_todayFirstMs = m_today.startOfDay(zone).toMSecsSinceEpoch();
        m_todayLastMs = m_today.endOfDay(zone).toMSecsSinceEpoch();
    }
    return m_today;
}

void MailThreadRowPaintCache::paintCard(
    QPainter& painter, const QRectF& card, qreal radius, const QColor& fill, const QColor& border)
{
    const auto drawPath = [&](QPainter& p, const QRectF& box) {
        QPainterPath path;
        path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.fillPath(path, fill);
        p.setPen(QPen(border, 1));
        p.drawPath(path);
    };
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // Corners of whole pixels: the picture's pieces land on whole device pixels only at whole
    // ratios and whole positions; anything else is drawn as the path itself.
    const int corner = static_cast<int>(std::ceil(radius)) + 1;
    const bool whole = ratio == std::floor(ratio) && card.x() == std::floor(card.x())
        && card.y() == std::floor(card.y()) && card.width() == std::floor(card.width())
        && card.height() == std::floor(card.height());
    if (!whole || card.width() < 2 * corner + 1 || card.height() < 2 * corner + 1) {
        painter.save();
        drawPath(painter, card);
        painter.restore();
        return;
    }
    const quint64 fillKey = fill.rgba64();
    const quint64 borderKey = border.rgba64();
    const int radiusKey = static_cast<int>(std::lround(radius * 64));
    auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card& c) {
        return c.fill == fillKey && c.border == borderKey && c.radius == radiusKey && c.pixelRatio == ratio;
    });
    if (found == m_cards.end()) {
        if (m_cards.size() >= keptCards)
            m_cards.erase(m_cards.begin());
        // The smallest card with these corners: a middle of one pixel stretches to any size.
        const int side = 2 * corner + 1;
        QPixmap picture(QSize(side, side) * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        drawPath(p, QRectF(0, 0, side, side));
        p.end();
        m_cards.push_back({ fillKey, borderKey, radiusKey, ratio, std::move(picture) });
        found = std::prev(m_cards.end());
    }
    const QPixmap& picture = found->picture;
    const qreal c = corner;
    const qreal middleWidth = card.width() - 2 * c;
    const qreal middleHeight = card.height() - 2 * c;
    // Target columns and rows, and the picture's (in device pixels).
    const std::array<std::pair<qreal, qreal>, 3> xs { { { card.left(), c }, { card.left() + c, middleWidth },
        { card.right() - c, c } } };
    const std::array<std::pair<qreal, qreal>, 3> ys { { { card.top(), c }, { card.top() + c, middleHeight },
        { card.bottom() - c, c } } };
    const std::array<std::pair<qreal, qreal>, 3> from { { { 0, c * ratio }, { c * ratio, ratio },
        { (c + 1) * ratio, c * ratio } } };
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 3; ++column) {
            painter.drawPixmap(QRectF(xs[column].first, ys[row].first, xs[column].second, ys[row].second), picture,
                QRectF(from[column].first, from[row].first, from[column].second, from[row].second));
        }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void MailThreadRowPaintCache::splitTwoLines(
    const QString& flat, const QFontMetricsF& metrics, qreal width, QString& first, QString& second)
{
    // The longest prefix that fits the first line, cut at a blank when there is one.
    int fit = 0;
    qreal used = 0;
    while (fit < flat.size()) {
        const qreal advance = metrics.horizontalAdvance(flat.at(fit));
        if (used + advance > width)
            break;
        used += advance;
        ++fit;
    }
    if (fit < flat.size()) {
        const int blank = flat.lastIndexOf(u' ', fit);
        if (blank > 0)
            fit = blank + 1;
    }
    first = flat.left(fit).trimmed();
    second = fit < flat.size() ? metrics.elidedText(flat.mid(fit), Qt::ElideRight, width) : QString();
}

} // namespace zevezazi
