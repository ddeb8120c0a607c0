#pragma once

#include <QAbstractButton>

#include "ReruVaz/Versions/ZirnAppVersion.h"

namespace reruvaz {

// The version pill: "v1.0.0", or "v1.0.0 (100)" with the build, in 10 px semibold monospaced
// textSecondary on a surface2 capsule with a borderSubtle hairline. A button, so that a header can
// make it clickable; by itself it does nothing when clicked.
class ZirnVersionBadge : public QAbstractButton {
    Q_OBJECT

public:
    ZirnVersionBadge(const ZirnAppVersion& version, bool showBuild, QWidget* parent = nullptr);

    static QString caption(const ZirnAppVersion& version, bool showBuild);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace reruvaz
