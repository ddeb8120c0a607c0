#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailAvatarBadge.h"
#include "ZeveZaziApp/Views/Common/MailSidewaysStrip.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/ThreadList/MailDraftLists.h"
#include "ZeveZaziApp/Views/ThreadList/MailListControlsBar.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadBadgeLine.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadContextMenu.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadRowPaintCache.h"
#include "ZeveZaziCore/Models/MailListOptions.h"
#include "ZeveZaziCore/Samples/MailStarterSamples.h"
#include "ZeveZaziCore/Triage/SmartTriageDateSections.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;
namespace Tokens = reruvaz::ZirnGlassTokens;

// A conversation wholly archived, trashed or in junk has the way back to the inbox in the first
// hover slot instead of Archive.
bool offersWayBack(const MailThread& thread)
{
    return thread.liesWhollyIn({ MailMailboxKind::archive, MailMailboxKind::trash, MailMailboxKind::junk });
}

// One line of the list: a date heading, or a conversation of the view model's visible list by its
// place there. No thread is copied: a row holds what its height needs and where its thread stands
// in the list's source, which tells whether the visible list still has that thread at that place.
struct ListRow {
    std::int32_t thread = -1; // the place in visibleThreads(); -1: a heading
    std::int32_t count = 0; // a heading's number of threads
    std::uint32_t sourcePlace = 0;
    MailDateSection section = MailDateSection::today;
    bool hasBadgeLine = false;

    bool isHeading() const { return thread < 0; }
    // Whether both rows stand for the same heading or the same thread of one source order.
    bool isSameLine(const ListRow& other) const
    {
        return isHeading() == other.isHeading()
            && (isHeading() ? section == other.section : sourcePlace == other.sourcePlace);
    }
};

// Where `to` is `from` with some rows taken out: the runs of `from` (first and last row) that go,
// in order, at most `maxRuns` of them. None when `to` is not such a list or more runs would go.
std::optional<std::vector<std::pair<int, int>>> removedRuns(
    const std::vector<ListRow>& from, const std::vector<ListRow>& to, std::size_t maxRuns)
{
    if (to.size() > from.size())
        return std::nullopt;
    std::vector<std::pair<int, int>> runs;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        // A heading and a thread stand once each in a list, so the first match is the only one.
        if (kept < to.size() && from[i].isSameLine(to[kept])) {
            ++kept;
            continue;
        }
        const int row = static_cast<int>(i);
        if (!runs.empty() && runs.back().second == row - 1) {
            runs.back().second = row;
        } else {
            if (runs.size() == maxRuns)
                return std::nullopt;
            runs.emplace_back(row, row);
        }
    }
    if (kept != to.size())
        return std::nullopt;
    return runs;
}

// The sizes of one density; row heights come from these and a row's flags, never from its text.
struct Metrics {
    bool compact = false;
    qreal gap = 5; // between consecutive items
    qreal checkboxTop = 6;
    qreal avatar = 30;
    qreal lineSpacing = 4;
    qreal rowInset = 8.5;
    qreal participantsSize = 12.5;
    qreal subjectSize = 12.5;
    qreal badgeInset = 2;

    static Metrics of(MailListDensity density)
    {
        if (density == MailListDensity::compact)
            return { true, 3, 3, 24, 2, 6, 12, 11.5, 1 };
        return {};
    }
    static constexpr qreal listPadding = 8;
    static constexpr qreal topLine = 18;
    static constexpr qreal snippetLine = 14;
    qreal subjectLine() const { return subjectSize + 5; }
    qreal headingHeight() const { return 6 + 13 + 2 + gap; }
    // From the top of the text column to the top of the badge line.
    qreal badgeLineTop() const
    {
        qreal top = topLine + lineSpacing + subjectLine();
        if (!compact)
            top += lineSpacing + 2 * snippetLine;
        return top + badgeInset;
    }
    qreal rowHeight(bool hasBadgeLine) const
    {
        qreal height = rowInset * 2 + topLine + lineSpacing + subjectLine();
        if (!compact)
            height += lineSpacing + 2 * snippetLine;
        if (hasBadgeLine)
            height += badgeInset + MailThreadBadgeLine::lineHeight;
        return height + gap;
    }
};

// Where the parts of one row are, shared by painting and hit-testing.
struct RowGeometry {
    QRectF card;
    QRectF checkbox; // empty when not shown
    QRectF avatar;
    QRectF text;
    std::array<QRectF, 3> quickIcons; // archive (or back to the inbox), star, toggle read (right to left reversed)

    RowGeometry(const QRect& itemRect, const Metrics& m, bool showCheckbox)
    {
        card = QRectF(itemRect).adjusted(Metrics::listPadding, 0, -Metrics::listPadding, -m.gap);
        qreal x = card.left() + 9;
        const qreal top = card.top() + m.rowInset;
        if (showCheckbox) {
            checkbox = QRectF(x, top + m.checkboxTop, 15, 15);
            x += 15 + 9;
        }
        avatar = QRectF(x, top + 1, m.avatar, m.avatar);
        x += m.avatar + 9;
        text = QRectF(x, top, std::max<qreal>(0, card.right() - 9 - x), card.height() - 2 * m.rowInset);
        qreal right = text.right();
        for (int i = 2; i >= 0; --i) {
            quickIcons[static_cast<std::size_t>(i)] = QRectF(right - 19, top, 19, 19);
            right -= 19 + 4;
        }
    }
};

struct QueryChip {
    std::string_view token;
    std::string_view en;
    std::string_view tr;
};
constexpr std::array<QueryChip, 6> kChips { {
    { "is:unread", "Unread", "Okunmamış" },
    { "is:vip", "VIP", "VIP" },
    { "has:otp", "OTP", "OTP" },
    { "has:attachment", "Files", "Ekli" },
    { "tracker:blocked", "Tracked", "İzleyici" },
    { "is:starred", "Starred", "Yıldızlı" },
} };

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Where the blank-separated terms equal to `token` (case ignored) start.
std::vector<qsizetype> tokenTerms(const QString& query, const QString& token)
{
    std::vector<qsizetype> starts;
    qsizetype i = 0;
    while (i < query.size()) {
        if (isBlank(query.at(i))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < query.size() && !isBlank(query.at(end)))
            ++end;
        if (QStringView(query).mid(i, end - i).compare(token, Qt::CaseInsensitive) == 0)
            starts.push_back(i);
        i = end;
    }
    return starts;
}

// One line of text, elided to `width`.
QString plainLine(std::string_view text, const QFontMetricsF& metrics, qreal width)
{
    return metrics.elidedText(plainSingleLine(text), Qt::ElideRight, width);
}

// The list of rows, laid out a batch a turn: every row's place at once took 20-30 ms at a third of
// a million. The rows down to the scroll position and a screenful more are laid out at once, so
// that a layout made again, by the pane or by the view itself (a resize), keeps the position.
class BatchedRowsView final : public QListView {
public:
    BatchedRowsView(std::function<qreal()> lowestRowHeight, int rowsPerTurn, QWidget* parent)
        : QListView(parent)
        , m_lowestRowHeight(std::move(lowestRowHeight))
        , m_rowsPerTurn(rowsPerTurn)
    {
        setLayoutMode(QListView::Batched);
        setBatchSize(rowsPerTurn);
    }

    void doItemsLayout() override
    {
        const int scroll = verticalScrollBar()->value();
        const qreal lowest = std::max<qreal>(1, m_lowestRowHeight());
        const auto covering = static_cast<int>(std::ceil((scroll + viewport()->height()) / lowest)) + 1;
        setBatchSize(std::max(m_rowsPerTurn, covering));
        QListView::doItemsLayout();
        setBatchSize(m_rowsPerTurn);
        if (scroll > 0 && verticalScrollBar()->maximum() < scroll) {
            // A batched layout that was still under way starts again in a later turn instead, or
            // the list is shorter: laid out whole now, so that the position is kept where it can be.
            setLayoutMode(QListView::SinglePass);
            QListView::doItemsLayout();
            setLayoutMode(QListView::Batched);
        }
        verticalScrollBar()->setValue(scroll);
    }

protected:
    // The pane handles its own clicks (ticks, hover icons, ranges); a drag with the button held
    // would otherwise select every row it passes. The keyboard and assistive tools still select.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override
    {
        if (event
            && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
                || event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick))
            return QItemSelectionModel::NoUpdate;
        return QListView::selectionCommand(index, event);
    }

private:
    std::function<qreal()> m_lowestRowHeight;
    int m_rowsPerTurn;
};

} // namespace

// The headings and rows of the current view over the view model's cached visible list.
class MailThreadListModel final : public QAbstractListModel {
public:
    MailThreadListModel(const DuruVuvezoViewModel& viewModel, std::function<void()> onStale, QObject* parent)
        : QAbstractListModel(parent)
        , m_viewModel(viewModel)
        , m_onStale(std::move(onStale))
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    // The display role reads the heading's upper-cased title or the thread's subject; the user
    // role the thread's id (nothing for a heading). A screen reader reads a row as the painted
    // card shows it: who, what, when, and whether it is unread or starred.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const ListRow* listRow = row(index);
        if (!listRow)
            return {};
        if (listRow->isHeading()) {
            if (role == Qt::DisplayRole)
                return headingTitle(listRow->section);
            return {};
        }
        const MailThread* found = thread(*listRow);
        if (!found)
            return {};
        if (role == Qt::DisplayRole)
            return toQString(found->subject);
        if (role == Qt::AccessibleTextRole)
            return spokenRow(*found);
        if (role == Qt::UserRole)
            return toQString(found->id);
        return {};
    }
    // Headings are read and passed over, never selected: only a conversation opens.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const ListRow* listRow = row(index);
        if (!listRow)
            return Qt::NoItemFlags;
        return listRow->isHeading() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    QString spokenRow(const MailThread& thread) const
    {
        QStringList parts;
        if (const std::string people = MailThreadListView::participantLabel(thread); !people.empty())
            parts << toQString(people);
        parts << toQString(
            thread.subject.empty() ? zirnText("(No Subject)", "(Konu Yok)", m_language) : thread.subject);
        parts << MailThreadListView::shortDate(thread.latestDate, m_viewModel.clock().now());
        if (thread.hasUnread)
            parts << toQString(zirnText("Unread", "Okunmamış", m_language));
        if (thread.isStarred)
            parts << toQString(zirnText("Starred", "Yıldızlı", m_language));
        return parts.join(QStringLiteral(", "));
    }
    // The row of the conversation `id` among the rows within `span` of `near`; none beyond them,
    // so that finding a row costs the same at a million conversations as at ten.
    QModelIndex rowOf(const std::string& id, int near, int span) const
    {
        const VisibleThreadList threads = m_viewModel.visibleThreads();
        if (threads.orderRevision() != m_orderRevision)
            return {};
        const int count = rowCount();
        const int first = std::max(0, near - span);
        const int last = std::min(count - 1, near + span);
        for (int i = first; i <= last; ++i) {
            const ListRow& candidate = m_rows[static_cast<std::size_t>(i)];
            const auto place = static_cast<std::size_t>(candidate.thread);
            if (!candidate.isHeading() && place < threads.size() && threads.sourceIndex(place) == candidate.sourcePlace
                && threads[place].id == id)
                return index(i);
        }
        return {};
    }
    // The locale-independent upper-casing: "Daha Eski" keeps a plain I.
    QString headingTitle(MailDateSection section) const { return toQString(title(section, m_language)).toUpper(); }
    void setLanguage(reruvaz::ZirnLanguage language) { m_language = language; }

    // A vector to write the next rows into, with the room of the rows replaced last.
    std::vector<ListRow> takeSpareRows() { return std::exchange(m_spareRows, {}); }

    void reset(std::vector<ListRow> rows, std::uint64_t orderRevision)
    {
        beginResetModel();
        keepRows(std::move(rows));
        m_orderRevision = orderRevision;
        endResetModel();
    }

    // Replaces the rows, telling views no more than keeps them right, so the current row and the
    // scroll position stay with their threads: another order of the source resets (its places
    // name other threads); the same rows have their contents refreshed; rows only taken out or
    // only added in a few runs are removed or inserted; anything else is a layout change that
    // carries persistent indexes to their heading or thread. Returns whether the rows are to be
    // laid out again (their number or their heights changed).
    bool update(std::vector<ListRow> rows, std::uint64_t orderRevision)
    {
        if (orderRevision != m_orderRevision || m_rows.empty() || rows.empty()) {
            reset(std::move(rows), orderRevision);
            return true;
        }
        const bool sameLines = rows.size() == m_rows.size()
            && std::equal(rows.begin(), rows.end(), m_rows.begin(),
                [](const ListRow& a, const ListRow& b) { return a.isSameLine(b); });
        if (sameLines) {
            const bool sameHeights = std::equal(rows.begin(), rows.end(), m_rows.begin(),
                [](const ListRow& a, const ListRow& b) { return a.hasBadgeLine == b.hasBadgeLine; });
            keepRows(std::move(rows));
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
            return !sameHeights;
        }
        // Each run moves the rows behind it: only a few runs go this way.
        constexpr std::size_t maxRuns = 8;
        if (const auto runs = removedRuns(m_rows, rows, maxRuns)) {
            for (auto run = runs->rbegin(); run != runs->rend(); ++run) {
                beginRemoveRows({}, run->first, run->second);
                m_rows.erase(m_rows.begin() + run->first, m_rows.begin() + run->second + 1);
                endRemoveRows();
            }
            // The kept rows' places in the visible list and the headings' counts.
            keepRows(std::move(rows));
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
            return true;
        }
        if (const auto runs = removedRuns(rows, m_rows, maxRuns)) {
            for (const auto& [first, last] : *runs) {
                beginInsertRows({}, first, last);
                m_rows.insert(m_rows.begin() + first, rows.begin() + first, rows.begin() + last + 1);
                endInsertRows();
            }
            keepRows(std::move(rows));
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
            return true;
        }
        Q_EMIT layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        if (!before.isEmpty()) {
            // Where each heading and thread stands in the new rows.
            std::array<int, 5> headingRows;
            headingRows.fill(-1);
            std::uint32_t places = 0;
            for (const ListRow& row : rows)
                places = std::max(places, row.isHeading() ? 0 : row.sourcePlace + 1);
            std::vector<int> placeRows(places, -1);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const ListRow& row = rows[i];
                (row.isHeading() ? headingRows[static_cast<std::size_t>(row.section)] : placeRows[row.sourcePlace])
                    = static_cast<int>(i);
            }
            after.reserve(before.size());
            for (const QModelIndex& old : before) {
                const ListRow* was = this->row(old);
                int now = -1;
                if (was && was->isHeading())
                    now = headingRows[static_cast<std::size_t>(was->section)];
                else if (was && was->sourcePlace < placeRows.size())
                    now = placeRows[was->sourcePlace];
                after.push_back(now < 0 ? QModelIndex() : createIndex(now, 0));
            }
        }
        keepRows(std::move(rows));
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged();
        return true;
    }
    const ListRow* row(const QModelIndex& index) const
    {
        if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_rows.size())
            return nullptr;
        return &m_rows[static_cast<std::size_t>(index.row())];
    }
    // The row's conversation in the view model's visible list; none for a heading, and none while
    // the list has changed under the row (a rebuild is then asked for).
    const MailThread* thread(const ListRow& listRow) const
    {
        std::uint64_t sourceRevision = 0;
        return thread(listRow, sourceRevision);
    }
    // The same, telling which content of the list's source the thread belongs to.
    const MailThread* thread(const ListRow& listRow, std::uint64_t& sourceRevision) const
    {
        if (listRow.isHeading())
            return nullptr;
        const VisibleThreadList threads = m_viewModel.visibleThreads();
        sourceRevision = threads.sourceRevision();
        const auto place = static_cast<std::size_t>(listRow.thread);
        // Under one order revision each thread keeps its place in the source, flags edited or not.
        // The view model's cached list outlives the copy read here until it changes, and a change
        // rebuilds the rows before they are read again.
        if (threads.orderRevision() == m_orderRevision && place < threads.size()
            && threads.sourceIndex(place) == listRow.sourcePlace)
            return &threads[place];
        m_onStale();
        return nullptr;
    }
    const MailThread* thread(const QModelIndex& index) const
    {
        const ListRow* listRow = row(index);
        return listRow ? thread(*listRow) : nullptr;
    }

private:
    void keepRows(std::vector<ListRow>&& rows)
    {
        m_rows.swap(rows);
        m_spareRows = std::move(rows);
    }

    const DuruVuvezoViewModel& m_viewModel;
    std::function<void()> m_onStale;
    std::vector<ListRow> m_rows;
    // The rows replaced last, kept for the next list to be written into: a new list of a million
    // messages' conversations in fresh memory took a page fault for every 4 KiB of it on the main
    // thread, most of the turn that shows the last landing of a load.
    std::vector<ListRow> m_spareRows;
    std::uint64_t m_orderRevision = 0;
    reruvaz::ZirnLanguage m_language = reruvaz::ZirnLanguage::en;
};

namespace {

// Switches a search field's clear button on with its first text: the button asks the desktop's
// icon theme for its picture, and the first such question reads the theme's index files, 4-5 ms
// that held the window's first frame back (or, right after it, its first turn) for a button an
// empty field does not show.
class ClearButtonWithFirstText final : public QObject {
public:
    explicit ClearButtonWithFirstText(QLineEdit* field)
        : QObject(field)
    {
        connect(field, &QLineEdit::textChanged, this, [this, field] {
            field->setClearButtonEnabled(true);
            deleteLater();
        });
    }
};

// Escape in a search field that holds text empties it, as its clear button does; in an empty field
// the key goes on to whatever else takes it.
class EscapeClearsField final : public QObject {
public:
    explicit EscapeClearsField(QLineEdit* field)
        : QObject(field)
        , m_field(field)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || m_field->text().isEmpty())
            return false;
        // Claimed before any shortcut of the window that Escape stands for.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            m_field->clear();
            Q_EMIT m_field->textEdited(QString());
        }
        return true;
    }

private:
    QLineEdit* m_field;
};

} // namespace

namespace {

class ThreadRowDelegate final : public QStyledItemDelegate {
public:
    ThreadRowDelegate(const DuruVuvezoViewModel& viewModel, const MailThreadListUIState& uiState,
        const MailThreadListModel& model, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_viewModel(viewModel)
        , m_uiState(uiState)
        , m_model(model)
    {
    }

    // From the row's cached flag alone: laying out the list reads no thread and no text.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ListRow* row = m_model.row(index);
        const qreal height
            = row && !row->isHeading() ? m_metrics.rowHeight(row->hasBadgeLine) : m_metrics.headingHeight();
        return QSize(option.rect.width(), static_cast<int>(std::ceil(height)));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ListRow* row = m_model.row(index);
        if (!row)
            return;
        std::uint64_t sourceRevision = 0;
        const MailThread* thread = m_model.thread(*row, sourceRevision);
        if (!row->isHeading() && !thread)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (row->isHeading())
            paintHeading(*painter, option.rect, *row);
        else
            paintRow(*painter, option.rect, *thread,
                m_paintCache.textsOf(sourceRevision, m_metrics.compact ? 1 : 0, row->sourcePlace), row->hasBadgeLine);
        painter->restore();
    }

    // The sizes of the density shown, read again at each rebuild.
    // Whether the row heights change with it.
    bool setDensity(MailListDensity density)
    {
        const bool changed = m_metrics.compact != (density == MailListDensity::compact);
        m_metrics = Metrics::of(density);
        return changed;
    }

    const Metrics& metrics() const { return m_metrics; }

    bool showsCheckbox(const MailThread& thread) const
    {
        return *m_viewModel.isMultiSelectMode || m_viewModel.selectedThreadIDs->count(thread.id) > 0
            || isHovered(thread);
    }
    bool isHovered(const MailThread& thread) const { return m_uiState.hoveredThreadID == thread.id; }

private:
    void paintHeading(QPainter& p, const QRect& rect, const ListRow& heading) const
    {
        const Metrics& m = metrics();
        const QRectF line = QRectF(rect).adjusted(Metrics::listPadding + 4, 6, -Metrics::listPadding - 4, -2 - m.gap);
        const QString title = m_model.headingTitle(heading.section);
        QFont titleFont = reruvaz::zirnFont(10, QFont::Bold);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
        p.setFont(titleFont);
        p.setPen(Tokens::textMuted());
        const qreal titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
        p.drawText(QRectF(line.left(), line.top(), titleWidth + 1, line.height()),
            Qt::AlignVCenter | Qt::TextSingleLine, title);
        const QString count = QString::number(heading.count);
        const QFont countFont = reruvaz::zirnFont(9.5, QFont::DemiBold, true);
        p.setFont(countFont);
        QColor countColor = Tokens::textMuted();
        countColor.setAlphaF(countColor.alphaF() * 0.75f);
        p.setPen(countColor);
        const qreal countX = line.left() + titleWidth + 6;
        const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
        p.drawText(
            QRectF(countX, line.top(), countWidth + 1, line.height()), Qt::AlignVCenter | Qt::TextSingleLine, count);
        QColor rule = Tokens::borderSubtle();
        rule.setAlphaF(rule.alphaF() * 0.45f);
        const qreal ruleX = countX + countWidth + 6;
        if (ruleX < line.right())
            p.fillRect(QRectF(ruleX, line.center().y() - 0.35, line.right() - ruleX, 0.7), rule);
    }

public:
    // The badge line of a row at `rect`, placed.
    // Its inputs are gathered here, for the few rows shown, never for the whole list.
    std::vector<MailThreadBadgeLine::Element> badgeLine(
        const QRect& rect, const MailThread& thread, bool hasBadgeLine) const
    {
        if (!hasBadgeLine)
            return {};
        const Metrics& m = metrics();
        const RowGeometry g(rect, m, showsCheckbox(thread));
        return MailThreadBadgeLine::layout(thread, MailThreadBadgeLine::gather(m_viewModel, thread),
            *m_viewModel.language, m_viewModel.clock().now(), QPointF(g.text.left(), g.text.top() + m.badgeLineTop()),
            g.text.right());
    }

    // Tooltips of the hover icons and of the badges.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        const ListRow* row = m_model.row(index);
        const MailThread* thread = row ? m_model.thread(*row) : nullptr;
        if (!thread || event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QPointF at = event->pos();
        QString tip;
        if (isHovered(*thread)) {
            const RowGeometry g(option.rect, metrics(), showsCheckbox(*thread));
            const auto language = *m_viewModel.language;
            const std::array<std::pair<std::string_view, std::string_view>, 3> helps { {
                offersWayBack(*thread)
                    ? std::pair<std::string_view, std::string_view> { "Move to Inbox", "Gelen Kutusuna Taşı" }
                    : std::pair<std::string_view, std::string_view> { "Archive (E)", "Arşivle (E)" },
                { "Star (S)", "Yıldızla (S)" },
                { "Toggle Read (U)", "Okundu/Okunmamış (U)" },
            } };
            for (std::size_t i = 0; i < helps.size(); ++i) {
                if (g.quickIcons[i].contains(at))
                    tip = toQString(zirnText(helps[i].first, helps[i].second, language));
            }
        }
        for (const auto& element : badgeLine(option.rect, *thread, row->hasBadgeLine)) {
            if (element.rect.contains(at))
                tip = element.tooltip;
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }

private:
    // `texts` are the row's texts made before, kept for the thread's content and the density.
    void paintRow(QPainter& p, const QRect& rect, const MailThread& thread, MailThreadRowPaintCache::RowTexts& texts,
        bool hasBadgeLine) const
    {
        const Metrics& m = metrics();
        const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
        const bool ticked = m_viewModel.selectedThreadIDs->count(thread.id) > 0;
        const bool selected = m_viewModel.selectedThreadID.get() == thread.id;
        const bool hovered = isHovered(thread);
        const RowGeometry g(rect, m, showsCheckbox(thread));

        QColor fill = Tokens::surface1();
        fill.setAlphaF(fill.alphaF() * 0.55f);
        QColor border = Tokens::borderSubtle();
        border.setAlphaF(border.alphaF() * 0.5f);
        QColor accentBorder = accent;
        accentBorder.setAlphaF(0.7f);
        if (ticked) {
            fill = accent;
            fill.setAlphaF(0.18f);
            border = accentBorder;
        } else if (selected) {
            fill = Tokens::surface3();
            border = accentBorder;
        } else if (hovered) {
            fill = Tokens::surface2();
        }
        m_paintCache.paintCard(p, g.card, 10, fill, border);

        if (!g.checkbox.isEmpty()) {
            const auto symbol = ticked ? "checkmark.circle.fill" : "circle";
            p.drawPixmap(g.checkbox.topLeft(),
                reruvaz::ZirnSymbols::pixmap(
                    symbol, ticked ? accent : Tokens::textMuted(), 15, p.device()->devicePixelRatioF()));
        }
        paintAvatar(p, g.avatar, thread);

        // Top line.
        const QRectF top(g.text.left(), g.text.top(), g.text.width(), Metrics::topLine);
        qreal x = top.left();
        if (thread.hasUnread) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(QRectF(x, top.center().y() - 3.25, 6.5, 6.5));
            x += 6.5 + 5;
        }
        // The right side first, so the participants know how much room they have.
        qreal right = top.right();
        if (hovered) {
            const std::array<std::pair<const char*, QColor>, 3> icons { {
                { offersWayBack(thread) ? "tray.and.arrow.down" : "archivebox", Tokens::textPrimary() },
                { thread.isStarred ? "star.fill" : "star",
                    thread.isStarred ? Tokens::warning() : Tokens::textPrimary() },
                { thread.hasUnread ? "envelope.open" : "envelope.badge", Tokens::textPrimary() },
            } };
            for (std::size_t i = 0; i < icons.size(); ++i) {
                QPainterPath box;
                box.addRoundedRect(g.quickIcons[i], 5, 5);
                p.fillPath(box, Tokens::surface2());
                p.drawPixmap(g.quickIcons[i].topLeft() + QPointF(4, 4),
                    reruvaz::ZirnSymbols::pixmap(icons[i].first, icons[i].second, 11, p.device()->devicePixelRatioF()));
            }
            right = g.quickIcons[0].left() - 4;
        } else {
            const QFont dateFont = reruvaz::zirnFont(10.5, QFont::Normal, true);
            // The date reads the same all day long.
            const reruvaz::TimePoint now = m_viewModel.clock().now();
            const QDate today = m_paintCache.today(now);
            if (texts.dateDay != today || texts.dateDay.isNull()) {
                texts.date = MailThreadListView::shortDate(thread.latestDate, now);
                texts.dateWidth = QFontMetricsF(dateFont).horizontalAdvance(texts.date);
                texts.dateDay = today;
            }
            const QString& date = texts.date;
            const qreal dateWidth = texts.dateWidth;
            p.setFont(dateFont);
            p.setPen(Tokens::textMuted());
            p.drawText(QRectF(right - dateWidth - 1, top.top(), dateWidth + 1, top.height()),
                Qt::AlignVCenter | Qt::AlignRight, date);
            right -= dateWidth + 5;
            if (thread.isStarred) {
                p.drawPixmap(QPointF(right - 10, top.center().y() - 5),
                    reruvaz::ZirnSymbols::pixmap("star.fill", Tokens::warning(), 10, p.device()->devicePixelRatioF()));
                right -= 10 + 5;
            }
        }
        right -= 4;
        // Count capsule and mute mark stand right after the participants.
        const QFont countFont = reruvaz::zirnFont(9.5, QFont::Bold, true);
        if (thread.messages.size() >= 2 && texts.count.isEmpty()) {
            texts.count = QString::number(thread.messages.size());
            texts.countWidth = QFontMetricsF(countFont).horizontalAdvance(texts.count) + 9 + 5;
        }
        const QString& count = texts.count;
        const qreal countWidth = count.isEmpty() ? 0 : texts.countWidth;
        const qreal muteWidth = thread.isMuted ? 10 + 5 : 0;
        const QFont participantsFont
            = reruvaz::zirnFont(m.participantsSize, thread.hasUnread ? QFont::Bold : QFont::Medium);
        // The room differs with the hover icons, the date and the star.
        const qreal room = std::max<qreal>(0, right - x - countWidth - muteWidth);
        if (texts.participantsRoom != room) {
            const QFontMetricsF participantsMetrics(participantsFont);
            texts.participants = plainLine(MailThreadListView::participantLabel(thread), participantsMetrics, room);
            texts.participantsWidth = participantsMetrics.horizontalAdvance(texts.participants);
            texts.participantsRoom = room;
        }
        const QString& participants = texts.participants;
        p.setFont(participantsFont);
        p.setPen(Qt::white);
        const qreal participantsWidth = texts.participantsWidth;
        p.drawText(QRectF(x, top.top(), participantsWidth + 1, top.height()), Qt::AlignVCenter | Qt::TextSingleLine,
            participants);
        x += participantsWidth + 5;
        if (!count.isEmpty()) {
            const QRectF capsule(x, top.center().y() - 7, countWidth - 5, 14);
            QPainterPath path;
            path.addRoundedRect(capsule, 7, 7);
            p.fillPath(path, Tokens::surface2());
            p.setFont(countFont);
            p.setPen(Tokens::textSecondary());
            p.drawText(capsule, Qt::AlignCenter, count);
            x += countWidth;
        }
        if (thread.isMuted)
            p.drawPixmap(QPointF(x, top.center().y() - 5),
                reruvaz::ZirnSymbols::pixmap(
                    "speaker.slash.fill", Tokens::textMuted(), 10, p.device()->devicePixelRatioF()));

        // Subject and snippet.
        const QFont subjectFont = reruvaz::zirnFont(m.subjectSize, thread.hasUnread ? QFont::DemiBold : QFont::Normal);
        const QRectF subject(g.text.left(), top.bottom() + m.lineSpacing, g.text.width(), m.subjectLine());
        if (texts.subjectWidth != subject.width()) {
            texts.subject = plainLine(thread.subject, QFontMetricsF(subjectFont), subject.width());
            texts.subjectWidth = subject.width();
        }
        p.setFont(subjectFont);
        p.setPen(Tokens::textPrimary());
        p.drawText(subject, Qt::AlignVCenter | Qt::TextSingleLine, texts.subject);
        if (!m.compact) {
            const QFont snippetFont = reruvaz::zirnFont(11);
            const QRectF snippet(
                g.text.left(), subject.bottom() + m.lineSpacing, g.text.width(), 2 * Metrics::snippetLine);
            if (texts.snippetWidth != snippet.width()) {
                MailThreadRowPaintCache::splitTwoLines(plainSingleLine(thread.snippet()), QFontMetricsF(snippetFont),
                    snippet.width(), texts.snippetFirst, texts.snippetSecond);
                texts.snippetWidth = snippet.width();
            }
            p.setFont(snippetFont);
            p.setPen(Tokens::textSecondary());
            const qreal line = snippet.height() / 2;
            p.drawText(QRectF(snippet.left(), snippet.top(), snippet.width(), line),
                Qt::AlignVCenter | Qt::TextSingleLine, texts.snippetFirst);
            if (!texts.snippetSecond.isEmpty())
                p.drawText(QRectF(snippet.left(), snippet.top() + line, snippet.width(), line),
                    Qt::AlignVCenter | Qt::TextSingleLine, texts.snippetSecond);
        }
        MailThreadBadgeLine::paint(p, badgeLine(rect, thread, hasBadgeLine));
    }

    void paintAvatar(QPainter& p, const QRectF& box, const MailThread& thread) const
    {
        const MailAddress person
            = thread.participants.empty() ? MailAddress("Unknown", "") : thread.participants.front();
        std::optional<std::string> accountDot;
        const auto* latest = thread.latestMessage();
        if (latest && !m_viewModel.selectedAccountID->has_value() && m_viewModel.accounts->size() >= 2)
            accountDot = m_viewModel.accountColorHex(latest->accountID);
        MailAvatarBadge::paint(
            p, box.topLeft(), person.shortName(), person.email, box.width(), thread.hasVIP, accountDot);
    }

    const DuruVuvezoViewModel& m_viewModel;
    const MailThreadListUIState& m_uiState;
    const MailThreadListModel& m_model;
    Metrics m_metrics;
    mutable MailThreadRowPaintCache m_paintCache;
};

} // namespace

MailThreadListView::MailThreadListView(std::shared_ptr<DuruVuvezoViewModel> viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::move(viewModel))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchBar = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(searchBar);
    searchLayout->setContentsMargins(10, 10, 10, 6);
    searchLayout->setSpacing(7);
    m_search = new QLineEdit(searchBar);
    m_search->setObjectName(QStringLiteral("searchField"));
    reruvaz::zirnGlassInputField(m_search, 9, 10, 7);
    new ClearButtonWithFirstText(m_search);
    new EscapeClearsField(m_search);
    // Named (refreshSearchBar) so that a screen reader does not read it as an unnamed button.
    m_searchSymbol = m_search->addAction(
        reruvaz::ZirnSymbols::icon("magnifyingglass", Tokens::textMuted(), 13), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_viewModel->searchQuery.set(text.toStdString()); });
    searchLayout->addWidget(m_search);
    // The chips scroll sideways when the pane is narrower than their row.
    auto* chipHolder = new QWidget;
    chipHolder->setAutoFillBackground(false);
    auto* chipRow = new QHBoxLayout(chipHolder);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(5);
    for (const auto& [token, en, tr] : kChips) {
        auto* chip = new QToolButton(chipHolder);
        chip->setObjectName(QStringLiteral("chip-") + toQString(token));
        chip->setProperty("token", toQString(token));
        chip->setProperty("en", toQString(en));
        chip->setProperty("tr", toQString(tr));
        chip->setFont(reruvaz::zirnFont(10.5, QFont::Medium));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setCheckable(true);
        const std::string_view chipToken = token;
        connect(chip, &QToolButton::clicked, this, [this, chipToken] {
            m_viewModel->searchQuery.set(toggledChipQuery(*m_viewModel->searchQuery, chipToken));
        });
        chipRow->addWidget(chip);
        m_chips.push_back(chip);
    }
    chipRow->addStretch(1);
    m_chipStrip = new MailSidewaysStrip(chipHolder, *m_viewModel->language, {}, searchBar);
    m_chipStrip->setObjectName(QStringLiteral("chipStrip"));
    searchLayout->addWidget(m_chipStrip);
    layout->addWidget(searchBar);

    // The controls bar, the split tabs when they apply, and a divider above the content.
    m_controls = new MailListControlsBar(m_viewModel, this);
    layout->addWidget(m_controls);
    m_tabs = new MailSmartSplitTabs(m_viewModel);
    // The row's margins go round the strip, so that the arrows line up with the pane's content.
    m_tabsStrip = new MailSidewaysStrip(m_tabs, *m_viewModel->language, QMargins(10, 0, 10, 8), this);
    m_tabsStrip->setObjectName(QStringLiteral("splitTabsStrip"));
    m_tabsScroll = m_tabsStrip->area();
    m_tabsScroll->setObjectName(QStringLiteral("splitTabsScroll"));
    layout->addWidget(m_tabsStrip);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("listDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border: none; }").arg(Tokens::borderSubtle().name(QColor::HexArgb)));
    layout->addWidget(divider);

    m_model = new MailThreadListModel(
        *m_viewModel, [this] { scheduleRebuild(); }, this);
    m_list = new BatchedRowsView(
        [this] {
            if (!m_delegate)
                return qreal { 1 };
            const Metrics& metrics = static_cast<ThreadRowDelegate*>(m_delegate)->metrics();
            return std::min(metrics.headingHeight(), metrics.rowHeight(false));
        },
        s_rowsLaidOutPerTurn, this);
    m_list->setModel(m_model);
    m_delegate = new ThreadRowDelegate(*m_viewModel, m_uiState, *m_model, m_list);
    m_list->setItemDelegate(m_delegate);
    // Rows differ in height (headings, badge lines); each height comes from the row's cached flag.
    m_list->setUniformItemSizes(false);
    m_list->setSpacing(0);
    // The view model's selected conversation is the list's one selected row, so that a screen
    // reader hears which row is open, and a row chosen by the arrow keys or by an assistive
    // tool's "select" opens as a click does.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection& selected, const QItemSelection&) {
            if (m_showingSelection || selected.indexes().isEmpty())
                return;
            const QModelIndex row = selected.indexes().front();
            const MailThread* chosen = m_model->thread(row);
            if (!chosen)
                return;
            // An assistive tool selects without moving the keyboard: the row it chose becomes the
            // one the keyboard is on too.
            markSelectedRow(row, true, false);
            if (m_viewModel->selectedThreadID.get() == chosen->id)
                return;
            const MailThread thread = *chosen;
            Q_EMIT conversationOpened();
            m_viewModel->selectThread(thread);
        });
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->viewport()->setMouseTracking(true);
    m_list->viewport()->installEventFilter(this);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    layout->addWidget(m_list, 1);

    m_empty = emptyState("checkmark.seal.fill", {}, {});
    m_empty->setParent(this);
    layout->addWidget(m_empty, 1);
    m_contentLayout = layout;

    auto scheduleRebuild = [this] { this->scheduleRebuild(); };
    auto repaint = [this] { repaintRows(); };
    auto& vm = *m_viewModel;
    for (reruvaz::Signal<>* signal : { &vm.messages.changed(), &vm.settings.changed(), &vm.language.changed(),
             &vm.selectedMailbox.changed(), &vm.selectedCategory.changed(), &vm.selectedAccountID.changed(),
             &vm.selectedLabelID.changed(), &vm.selectedRemoteFolderName.changed(),
             &vm.selectedRemoteFolderAccountID.changed(), &vm.searchQuery.changed(), &vm.mutedThreadIDs.changed(),
             &vm.vipEmails.changed(), &vm.blockedSenders.changed(), &vm.labels.changed(), &vm.accounts.changed(),
             &vm.trackedEmails.changed(), &vm.threadsRegrouped })
        m_connections.push_back(signal->connect(scheduleRebuild));
    for (reruvaz::Signal<>* signal : { &vm.labels.changed(), &vm.trackedEmails.changed() })
        m_connections.push_back(signal->connect([this] { m_badgeLinesStale = true; }));
    m_connections.push_back(vm.searchQuery.changed().connect([this] { refreshSearchBar(); }));
    // Another view of the mail opens at its top: a search typed, a mailbox, tab, label, account or
    // folder chosen. Kept at the old offset, the first results sat above a list scrolled far down.
    for (reruvaz::Signal<>* signal : { &vm.searchQuery.changed(), &vm.selectedMailbox.changed(),
             &vm.selectedCategory.changed(), &vm.selectedAccountID.changed(), &vm.selectedLabelID.changed(),
             &vm.selectedRemoteFolderName.changed(), &vm.selectedRemoteFolderAccountID.changed() })
        m_connections.push_back(signal->connect([this] { m_startAtTop = true; }));
    // The chosen tab is scrolled into view, also when chosen by a command or a key.
    m_connections.push_back(vm.selectedCategory.changed().connect([this] { revealSelectedTab(); }));
    m_connections.push_back(vm.language.changed().connect([this] { refreshSearchBar(); }));
    refreshSearchBar();
    for (reruvaz::Signal<>* signal :
        { &vm.selectedThreadID.changed(), &vm.selectedThreadIDs.changed(), &vm.isMultiSelectMode.changed() })
        m_connections.push_back(signal->connect(repaint));
    m_connections.push_back(vm.selectedThreadID.changed().connect([this] { showSelectedThread(true); }));
    rebuild();
}

MailThreadListView::~MailThreadListView() = default;

namespace {

// The picture above an empty pane's words, in the accent's tint; drawn again only when it changes.
void showEmptySymbol(QLabel* label, std::string_view icon)
{
    if (label->property("symbol").toString() == toQString(icon) && !label->pixmap().isNull())
        return;
    QColor tint = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    tint.setAlphaF(0.75f);
    label->setProperty("symbol", toQString(icon));
    label->setPixmap(reruvaz::ZirnSymbols::pixmap(icon, tint, 32, label->devicePixelRatioF()));
}

} // namespace

QWidget* MailThreadListView::emptyState(std::string_view icon, const QString& title, const QString& subtitle)
{
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* symbol = new QLabel(empty);
    symbol->setObjectName(QStringLiteral("emptyIcon"));
    symbol->setAlignment(Qt::AlignCenter);
    showEmptySymbol(symbol, icon);
    auto* heading = new QLabel(title, empty);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::headline, QFont::DemiBold));
    QPalette white = heading->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    heading->setPalette(white);
    auto* detail = new QLabel(subtitle, empty);
    detail->setObjectName(QStringLiteral("emptySubtitle"));
    detail->setTextFormat(Qt::PlainText);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    detail->setFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
    QPalette secondary = detail->palette();
    secondary.setColor(QPalette::WindowText, Tokens::textSecondary());
    detail->setPalette(secondary);
    layout->addWidget(symbol);
    layout->addWidget(heading);
    layout->addWidget(detail);
    layout->addStretch(1);
    return empty;
}

MailThreadListView::Content MailThreadListView::content() const
{
    const auto& vm = *m_viewModel;
    if (vm.selectedLabelID->has_value() || vm.selectedRemoteFolderName->has_value())
        return Content::threads;
    if (*vm.selectedMailbox == MailMailboxKind::drafts)
        return Content::drafts;
    if (*vm.selectedMailbox == MailMailboxKind::scheduled)
        return Content::scheduled;
    return Content::threads;
}

void MailThreadListView::rebuild()
{
    m_rebuildPending = false;
    const auto& vm = *m_viewModel;
    const bool noFilter = !vm.selectedLabelID->has_value() && !vm.selectedRemoteFolderName->has_value();
    m_tabsStrip->setVisible(
        noFilter && *vm.selectedMailbox == MailMailboxKind::inbox && vm.settings->splitInboxEnabled);
    const Content shown = content();
    // The drafts and the outbox are made when their mailbox is first chosen: made hidden with
    // every thread list, their scroll areas took some 1% of the window's first frame.
    const auto showDraftList = [this](MailDraftListView*& list, bool scheduled, bool shownNow) {
        if (!list && shownNow) {
            list = new MailDraftListView(m_viewModel, scheduled, this);
            m_contentLayout->addWidget(list, 1);
        }
        if (list)
            list->setVisible(shownNow);
    };
    showDraftList(m_drafts, false, shown == Content::drafts);
    showDraftList(m_outbox, true, shown == Content::scheduled);
    if (shown != Content::threads) {
        m_list->setVisible(false);
        m_empty->setVisible(false);
        m_model->reset({}, 0);
        m_repaintDeferred = false;
        return;
    }

    static const std::string zone = starter::systemTimeZoneID();
    const VisibleThreadList threads = vm.visibleThreads();
    // Read and star flags have no part in the badge line; a label, a snooze or a plugin's badge
    // edited in place has.
    if (m_badgeLinesStale || threads.marksRevision() != m_badgeLinesRevision) {
        m_badgeLines.assign(threads.sourceSize(), 0);
        m_badgeLinesRevision = threads.marksRevision();
        m_badgeLinesStale = false;
    }
    // Nor in the heading, which only the thread's latest date and the day of "now" decide.
    const reruvaz::TimePoint now = vm.clock().now();
    const auto day = SmartTriageEngine::referenceDay(now, zone);
    const bool sectionsUnknown = threads.orderRevision() != m_sectionsRevision || !day || day != m_sectionsDay;
    if (sectionsUnknown) {
        m_sections.assign(threads.sourceSize(), 0);
        m_sectionsRevision = threads.orderRevision();
        m_sectionsDay = day;
    }
    // The headings and badge lines not known yet, worked out together in one reading of each
    // thread; a tab or a search over a source known already reads no thread here. Each landing
    // of a loading mailbox brings a new source, all of it unknown: at a third of a million
    // threads that reading alone held the main thread some 40 ms, so it goes a share at a time,
    // a turn each, and the rows shown stay until the last share is in.
    const std::size_t budget = std::min(threads.size(), s_threadsReadPerTurn);
    std::vector<std::uint32_t> unknownPlaces;
    std::vector<reruvaz::TimePoint> dates;
    if (sectionsUnknown) {
        unknownPlaces.reserve(budget);
        dates.reserve(budget);
    }
    std::size_t read = 0;
    bool allKnown = true;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const std::size_t place = threads.sourceIndex(i);
        const bool sectionKnown = m_sections[place] != 0;
        std::uint8_t& badgeLine = m_badgeLines[place];
        if (sectionKnown && badgeLine != 0)
            continue;
        if (read == budget) {
            allKnown = false;
            break;
        }
        ++read;
        const MailThread& thread = threads[i];
        if (badgeLine == 0)
            badgeLine = MailThreadBadgeLine::isPresent(vm, thread) ? 2 : 1;
        if (!sectionKnown) {
            unknownPlaces.push_back(static_cast<std::uint32_t>(place));
            dates.push_back(thread.latestDate);
        }
    }
    if (!dates.empty()) {
        const auto sections = SmartTriageEngine::dateSections(std::span<const reruvaz::TimePoint>(dates), now, zone);
        for (std::size_t i = 0; i < sections.size(); ++i)
            m_sections[unknownPlaces[i]] = static_cast<std::uint8_t>(toRaw(sections[i]) + 1);
    }
    if (!allKnown) {
        // On a timer, so that the frames and input waiting go first (one of no delay would be a
        // posted event, handled in the same pass as those posted before it); a change meanwhile
        // is read by the next share, which keeps what is known while the source's order stays.
        m_rebuildPending = true;
        QTimer::singleShot(1, Qt::PreciseTimer, this, [this] { rebuild(); });
        return;
    }
    const auto sectionAt
        = [&](std::size_t i) { return static_cast<MailDateSection>(m_sections[threads.sourceIndex(i)] - 1); };
    // Headings in the order of their first thread, each over its threads in list order: one pass
    // counts, one places each row.
    std::array<std::int32_t, 5> counts {};
    std::vector<MailDateSection> order;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const MailDateSection section = sectionAt(i);
        if (counts[static_cast<std::size_t>(section)]++ == 0)
            order.push_back(section);
    }
    std::vector<ListRow> rows = m_model->takeSpareRows();
    // Room ahead for a list that grows landing by landing while a mailbox loads.
    if (const std::size_t size = threads.size() + order.size(); rows.capacity() < size)
        rows.reserve(size + size / 4);
    rows.assign(threads.size() + order.size(), ListRow {});
    std::array<std::size_t, 5> next {};
    std::size_t start = 0;
    for (const MailDateSection section : order) {
        const auto at = static_cast<std::size_t>(section);
        rows[start] = { -1, counts[at], 0, section, false };
        next[at] = start + 1;
        start += 1 + static_cast<std::size_t>(counts[at]);
    }
    for (std::size_t i = 0; i < threads.size(); ++i) {
        // Known once per source, so a search or a tab switch over it looks nothing up again.
        const std::size_t place = threads.sourceIndex(i);
        const MailDateSection section = sectionAt(i);
        rows[next[static_cast<std::size_t>(section)]++]
            = { static_cast<std::int32_t>(i), 0, static_cast<std::uint32_t>(place), section, m_badgeLines[place] == 2 };
    }
    // The scroll position stays where it was, unless another view of the mail is shown.
    const bool startAtTop = std::exchange(m_startAtTop, false);
    const int scroll = startAtTop ? 0 : m_list->verticalScrollBar()->value();
    m_model->setLanguage(*vm.language);
    const bool densityChanged = static_cast<ThreadRowDelegate*>(m_delegate)->setDensity(vm.settings->listDensity);
    // Rows of the same heights keep their layout: a flag edited lays nothing out again.
    if (m_model->update(std::move(rows), threads.orderRevision()) || densityChanged) {
        m_list->doItemsLayout();
        m_list->verticalScrollBar()->setValue(scroll);
    } else if (startAtTop) {
        m_list->verticalScrollBar()->setValue(0);
    }
    if (std::exchange(m_repaintDeferred, false))
        repaintRows();
    showSelectedThread(false);

    const auto language = *vm.language;
    const bool empty = threads.empty();
    // While a large mailbox's list is made on a worker (a second or two at a million messages),
    // its emptiness says nothing yet: the pane says the list is on its way, not "Inbox Zero".
    const bool making = empty && vm.isMakingThreadList();
    showEmptySymbol(m_empty->findChild<QLabel*>(QStringLiteral("emptyIcon")),
        making ? "arrow.triangle.2.circlepath" : "checkmark.seal.fill");
    m_empty->findChild<QLabel*>(QStringLiteral("emptyTitle"))
        ->setText(toQString(making ? zirnText("Loading conversations…", "Yazışmalar yükleniyor…", language)
                                   : zirnText("Inbox Zero", "Kutu Tertemiz", language)));
    m_empty->findChild<QLabel*>(QStringLiteral("emptySubtitle"))
        ->setText(toQString(making
                ? std::string()
                : zirnText("No conversations match this view. Drop .eml/.mbox files here or press Ctrl+R to sync.",
                    "Bu görünümde yazışma yok. .eml/.mbox dosyalarını sürükleyin veya Ctrl+R ile senkronize edin.",
                    language)));
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
}

void MailThreadListView::setRebuildSharesForTesting(std::size_t threadsReadPerTurn, int rowsLaidOutPerTurn)
{
    s_threadsReadPerTurn = std::max<std::size_t>(1, threadsReadPerTurn);
    s_rowsLaidOutPerTurn = std::max(1, rowsLaidOutPerTurn);
}

void MailThreadListView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void MailThreadListView::paintEvent(QPaintEvent*)
{
    // The pane's shade over the window's ground.
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 28));
}

void MailThreadListView::repaintRows()
{
    // Rows being made again in shares no longer match the list they would read: their repaint
    // waits for the new rows, which the old ones stand in for meanwhile.
    if (m_rebuildPending) {
        m_repaintDeferred = true;
        return;
    }
    m_list->viewport()->update();
}

void MailThreadListView::showSelectedThread(bool chosen)
{
    // Rows still being made stand for an older list; the new rows show the selection when done.
    if (m_rebuildPending)
        return;
    const std::optional<std::string>& selected = m_viewModel->selectedThreadID.get();
    const QModelIndexList marked = m_list->selectionModel()->selectedIndexes();
    // The keyboard follows a conversation chosen elsewhere (J/K, a search's first result) when it
    // was on the one open before; a row it was moved to on its own (a heading) keeps it.
    const QModelIndex current = m_list->currentIndex();
    const bool follow = chosen && (!current.isValid() || m_list->selectionModel()->isSelected(current));
    if (!chosen && selected && marked.size() == 1) {
        const MailThread* shown = m_model->thread(marked.front());
        if (shown && shown->id == *selected)
            return;
    }
    QModelIndex target;
    if (selected) {
        const MailThread* atCurrent = m_model->thread(current);
        if (atCurrent && atCurrent->id == *selected)
            target = current;
        else {
            // The conversation chosen is next to the row the person was on (J/K, a row gone), or
            // among the rows in view; further away it stays unmarked in the list.
            constexpr int span = 2'048;
            const int top = std::max(0, m_list->indexAt(QPoint(1, 1)).row());
            target = m_model->rowOf(*selected, current.isValid() ? current.row() : top, span);
            if (!target.isValid() && current.isValid())
                target = m_model->rowOf(*selected, top, span);
        }
    }
    if (!target.isValid() && marked.isEmpty())
        return;
    markSelectedRow(target, follow, follow);
}

void MailThreadListView::markSelectedRow(const QModelIndex& row, bool makeCurrent, bool reveal)
{
    QItemSelectionModel* selection = m_list->selectionModel();
    if (row.isValid() && selection->isSelected(row) && (!makeCurrent || row == m_list->currentIndex()))
        return;
    const bool wasShowing = std::exchange(m_showingSelection, true);
    if (!row.isValid())
        selection->clearSelection();
    else if (!makeCurrent)
        // A list made again leaves the keyboard on the row it was on (a heading, say).
        selection->select(row, QItemSelectionModel::ClearAndSelect);
    else {
        // A conversation chosen from elsewhere (J/K) is scrolled into view; a row clicked stays
        // where it is, under the pointer.
        const bool autoScroll = m_list->hasAutoScroll();
        m_list->setAutoScroll(reveal);
        selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
        m_list->setAutoScroll(autoScroll);
    }
    m_showingSelection = wasShowing;
}

void MailThreadListView::setHovered(std::optional<std::string> id)
{
    if (m_uiState.hoveredThreadID == id)
        return;
    m_uiState.hoveredThreadID = std::move(id);
    repaintRows();
}

const MailThread* MailThreadListView::threadAt(const QPoint& position) const
{
    return m_model->thread(m_list->indexAt(position));
}

QMenu* MailThreadListView::threadContextMenu(const MailThread& thread)
{
    return MailThreadContextMenu::build(m_viewModel, thread, this);
}

void MailThreadListView::revealSelectedTab()
{
    for (MailSplitTab* tab : m_tabs->tabs())
        if (tab->category() == *m_viewModel->selectedCategory) {
            // The chosen tab's bolder face widens the row, which the scroll area would take up a
            // turn later: the row takes its new width now, so the last tab is reached whole.
            m_tabs->resize(std::max(m_tabs->sizeHint().width(), m_tabsScroll->viewport()->width()), m_tabs->height());
            m_tabs->layout()->activate();
            m_tabsScroll->ensureWidgetVisible(tab, 10, 0);
        }
}

bool MailThreadListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const MailThread* thread = threadAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        setHovered(thread ? std::optional<std::string>(thread->id) : std::nullopt);
        break;
    }
    case QEvent::Leave:
        setHovered(std::nullopt);
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            handleClick(mouse->position().toPoint(), mouse->modifiers());
            return true;
        }
        break;
    }
    case QEvent::ContextMenu: {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        if (const MailThread* thread = threadAt(request->pos())) {
            QMenu* menu = threadContextMenu(*thread);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(request->globalPos());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MailThreadListView::handleClick(const QPoint& position, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex index = m_list->indexAt(position);
    const ListRow* row = m_model->row(index);
    const MailThread* found = row ? m_model->thread(*row) : nullptr;
    if (!found)
        return;
    // The operations below change the visible list; work on a copy of the row's thread.
    const MailThread thread = *found;
    auto& vm = *m_viewModel;
    const auto* delegate = static_cast<ThreadRowDelegate*>(m_list->itemDelegate());
    const QRect rect = m_list->visualRect(index);
    const RowGeometry g(rect, delegate->metrics(), delegate->showsCheckbox(thread));
    const QPointF at(position);
    if (!g.card.contains(at))
        return;
    if (!g.checkbox.isEmpty() && g.checkbox.adjusted(-3, -3, 3, 3).contains(at))
        return vm.toggleThreadSelection(thread.id);
    if (delegate->isHovered(thread)) {
        if (g.quickIcons[0].contains(at))
            return offersWayBack(thread) ? vm.moveThreadToInbox(thread) : vm.archiveThread(thread);
        if (g.quickIcons[1].contains(at))
            return vm.toggleStar(thread);
        if (g.quickIcons[2].contains(at))
            return vm.markThreadRead(thread, thread.hasUnread);
    }
    for (const auto& element : delegate->badgeLine(rect, thread, row->hasBadgeLine)) {
        if (element.kind == MailThreadBadgeLine::ElementKind::code && element.rect.contains(at) && thread.latestOTP)
            return vm.copyOTP(*thread.latestOTP);
    }
    if (modifiers & Qt::ShiftModifier && !m_rangeAnchor.empty())
        return tickRangeTo(thread.id);
    m_rangeAnchor = thread.id;
    if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier))
        return vm.toggleThreadSelection(thread.id);
    markSelectedRow(index, true, false);
    Q_EMIT conversationOpened();
    vm.selectThread(thread);
}

void MailThreadListView::tickRangeTo(const std::string& threadID)
{
    // The rows as shown, headings passed over: the range is what the person sees between the two.
    std::vector<std::string> shown;
    int anchorAt = -1;
    int clickedAt = -1;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const ListRow* row = m_model->row(m_model->index(i));
        const MailThread* thread = row ? m_model->thread(*row) : nullptr;
        if (!thread)
            continue;
        if (thread->id == m_rangeAnchor)
            anchorAt = static_cast<int>(shown.size());
        if (thread->id == threadID)
            clickedAt = static_cast<int>(shown.size());
        shown.push_back(thread->id);
    }
    auto& vm = *m_viewModel;
    // The one clicked before is gone from this view: the range is the clicked one alone.
    if (anchorAt < 0)
        anchorAt = clickedAt;
    if (clickedAt < 0)
        return;
    const auto [first, last] = std::minmax(anchorAt, clickedAt);
    vm.selectThreads(std::vector<std::string>(shown.begin() + first, shown.begin() + last + 1));
}

bool MailThreadListView::chipIsActive(const std::string& query, std::string_view token)
{
    return !tokenTerms(toQString(query), toQString(token)).empty();
}

std::string MailThreadListView::toggledChipQuery(const std::string& query, std::string_view token)
{
    const QString text = toQString(query);
    const QString term = toQString(token);
    const auto starts = tokenTerms(text, term);
    if (starts.empty())
        return query.empty() ? std::string(token) : query + " " + std::string(token);
    QString removed = text;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it)
        removed.remove(*it, term.size());
    // One left-to-right pass: "    " becomes "  ", "   " becomes "  ".
    QString collapsed;
    collapsed.reserve(removed.size());
    for (qsizetype i = 0; i < removed.size(); ++i) {
        collapsed.append(removed.at(i));
        if (removed.at(i) == u' ' && i + 1 < removed.size() && removed.at(i + 1) == u' ')
            ++i;
    }
    // Spaces and tabs go from both ends, line breaks stay.
    const auto trimmable = [](QChar c) { return c != u'\n' && c != u'\r' && (c.isSpace() || c == u'\t'); };
    qsizetype first = 0, last = collapsed.size();
    while (first < last && trimmable(collapsed.at(first)))
        ++first;
    while (last > first && trimmable(collapsed.at(last - 1)))
        --last;
    return collapsed.mid(first, last - first).toStdString();
}

void MailThreadListView::refreshSearchBar()
{
    const auto& vm = *m_viewModel;
    const auto language = *vm.language;
    const QString query = toQString(*vm.searchQuery);
    if (m_search->text() != query)
        m_search->setText(query);
    m_search->setPlaceholderText(toQString(zirnText("Search (from:, label:, is:vip, is:unread, has:otp)…",
        "Ara (from:, label:, is:vip, is:unread, has:otp)…", language)));
    m_list->setAccessibleName(toQString(zirnText("Conversations", "Yazışmalar", language)));
    m_searchSymbol->setText(toQString(zirnText("Search", "Ara", language)));
    m_chipStrip->setLanguage(language);
    m_tabsStrip->setLanguage(language);
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    for (QToolButton* chip : m_chips) {
        const bool active = chipIsActive(*vm.searchQuery, chip->property("token").toString().toStdString());
        chip->setChecked(active);
        chip->setText(chip->property(language == reruvaz::ZirnLanguage::tr ? "tr" : "en").toString());
        // A new style sheet polishes the chip again: only when its look changes, not per keystroke.
        if (chip->property("styledActive").isValid() && chip->property("styledActive").toBool() == active)
            continue;
        chip->setProperty("styledActive", active);
        chip->setStyleSheet(QStringLiteral(
            "QToolButton { border: none; border-radius: 9px; padding: 3px 8px; color: %1; background: %2; }")
                                .arg((active ? QColor(Qt::black) : Tokens::textSecondary()).name(QColor::HexArgb),
                                    (active ? accent : Tokens::surface1()).name(QColor::HexArgb)));
    }
}

std::string MailThreadListView::participantLabel(const MailThread& thread)
{
    const auto& people = thread.participants;
    if (people.empty())
        return {};
    if (people.size() == 1)
        return people[0].shortName();
    std::string label = people[0].shortName() + ", " + people[1].shortName();
    if (people.size() >= 3)
        label += " +" + std::to_string(people.size() - 2);
    return label;
}

QString MailThreadListView::shortDate(reruvaz::TimePoint date, reruvaz::TimePoint now)
{
    using namespace std::chrono;
    const auto toLocal = [](reruvaz::TimePoint t) {
        return QDateTime::fromMSecsSinceEpoch(
            duration_cast<milliseconds>(t.time_since_epoch()).count(), QTimeZone::systemTimeZone());
    };
    const QDateTime local = toLocal(date);
    const bool today = local.date() == toLocal(now).date();
    return QLocale::system().toString(local, today ? QStringLiteral("HH:mm") : QStringLiteral("d MMM"));
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailThreadListView.cpp"
