#pragma once

#include <QColor>
#include <QDate>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

class QFontMetricsF;
class QPainter;
class QRectF;

namespace zevezazi {

// What the thread rows paint again and again, made once: the card under a row, cut into nine
// pieces of a small picture per fill and border colour, and each row's measured and elided texts.
// A row's texts follow its thread: they are kept for one content of the list's source (its
// revision) and looked up by the thread's place in it; a new revision, density or day drops them.
class MailThreadRowPaintCache {
public:
    // One row's texts, each with what it was made for.
    struct RowTexts {
        qreal subjectWidth = -1;
        QString subject;
        qreal snippetWidth = -1;
        QString snippetFirst;
        QString snippetSecond; // empty: the snippet fits the first line
        QDate dateDay; // the local day `date` was written on
        reruvaz::ZirnLanguage dateLanguage {}; // and the language it was written in
        QString date;
        qreal dateWidth = 0;
        qreal participantsRoom = -1;
        QString participants;
        qreal participantsWidth = 0;
        QString count;
        qreal countWidth = 0;
    };

    // The texts of the thread at `place` of the source with `sourceRevision`, for rows of the
    // density `densityKey`; empty ones the first time.
    RowTexts& textsOf(std::uint64_t sourceRevision, int densityKey, std::uint32_t place);
    // The local day of `now` in the system time zone, worked out again only when `now` leaves it.
    QDate today(reruvaz::TimePoint now);

    // A rounded card of radius `radius` filling `card` (whole pixels), its inside `fill` and its
    // edge a line of one pixel in `border`, as drawing the path would.
    void paintCard(QPainter& painter, const QRectF& card, qreal radius, const QColor& fill, const QColor& border);

    // At most two lines of `text` in `width`, the second elided; wrapping by words where they fit.
    static void splitTwoLines(
        const QString& text, const QFontMetricsF& metrics, qreal width, QString& first, QString& second);

private:
    struct Card {
        quint64 fill = 0;
        quint64 border = 0;
        int radius = 0;
        qreal pixelRatio = 1;
        QPixmap picture;
    };

    std::unordered_map<std::uint32_t, RowTexts> m_rows;
    std::uint64_t m_rowsRevision = 0;
    int m_rowsDensity = -1;
    std::vector<Card> m_cards;
    QDate m_today;
    std::int64_t m_todayFirstMs = 0;
    std::int64_t m_todayLastMs = -1;
};

} // namespace zevezazi
