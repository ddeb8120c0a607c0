#pragma once

#include <utility>

#include "ReruVaz/Concurrency/Signal.h"

namespace zevezazi {

// One published property of the view model: its value and a change signal that fires once per
// modification, after the value is stored, so an observer re-reads the new state. A whole new
// value goes through set(); an edit of one element or field goes through modify(), which fires
// once however much the edit touches. Main thread only, like the view model.
template <class T> class Published {
public:
    Published() = default;
    explicit Published(T initial)
        : m_value(std::move(initial))
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return m_value; }
    const T& operator*() const { return m_value; }
    const T* operator->() const { return &m_value; }

    void set(T value)
    {
        m_value = std::move(value);
        m_changed.emit();
    }

    // Runs `edit` on the stored value in place, then fires once.
    template <class Edit> void modify(Edit&& edit)
    {
        std::forward<Edit>(edit)(m_value);
        m_changed.emit();
    }

    reruvaz::Signal<>& changed() const { return m_changed; }

private:
    T m_value {};
    mutable reruvaz::Signal<> m_changed;
};

} // namespace zevezazi
