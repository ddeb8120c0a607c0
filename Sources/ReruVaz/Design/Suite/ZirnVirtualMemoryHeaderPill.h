#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Suite/ZirnVirtualMemorySummary.h"

namespace reruvaz {

// The machine's virtual memory at a glance for a window header; a click hands over to the
// memory sibling (or to `onTap`).
class ZirnVirtualMemoryHeaderPill final : public QAbstractButton {
    Q_OBJECT
public:
    ZirnVirtualMemoryHeaderPill(ZirnVirtualMemorySummary summary, ZirnLanguage language, std::function<void()> onTap,
        QWidget* parent = nullptr);

    // Danger under critical pressure, violet while the sibling expands memory, warning under
    // warning pressure, else cyan.
    static QColor toneColor(const ZirnVirtualMemorySummary& summary);
    static std::string pillTitle(const ZirnVirtualMemorySummary& summary, ZirnLanguage language);
    // Says "active" only while something is.
    static std::string tooltipText(const ZirnVirtualMemorySummary& summary, ZirnLanguage language);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZirnVirtualMemorySummary m_summary;
    QColor m_tone;
};

} // namespace reruvaz
