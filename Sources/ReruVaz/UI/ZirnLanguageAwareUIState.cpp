#include "ReruVaz/UI/ZirnLanguageAwareUIState.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace reruvaz {

ZirnLanguageAwareUIState::ZirnLanguageAwareUIState(QObject* parent)
    : QObject(parent)
{
    // The notification may be posted on any thread; the increment always runs later on the
    // application's thread, and only while this state still exists.
    m_observer = zirnLanguageDidChange().connect([weak = QPointer<ZirnLanguageAwareUIState>(this)](ZirnLanguage) {
        auto* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [weak] {
                if (!weak)
                    return;
                ++weak->m_languageRevision;
                Q_EMIT weak->changed();
            },
            Qt::QueuedConnection);
    });
}

ZirnLanguageAwareUIState::~ZirnLanguageAwareUIState() = default;

} // namespace reruvaz
