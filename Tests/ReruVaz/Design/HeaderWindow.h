#pragma once

// A window with the studio window's header: the window buttons on one side, a glass button, and
// the drag area behind them. Shared by the offscreen and the X11 chrome tests.

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"

namespace reruvaz::test {

struct HeaderWindow {
    explicit HeaderWindow(ZirnTitlebarSide side)
    {
        window.resize(640, 240);
        auto* ground = new ZirnGroundBackground(ZirnProductPalette::deepCobalt, &window);
        ground->setGeometry(0, 0, 2000, 2000);
        header = new QWidget(&window);
        header->setFixedHeight(52);
        drag = new ZirnWindowDragArea(header);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(20, 0, 20, 0);
        controls = new ZirnWindowControls(side);
        action = new ZirnGlassButton(QStringLiteral("New Message"));
        if (side == ZirnTitlebarSide::leading) {
            row->addWidget(controls);
            row->addSpacing(14);
            row->addWidget(action);
            row->addStretch(1);
        } else {
            row->addWidget(action);
            row->addStretch(1);
            row->addWidget(controls);
        }
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(header);
        column->addStretch(1);
    }
    void layOut()
    {
        window.show();
        QCoreApplication::sendPostedEvents();
        drag->setGeometry(header->rect());
        drag->lower();
    }
    QWidget window;
    QWidget* header = nullptr;
    ZirnWindowDragArea* drag = nullptr;
    ZirnWindowControls* controls = nullptr;
    ZirnGlassButton* action = nullptr;
};

} // namespace reruvaz::test
