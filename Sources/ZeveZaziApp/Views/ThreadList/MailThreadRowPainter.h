#pragma once

// Paints the thread list's rows (no widget per row): a date heading with its count and rule, or a
// conversation's card with its tick box, avatar, top line (unread dot, participants, count
// capsule, mute mark, then the date and star, or the three hover icons under the pointer),
// subject, two snippet lines unless compact, and its badge line. A row's height comes from the
// density and the row's cached badge-line flag alone, so laying out the list reads no thread and
// no text; its texts are measured and elided once and kept in the paint cache. It also says which
// part of a row a point is on (the pane's clicks) and shows the hover icons' and badges' tooltips.

#include <QRect>
#include <QRectF>
#include <QStyledItemDelegate>

#include <array>
#include <vector>

#include "ZeveZaziApp/Views/ThreadList/MailThreadBadgeLine.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadRowPaintCache.h"
#include "ZeveZaziCore/Models/MailListOptions.h"

namespace zevezazi {

class DuruVuvezoViewModel;
struct MailThread;
class MailThreadListModel;
struct MailThreadListRow;
struct MailThreadListUIState;

// The sizes of one density; row heights come from these and a row's flags, never from its text.
struct MailThreadRowMetrics {
    bool compact = false;
    qreal gap = 5; // between consecutive items
    qreal checkboxTop = 6;
    qreal avatar = 30;
    qreal lineSpacing = 4;
    qreal rowInset = 8.5;
    qreal participantsSize = 12.5;
    qreal subjectSize = 12.5;
    qreal badgeInset = 2;

    static MailThreadRowMetrics of(MailListDensity density);
    static constexpr qreal listPadding = 8;
    static constexpr qreal topLine = 18;
    static constexpr qreal snippetLine = 14;
    qreal subjectLine() const { return subjectSize + 5; }
    qreal headingHeight() const { return 6 + 13 + 2 + gap; }
    // From the top of the text column to the top of the badge line.
    qreal badgeLineTop() const;
    qreal rowHeight(bool hasBadgeLine) const;
};

// Where the parts of one row are, shared by painting and hit-testing.
struct MailThreadRowGeometry {
    QRectF card;
    QRectF checkbox; // empty when not shown
    QRectF avatar;
    QRectF text;
    std::array<QRectF, 3> quickIcons; // archive (or back to the inbox), star, toggle read (right to left reversed)

    MailThreadRowGeometry(const QRect& itemRect, const MailThreadRowMetrics& m, bool showCheckbox);
};

// A conversation wholly archived, trashed or in junk has the way back to the inbox in the first
// hover slot instead of Archive.
bool offersWayBack(const MailThread& thread);

class MailThreadRowPainter final : public QStyledItemDelegate {
public:
    // The parts of a conversation's row a click can land on.
    enum class RowPart { outside, checkbox, archiveOrBackToInbox, star, toggleRead, code, card };

    MailThreadRowPainter(const DuruVuvezoViewModel& viewModel, const MailThreadListUIState& uiState,
        const MailThreadListModel& model, QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Tooltips of the hover icons and of the badges.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // The sizes of the density shown, read again at each rebuild; whether the row heights change
    // with it.
    bool setDensity(MailListDensity density);
    const MailThreadRowMetrics& metrics() const { return m_metrics; }

    bool showsCheckbox(const MailThread& thread) const;
    bool isHovered(const MailThread& thread) const;
    // The part of the row at `rect` showing `thread` that `at` is on: the hover icons count only
    // under the pointer, the code only where the badge line shows its capsule.
    RowPart partAt(const QRect& rect, const MailThread& thread, bool hasBadgeLine, QPointF at) const;
    // The badge line of a row at `rect`, placed. Its inputs are gathered here, for the few rows
    // shown, never for the whole list.
    std::vector<MailThreadBadgeLine::Element> badgeLine(
        const QRect& rect, const MailThread& thread, bool hasBadgeLine) const;
    // Sets up step `step` of what the first rows painted would otherwise set up in their own turn:
    // each font of a row (its face, its shaping, the glyphs of ordinary text, drawn at
    // `devicePixelRatio` into an image of no use), a font a step, and the dates' formats. False
    // once there is nothing left to set up.
    bool warmUp(std::size_t step, qreal devicePixelRatio) const;

private:
    void paintHeading(QPainter& p, const QRect& rect, const MailThreadListRow& heading) const;
    // `texts` are the row's texts made before, kept for the thread's content and the density.
    void paintRow(QPainter& p, const QRect& rect, const MailThread& thread, MailThreadRowPaintCache::RowTexts& texts,
        bool hasBadgeLine) const;
    void paintAvatar(QPainter& p, const QRectF& box, const MailThread& thread) const;

    const DuruVuvezoViewModel& m_viewModel;
    const MailThreadListUIState& m_uiState;
    const MailThreadListModel& m_model;
    MailThreadRowMetrics m_metrics;
    mutable MailThreadRowPaintCache m_paintCache;
};

} // namespace zevezazi
