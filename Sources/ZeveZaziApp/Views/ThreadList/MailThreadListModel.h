#pragma once

// The headings and rows of the thread list's current view over the view model's cached visible
// list. The pane writes the rows (update, reset); the model tells views no more than keeps the
// current row and the scroll position with their threads. A row's thread is read from the view
// model's list each time, and only while that list keeps the order the rows were made for: a row
// read after the list changed gives no thread and calls `onStale`, so the pane builds new rows.
// The display role reads the heading's upper-cased title or the thread's subject, the user role the
// thread's id (nothing for a heading), the accessible text role the row as the painted card shows
// it. Headings are read and passed over, never selected: only a conversation opens.

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Triage/SmartTriageDateSections.h"

namespace zevezazi {

class DuruVuvezoViewModel;
struct MailThread;

// One line of the thread list: a date heading, or a conversation of the view model's visible list
// by its place there. No thread is copied: a row holds what its height needs and where its thread
// stands in the list's source, which tells whether the visible list still has that thread at that
// place.
struct MailThreadListRow {
    std::int32_t thread = -1; // the place in visibleThreads(); -1: a heading
    std::int32_t count = 0; // a heading's number of threads
    std::uint32_t sourcePlace = 0;
    MailDateSection section = MailDateSection::today;
    bool hasBadgeLine = false;

    bool isHeading() const { return thread < 0; }
    // Whether both rows stand for the same heading or the same thread of one source order.
    bool isSameLine(const MailThreadListRow& other) const
    {
        return isHeading() == other.isHeading()
            && (isHeading() ? section == other.section : sourcePlace == other.sourcePlace);
    }
};

class MailThreadListModel final : public QAbstractListModel {
public:
    MailThreadListModel(const DuruVuvezoViewModel& viewModel, std::function<void()> onStale, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Who, what, when, and whether it is unread or starred, as a screen reader reads the row.
    QString spokenRow(const MailThread& thread) const;
    // The row of the conversation `id` among the rows within `span` of `near`; none beyond them,
    // so that finding a row costs the same at a million conversations as at ten.
    QModelIndex rowOf(const std::string& id, int near, int span) const;
    // The locale-independent upper-casing: "Daha Eski" keeps a plain I.
    QString headingTitle(MailDateSection section) const;
    void setLanguage(reruvaz::ZirnLanguage language) { m_language = language; }

    // A vector to write the next rows into, with the room of the rows replaced last.
    std::vector<MailThreadListRow> takeSpareRows() { return std::exchange(m_spareRows, {}); }
    std::size_t spareRowRoom() const { return m_spareRows.capacity(); }

    void reset(std::vector<MailThreadListRow> rows, std::uint64_t orderRevision);
    // Replaces the rows, telling views no more than keeps them right, so the current row and the
    // scroll position stay with their threads: another order of the source resets (its places
    // name other threads); the same rows have their contents refreshed; rows only taken out or
    // only added in a few runs are removed or inserted; anything else is a layout change that
    // carries persistent indexes to their heading or thread. Returns whether the rows are to be
    // laid out again (their number or their heights changed).
    bool update(std::vector<MailThreadListRow> rows, std::uint64_t orderRevision);

    const MailThreadListRow* row(const QModelIndex& index) const;
    // The row's conversation in the view model's visible list; none for a heading, and none while
    // the list has changed under the row (a rebuild is then asked for).
    const MailThread* thread(const MailThreadListRow& listRow) const;
    // The same, telling which content of the list's source the thread belongs to.
    const MailThread* thread(const MailThreadListRow& listRow, std::uint64_t& sourceRevision) const;
    const MailThread* thread(const QModelIndex& index) const;

private:
    void keepRows(std::vector<MailThreadListRow>&& rows);

    const DuruVuvezoViewModel& m_viewModel;
    std::function<void()> m_onStale;
    std::vector<MailThreadListRow> m_rows;
    // The rows replaced last, kept for the next list to be written into: a new list of a million
    // messages' conversations in fresh memory took a page fault for every 4 KiB of it on the main
    // thread, most of the turn that shows the last landing of a load.
    std::vector<MailThreadListRow> m_spareRows;
    std::uint64_t m_orderRevision = 0;
    reruvaz::ZirnLanguage m_language = reruvaz::ZirnLanguage::en;
};

} // namespace zevezazi
