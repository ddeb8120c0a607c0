#include "ZeveZaziApp/Controllers/ModalQuitShortcut.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace zevezazi {

ModalQuitShortcut::ModalQuitShortcut(std::function<void()> quit, QObject* parent)
    : QObject(parent)
    , m_quit(std::move(quit))
{
    QCoreApplication::instance()->installEventFilter(this);
}

ModalQuitShortcut::~ModalQuitShortcut()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool ModalQuitShortcut::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !QApplication::activeModalWidget())
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The menu's key, whatever the keypad says.
    const QKeyCombination pressed(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
    if (QKeySequence(pressed) != QKeySequence(QStringLiteral("Ctrl+Q")) || key->isAutoRepeat())
        return QObject::eventFilter(watched, event);
    // Taken here, it goes no further: the press reaches no parent and no second quit is asked.
    event->accept();
    if (m_quit)
        m_quit();
    return true;
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_ModalQuitShortcut.cpp"
