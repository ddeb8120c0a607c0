#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "ZeveZaziApp/ViewModels/SharedMailThread.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

// The conversations the thread list shows, read in place: the view model's sorted threads of the
// current mailbox, label or folder (the source) and, when a split category or a search filters
// them, the places of the kept ones in the source. Nothing is copied to make one. A copy holds on
// to what it shows: it stays as it was when later changes give the view model a new list.
class VisibleThreadList {
public:
    using Source = std::vector<SharedMailThread>; // never null
    using Places = std::vector<std::uint32_t>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = MailThread;
        using difference_type = std::ptrdiff_t;
        using pointer = const MailThread*;
        using reference = const MailThread&;

        const_iterator() = default;
        const_iterator(const VisibleThreadList* list, std::size_t at)
            : m_list(list)
            , m_at(static_cast<difference_type>(at))
        {
        }
        reference operator*() const { return (*m_list)[static_cast<std::size_t>(m_at)]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        const_iterator& operator--()
        {
            --m_at;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --m_at;
            return before;
        }
        const_iterator& operator+=(difference_type n)
        {
            m_at += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n)
        {
            m_at -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_at <=> b.m_at; }

    private:
        const VisibleThreadList* m_list = nullptr;
        difference_type m_at = 0;
    };
    using iterator = const_iterator;
    using value_type = MailThread;
    using size_type = std::size_t;

    VisibleThreadList() = default;
    // `places` none: every thread of `source`. `sourceRevision` names the source's content,
    // `orderRevision` which thread stands at each place of it, `marksRevision` its threads' marks.
    VisibleThreadList(std::shared_ptr<const Source> source, std::shared_ptr<const Places> places,
        std::uint64_t sourceRevision, std::uint64_t orderRevision, std::uint64_t marksRevision)
        : m_source(std::move(source))
        , m_places(std::move(places))
        , m_sourceRevision(sourceRevision)
        , m_orderRevision(orderRevision)
        , m_marksRevision(marksRevision)
    {
    }

    std::size_t size() const { return m_places ? m_places->size() : m_source ? m_source->size() : 0; }
    bool empty() const { return size() == 0; }
    const MailThread& operator[](std::size_t i) const { return *(*m_source)[sourceIndex(i)]; }
    // The `i`th thread itself, for a caller that keeps it beyond this list.
    const SharedMailThread& shared(std::size_t i) const { return (*m_source)[sourceIndex(i)]; }
    const MailThread& front() const { return (*this)[0]; }
    const MailThread& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size() }; }

    // Where the `i`th thread stands in the source, which only a change of the data, the mailbox,
    // label, folder or order replaces: the category and the search pick places in it.
    std::size_t sourceIndex(std::size_t i) const { return m_places ? (*m_places)[i] : i; }
    std::size_t sourceSize() const { return m_source ? m_source->size() : 0; }
    // Changes whenever the source's threads do (a new source or one edited in place).
    std::uint64_t sourceRevision() const { return m_sourceRevision; }
    // Changes only when a thread may come to stand at another place of the source: a read or star
    // flag edited in place leaves every thread where it was.
    std::uint64_t orderRevision() const { return m_orderRevision; }
    // Changes with the order and whenever an edit in place may change more of a thread than its
    // read and star flags (a label, a snooze, a plugin's badge): what a row shows beside its texts.
    std::uint64_t marksRevision() const { return m_marksRevision; }

    // A copy of the threads, for a caller that keeps them across changes of its own.
    std::vector<MailThread> toVector() const { return std::vector<MailThread>(begin(), end()); }
    explicit operator std::vector<MailThread>() const { return toVector(); }

    friend bool operator==(const VisibleThreadList& a, const VisibleThreadList& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!(a[i] == b[i]))
                return false;
        }
        return true;
    }

private:
    std::shared_ptr<const Source> m_source;
    std::shared_ptr<const Places> m_places;
    std::uint64_t m_sourceRevision = 0;
    std::uint64_t m_orderRevision = 0;
    std::uint64_t m_marksRevision = 0;
};

} // namespace zevezazi
