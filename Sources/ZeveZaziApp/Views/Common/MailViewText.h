#pragma once

#include <QColor>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A "#RRGGBB" text as a colour; anything else gives `fallback`.
QColor mailHexColor(std::string_view hex, const QColor& fallback);

// One line of outside text for painting: line breaks and tabs read as blanks, at most 2,000
// characters kept; markup stays text.
QString plainSingleLine(std::string_view text);

// Outside text (a server's error, a plugin's message) as a tool tip: one plain line of at most
// `maxCharacters` characters (reruvaz::text::asPlainLine); a long one, or one that looks like
// markup, escaped and marked as rich text, so that Qt neither renders markup in it nor keeps a
// long line from wrapping.
QString plainToolTip(std::string_view text, std::size_t maxCharacters = 600);

// The English or Turkish text of a pair, for a widget.
QString zirnQText(std::string_view en, std::string_view tr, reruvaz::ZirnLanguage language);

} // namespace zevezazi
