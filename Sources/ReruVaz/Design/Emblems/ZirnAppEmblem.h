#pragma once

#include <QWidget>

#include "ReruVaz/Design/Emblems/ZirnAppIdentity.h"

namespace reruvaz {

// Shows an application's emblem `size` pixels square. As a template image the emblem's alpha is
// painted in the widget's foreground colour; otherwise its own white-glass colours show.
class ZirnAppEmblem final : public QWidget {
    Q_OBJECT

public:
    ZirnAppEmblem(ZirnAppIdentity app, qreal size, bool asTemplate, QWidget* parent = nullptr);

    // The picture the widget paints, at the widget's scale.
    QImage renderedImage() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZirnAppIdentity m_app;
    qreal m_size;
    bool m_asTemplate;
};

} // namespace reruvaz
