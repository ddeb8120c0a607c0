#include "ZeveZaziApp/Views/Common/MailKeyboardPlace.h"

#include <QWidget>

namespace zevezazi {

void mailPlaceInTabOrder(QWidget& holder, const std::vector<QWidget*>& made)
{
    QWidget* before = holder.previousInFocusChain();
    while (before && before != &holder && (before->focusPolicy() == Qt::NoFocus || holder.isAncestorOf(before)))
        before = before->previousInFocusChain();
    if (!before || before == &holder)
        return;
    for (QWidget* widget : made) {
        if (!widget || widget->focusPolicy() == Qt::NoFocus)
            continue;
        QWidget::setTabOrder(before, widget);
        before = widget;
    }
}

MailKeyboardPlace::MailKeyboardPlace(QWidget& holder)
    : m_holder(&holder)
{
    // The window's own focus, also while a sheet over it is the active window: closing the sheet
    // gives the focus back to it.
    QWidget* focused = holder.window()->focusWidget();
    if (!focused || !holder.isAncestorOf(focused) || focused->objectName().isEmpty())
        return;
    m_name = focused->objectName();
    m_place = holder.findChildren<QWidget*>(m_name).indexOf(focused);
}

void MailKeyboardPlace::restore() const
{
    if (!m_holder || m_place < 0)
        return;
    const auto same = m_holder->findChildren<QWidget*>(m_name);
    if (m_place >= same.size())
        return;
    focusAgain(*same[m_place]);
}

void MailKeyboardPlace::focusAgain(QWidget& widget)
{
    // The ring shows where it showed: after keys, not after a click.
    const bool byKeyboard = widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
    widget.setFocus(byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

} // namespace zevezazi
