#pragma once

// Shared by the tests of the sidebar and the thread list: a pane on the window's ground, events
// sent straight to a widget, and what the thread list's model holds.

#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"

namespace zevezazi::test {

// A pane on the window's ground, so its picture shows what a person sees.
struct Hosted {
    explicit Hosted(QWidget* pane, QSize size)
        : ground(reruvaz::ZirnProductPalette::deepCobalt)
    {
        auto* layout = new QVBoxLayout(&ground);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane);
        ground.resize(size);
        ground.show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    reruvaz::ZirnGroundBackground ground;
};

inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

inline void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button,
        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(target, &event);
}

inline std::vector<std::string> headings(const QListView& list)
{
    std::vector<std::string> result;
    const auto* model = list.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (!model->data(index, Qt::UserRole).isValid())
            result.push_back(model->data(index).toString().toStdString());
    }
    return result;
}

inline int rowOf(const QListView& list, const std::string& threadID)
{
    const auto* model = list.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->data(model->index(row, 0), Qt::UserRole).toString().toStdString() == threadID)
            return row;
    }
    return -1;
}

} // namespace zevezazi::test
