#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"

class QBoxLayout;
class QLayout;

// Small building blocks shared by the kit's menus, sheets, suite widgets and the AI and credits views.
namespace reruvaz::ZirnViewParts {

using reruvaz::withOpacity;
QString qs(std::string_view text);

// A plain-text label (outside text is never read as markup) in the given font and colour.
QLabel* label(const std::string& text, qreal pixelSize, QFont::Weight weight, const QColor& color, bool wraps = false,
    bool monospaced = false);
// A symbol picture of `pixelSize` points in `color`.
QLabel* symbol(std::string_view name, const QColor& color, int pixelSize);
// A dot of the given diameter.
QWidget* dot(const QColor& color, int diameter);
// A small busy indicator about `size` points wide.
QWidget* spinner(int size);
// A hairline in `borderSubtle`.
QFrame* divider();
// An empty box painted surface1 in a rounded rectangle of radius 10, outlined in borderSubtle.
QWidget* surfacePanel();
// A small tinted capsule: the text in the tint on the tint at `fillOpacity`.
QLabel* chip(const std::string& text, const QColor& tint, qreal fillOpacity = 0.14);

// Shows the widgets of a layout rebuilt while its owner is on screen at once, instead of a loop
// turn later as Qt would, so nothing drawn in between misses them.
void showLaidOutWidgets(QLayout* layout);
// Removes every item from the layout; widgets are deleted unless `keep` says otherwise.
void clearLayout(QLayout* layout, const std::function<bool(QWidget*)>& keep = {});

} // namespace reruvaz::ZirnViewParts
