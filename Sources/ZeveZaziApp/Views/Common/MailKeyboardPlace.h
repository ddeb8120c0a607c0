#pragma once

// Where the keyboard stands in a holder whose controls are made anew for each new state (the
// sidebar's column, the list's controls bar, a picker's slot). Widgets made after their holder
// join the end of the window's Tab order, and a focused control that is replaced takes the focus
// down with it: Tab then went elsewhere than the eye expects, or started over with nothing showing.

#include <QPointer>
#include <QString>

#include <vector>

class QWidget;

namespace zevezazi {

// Puts `made`, in the order given, where `holder` stands in the window's Tab order: after the
// last control before it. The holder itself takes no focus, which Qt's ordering does not follow.
void mailPlaceInTabOrder(QWidget& holder, const std::vector<QWidget*>& made);

// Made before a holder's controls are replaced, it notes the focused one among them (by its object
// name and its place among the holder's controls of that name); restore(), once the new ones
// stand, gives the focus to its counterpart, with the ring showing again where keys had moved it.
// A window behind a sheet keeps its place the same way, for when the sheet closes.
class MailKeyboardPlace {
public:
    explicit MailKeyboardPlace(QWidget& holder);
    void restore() const;

    // Gives `widget` the focus, its window's too while a sheet is active, with the ring showing
    // when the window's focus last moved by keys.
    static void focusAgain(QWidget& widget);

private:
    QPointer<QWidget> m_holder;
    QString m_name;
    qsizetype m_place = -1;
};

} // namespace zevezazi
