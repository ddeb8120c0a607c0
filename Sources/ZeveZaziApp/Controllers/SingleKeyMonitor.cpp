#include "ZeveZaziApp/Controllers/SingleKeyMonitor.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QTextEdit>

namespace zevezazi {

namespace {

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

std::optional<SingleKeyOffer> singleKeyOffer(Qt::KeyboardModifiers modifiers, bool focusIsText, const QString& text)
{
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    if (focusIsText)
        return std::nullopt;
    if (text.isEmpty() || graphemeCount(text) != 1)
        return std::nullopt;
    return SingleKeyOffer { text.toStdString(), modifiers.testFlag(Qt::ShiftModifier) };
}

bool isTextInput(const QWidget* widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

SingleKeyMonitor::SingleKeyMonitor(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

SingleKeyMonitor::~SingleKeyMonitor() { remove(); }

void SingleKeyMonitor::install()
{
    remove();
    if (auto* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
        m_installed = true;
    }
}

void SingleKeyMonitor::remove()
{
    if (!m_installed)
        return;
    if (auto* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    m_installed = false;
}

bool SingleKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // The application filter sees a key once per widget it travels through; only its first stop,
    // the focused widget (or the window without one), is looked at.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    if (focus ? widget != focus : !widget->isWindow())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Delete) {
        const bool plain
            = !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        return plain && !isTextInput(focus) && m_handler && m_handler("Delete", false);
    }
    const auto offer = singleKeyOffer(key->modifiers(), isTextInput(focus), key->text());
    if (!offer || !m_handler)
        return false;
    return m_handler(offer->key, offer->isShiftPressed);
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_SingleKeyMonitor.cpp"
