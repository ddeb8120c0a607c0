#pragma once

// What the shared mail controls (avatar, label pill, glass picker, bulk bar) work out from their
// inputs, without widgets, so that tables can test it.

#include <QColor>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi::mailcontrols {

// A stored colour text ("#5CC4FF", "5cc4ff") as an opaque sRGB colour. Characters that are not
// letters, marks or digits are trimmed from both ends; the rest is scanned as one hexadecimal
// number (an optional "0x" first, up to the first non-digit, 0 when nothing scans). Exactly six
// characters give red, green and blue from it; any other length gives the mail accent
// (0.36, 0.77, 1.0). Never fails.
QColor mailColor(std::string_view hexText);

// djb2 over the Unicode scalars of `text`, lower-cased: 5381, then hash × 33 + scalar, wrapping on
// signed 64 bits.
std::int64_t avatarHash(std::string_view text);
// The avatar palette index of a hash: its magnitude modulo 8 (−2^63, whose magnitude has no
// signed form, takes index 0).
std::size_t avatarPaletteIndex(std::int64_t hash);
// The eight avatar colours, in index order.
const std::array<QColor, 8>& avatarPalette();
// The disc colour of a person: the palette entry of the hash of `email`, or of `name` when the
// address is empty.
QColor avatarBaseColor(std::string_view name, std::string_view email);
// The disc's text: the first letters of the first two words of the trimmed name (or of the
// address's first piece before an "@", or "?"), words split at " ", ".", "_" and "-"; with fewer
// than two words the first two characters. Upper-cased with the full Unicode mapping (ß → SS).
std::string avatarInitials(std::string_view name, std::string_view email);
// Corner badges of a disc `size` across.
double avatarCrownFontSize(double size);
double avatarDotDiameter(double size);
inline QColor vipGold() { return mailColor("#FFD43B"); }
// What a screen reader says for a swatch of the label and account palette (MailLabel's
// paletteHexSwatches), in `language`: its colour's name; another colour reads as its text.
std::string swatchName(std::string_view hex, reruvaz::ZirnLanguage language);

// The label pill's measures: symbol and name font sizes, horizontal and vertical padding.
struct LabelPillMetrics {
    double symbolSize;
    double nameSize;
    double horizontalPadding;
    double verticalPadding;
};
LabelPillMetrics labelPillMetrics(bool compact);

// A moment as readers of the interface language write it (ICU: the abbreviated date, with the
// short time unless `withTime` is off; no seconds), in the system's time zone. The toasts write
// moments the same way, so a snooze popover and the toast after it agree.
std::string localDateText(
    std::chrono::system_clock::time_point moment, reruvaz::ZirnLanguage language, bool withTime = true);

// "<n> selected" / "<n> seçildi".
std::string bulkSelectionText(std::size_t count, reruvaz::ZirnLanguage language);

} // namespace zevezazi::mailcontrols
