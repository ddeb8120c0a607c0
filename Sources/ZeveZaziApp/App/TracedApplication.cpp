#include "ZeveZaziApp/App/TracedApplication.h"

#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <QTimer>

#include <string>

#include "ZeveZaziApp/App/StartupTrace.h"

namespace zevezazi {

TracedApplication::TracedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
    , m_traced(startupTrace::isEnabled())
{
}

bool TracedApplication::notify(QObject* receiver, QEvent* event)
{
    // Only the main thread's work is traced: Qt's own threads with event loops (its D-Bus
    // connection's, for one) deliver through here too.
    if (!m_traced || QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    // Read before the event is handled: it may delete its receiver.
    const char* receiverClass = receiver->metaObject()->className();
    const QObject* parent = receiver->parent();
    const char* parentClass = parent ? parent->metaObject()->className() : nullptr;
    const QString objectName = receiver->objectName();
    const QEvent::Type type = event->type();
    startupTrace::WorkSpan span;
    const bool handled = QApplication::notify(receiver, event);
    span.end(receiverClass, static_cast<int>(type), [&] {
        std::string what = receiverClass;
        if (!objectName.isEmpty())
            what += " \"" + objectName.toStdString() + "\"";
        // A timer or a queued call is told by the object it serves.
        if (parentClass)
            what += std::string(" in ") + parentClass;
        const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        return what + ": " + (typeName ? std::string(typeName) : std::to_string(static_cast<int>(type)));
    });
    return handled;
}

} // namespace zevezazi
