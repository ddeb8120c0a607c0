#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Suite/ZirnRAMLiveStatus.h"

class QGridLayout;

namespace reruvaz {

// The live progress of a memory offload by the memory sibling: phase, step, bytes, percentage
// and bar, then the completed state. Shows the record it is given and keeps no state.
class ZirnOffloadProgressBanner final : public QWidget {
    Q_OBJECT
public:
    ZirnOffloadProgressBanner(ZirnRAMOffloadLiveProgress progress, ZirnLanguage language, bool compact,
        std::function<void()> onCancel, std::function<void()> onDismiss, QWidget* parent = nullptr);

    // Success once completed, else danger or warning by the live pressure, else violet.
    static QColor accentColor(const ZirnRAMOffloadLiveProgress& progress);
    // The fraction as a whole percent with "%", halves away from zero; a fraction that is not a
    // number shows "—%", and one beyond any sensible percent is clamped before converting.
    static std::string percentText(double fraction);
    // At least 6 points for a fraction above 0, else none; past the end above 1.
    static double fillWidth(double fraction, double width);
    struct PillState {
        bool done = false;
        bool current = false;
        friend bool operator==(const PillState&, const PillState&) = default;
    };
    static PillState pillState(int index, const ZirnRAMOffloadLiveProgress& progress);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePills();

    QGridLayout* m_pillGrid = nullptr;
    std::vector<QWidget*> m_pills;
    QColor m_accent;
    bool m_compact;
};

} // namespace reruvaz
