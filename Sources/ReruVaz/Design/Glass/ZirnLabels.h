#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

class QLabel;
class QWidget;

namespace reruvaz {

// A label that shows its text as written (never as rich text: outside text may hold markup), in
// one font and colour.
QLabel* zirnPlainLabel(const QString& text, const QFont& font, const QColor& colour, bool wrap = false);

// A plain label with a symbol (see ZirnSymbols) before it, in one colour. In a crowded row the
// caption gives way before its neighbours do.
QWidget* zirnSymbolLabel(const QString& text, std::string_view symbol, const QFont& font, const QColor& colour);

} // namespace reruvaz
