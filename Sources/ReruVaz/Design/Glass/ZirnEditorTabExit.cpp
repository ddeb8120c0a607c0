#include "ReruVaz/Design/Glass/ZirnEditorTabExit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace reruvaz {

namespace {

// An editor that takes Tab as text; one that passes it on needs no other way out.
bool keepsTab(const QObject* watched)
{
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(watched))
        return !plain->tabChangesFocus();
    if (const auto* rich = qobject_cast<const QTextEdit*>(watched))
        return !rich->tabChangesFocus();
    return false;
}

} // namespace

ZirnEditorTabExit::ZirnEditorTabExit(QApplication& application)
    : QObject(&application)
{
    application.installEventFilter(this);
}

QWidget* ZirnEditorTabExit::nextStop(QWidget& from, bool forward)
{
    QWidget* window = from.window();
    QWidget* candidate = &from;
    // The chain is a ring; once round is enough.
    for (int step = 0; step < 10'000; ++step) {
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == &from)
            return nullptr;
        if (candidate->window() != window || from.isAncestorOf(candidate))
            continue;
        if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() && candidate->isVisibleTo(window)
            && !candidate->focusProxy())
            return candidate;
    }
    return nullptr;
}

bool ZirnEditorTabExit::eventFilter(QObject* watched, QEvent* event)
{
    // The editor sees the key first as a shortcut candidate, then as a press; both are claimed.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) || !keepsTab(watched))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool forward = key->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier;
    const bool backward = (key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab)
        && modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    if (!forward && !backward)
        return false;
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        if (QWidget* next = nextStop(*static_cast<QWidget*>(watched), forward))
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    return true;
}

} // namespace reruvaz
