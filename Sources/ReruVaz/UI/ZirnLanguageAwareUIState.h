#pragma once

#include <QObject>

#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// The base of the view states that redraw when the interface language changes: each language
// change adds 1 to languageRevision one turn of the event loop later, and `changed` tells the
// owning view to redraw. A state released before that turn is not touched.
class ZirnLanguageAwareUIState : public QObject {
    Q_OBJECT
public:
    explicit ZirnLanguageAwareUIState(QObject* parent = nullptr);
    ~ZirnLanguageAwareUIState() override;

    int languageRevision() const { return m_languageRevision; }

Q_SIGNALS:
    void changed();

protected:
    // For subclasses: announce a change of one of their own fields.
    void publish() { Q_EMIT changed(); }

private:
    int m_languageRevision = 0;
    Signal<ZirnLanguage>::Connection m_observer;
};

} // namespace reruvaz
