#pragma once

#include <QColor>
#include <QWidget>

namespace reruvaz {

// A 5-point bar: a fraction in a tint on a surface2 track. Any ratio is accepted; see
// ZirnCreditsViewValues::progressFillWidth for how it is drawn.
class ZirnCompactProgressBar final : public QWidget {
    Q_OBJECT
public:
    ZirnCompactProgressBar(double ratio, const QColor& tint, QWidget* parent = nullptr);
    double ratio() const { return m_ratio; }
    const QColor& tint() const { return m_tint; }
    // The filled width at the current size.
    double fillWidth() const;
    QSize sizeHint() const override { return { 120, 5 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_ratio;
    QColor m_tint;
};

} // namespace reruvaz
