#pragma once

#include <QColor>
#include <QWidget>

namespace reruvaz {

// A thin bar of the suite widgets: a rounded track (radius half the height) and over it, from the
// left, a rounded fill in a left-to-right gradient. The owner says how wide the fill is for a
// fraction and a width, so each widget keeps its own rounding of small and out-of-range fractions.
class ZirnRoundedProgressBar final : public QWidget {
public:
    using FillWidth = double (*)(double fraction, double width);
    struct Paints {
        QColor track;
        QColor fillStart; // at the left end
        QColor fillEnd; // at the fill's right end
    };

    ZirnRoundedProgressBar(double fraction, FillWidth fillWidth, Paints paints, int height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
    FillWidth m_fillWidth;
    Paints m_paints;
};

} // namespace reruvaz
