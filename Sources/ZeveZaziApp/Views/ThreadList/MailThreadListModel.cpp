#include "ZeveZaziApp/Views/ThreadList/MailThreadListModel.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"

namespace zevezazi {

using reruvaz::zirnText;

namespace {

// Where `to` is `from` with some rows taken out: the runs of `from` (first and last row) that go,
// in order, at most `maxRuns` of them. None when `to` is not such a list or more runs would go.
std::optional<std::vector<std::pair<int, int>>> removedRuns(
    const std::vector<MailThreadListRow>& from, const std::vector<MailThreadListRow>& to, std::size_t maxRuns)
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

} // namespace

MailThreadListModel::MailThreadListModel(
    const DuruVuvezoViewModel& viewModel, std::function<void()> onStale, QObject* parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
    , m_onStale(std::move(onStale))
{
}

int MailThreadListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant MailThreadListModel::data(const QModelIndex& index, int role) const
{
    const MailThreadListRow* listRow = row(index);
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

Qt::ItemFlags MailThreadListModel::flags(const QModelIndex& index) const
{
    const MailThreadListRow* listRow = row(index);
    if (!listRow)
        return Qt::NoItemFlags;
    return listRow->isHeading() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString MailThreadListModel::spokenRow(const MailThread& thread) const
{
    QStringList parts;
    if (const std::string people = MailThreadListView::participantLabel(thread); !people.empty())
        parts << toQString(people);
    parts << toQString(thread.subject.empty() ? zirnText("(No Subject)", "(Konu Yok)", m_language) : thread.subject);
    parts << MailThreadListView::shortDate(thread.latestDate, m_viewModel.clock().now(), m_language);
    if (thread.hasUnread)
        parts << toQString(zirnText("Unread", "Okunmamış", m_language));
    if (thread.isStarred)
        parts << toQString(zirnText("Starred", "Yıldızlı", m_language));
    return parts.join(QStringLiteral(", "));
}

QModelIndex MailThreadListModel::rowOf(const std::string& id, int near, int span) const
{
    const VisibleThreadList threads = m_viewModel.visibleThreads();
    if (threads.orderRevision() != m_orderRevision)
        return {};
    const int count = rowCount();
    const int first = std::max(0, near - span);
    const int last = std::min(count - 1, near + span);
    for (int i = first; i <= last; ++i) {
        const MailThreadListRow& candidate = m_rows[static_cast<std::size_t>(i)];
        const auto place = static_cast<std::size_t>(candidate.thread);
        if (!candidate.isHeading() && place < threads.size() && threads.sourceIndex(place) == candidate.sourcePlace
            && threads[place].id == id)
            return index(i);
    }
    return {};
}

QString MailThreadListModel::headingTitle(MailDateSection section) const
{
    return toQString(title(section, m_language)).toUpper();
}

void MailThreadListModel::reset(std::vector<MailThreadListRow> rows, std::uint64_t orderRevision)
{
    beginResetModel();
    keepRows(std::move(rows));
    m_orderRevision = orderRevision;
    endResetModel();
}

bool MailThreadListModel::update(std::vector<MailThreadListRow> rows, std::uint64_t orderRevision)
{
    if (orderRevision != m_orderRevision || m_rows.empty() || rows.empty()) {
        reset(std::move(rows), orderRevision);
        return true;
    }
    const bool sameLines = rows.size() == m_rows.size()
        && std::equal(rows.begin(), rows.end(), m_rows.begin(),
            [](const MailThreadListRow& a, const MailThreadListRow& b) { return a.isSameLine(b); });
    if (sameLines) {
        const bool sameHeights = std::equal(rows.begin(), rows.end(), m_rows.begin(),
            [](const MailThreadListRow& a, const MailThreadListRow& b) { return a.hasBadgeLine == b.hasBadgeLine; });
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
        for (const MailThreadListRow& row : rows)
            places = std::max(places, row.isHeading() ? 0 : row.sourcePlace + 1);
        std::vector<int> placeRows(places, -1);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const MailThreadListRow& row = rows[i];
            (row.isHeading() ? headingRows[static_cast<std::size_t>(row.section)] : placeRows[row.sourcePlace])
                = static_cast<int>(i);
        }
        after.reserve(before.size());
        for (const QModelIndex& old : before) {
            const MailThreadListRow* was = this->row(old);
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

const MailThreadListRow* MailThreadListModel::row(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_rows.size())
        return nullptr;
    return &m_rows[static_cast<std::size_t>(index.row())];
}

const MailThread* MailThreadListModel::thread(const MailThreadListRow& listRow) const
{
    std::uint64_t sourceRevision = 0;
    return thread(listRow, sourceRevision);
}

const MailThread* MailThreadListModel::thread(const MailThreadListRow& listRow, std::uint64_t& sourceRevision) const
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

const MailThread* MailThreadListModel::thread(const QModelIndex& index) const
{
    const MailThreadListRow* listRow = row(index);
    return listRow ? thread(*listRow) : nullptr;
}

void MailThreadListModel::keepRows(std::vector<MailThreadListRow>&& rows)
{
    m_rows.swap(rows);
    m_spareRows = std::move(rows);
}

} // namespace zevezazi
