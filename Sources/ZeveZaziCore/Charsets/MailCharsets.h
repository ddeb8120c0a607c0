#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zevezazi::MIMEParserEngine {

// Bytes labelled with a MIME charset to UTF-8 text. The label is trimmed of white space, line
// breaks, double quotes and apostrophes and lower-cased; an absent label means UTF-8, GB2312 is
// read as GBK, and ISO-8859-1 and US-ASCII as windows-1252 (bytes 0x80 to 0x9F are its quotes
// and dashes, as browsers read them). Labels outside the common alias table go to ICU's converter
// table (ISO-8859-x, Windows-125x, KOI8-R, Shift_JIS, GB18030, Big5, UTF-7, ...). Bytes that are
// not valid in the labelled charset are judged per sequence where the text shows its charset (at
// most one bad byte in ten): UTF-8 with some valid multi-byte characters keeps them and gets
// U+FFFD for each stray byte. Unlabelled or US-ASCII text that is not UTF-8 is read as Big5,
// GB18030, Shift_JIS, EUC-JP or EUC-KR where ICU's detector is sure of one of them. Otherwise the
// text falls back as a whole to UTF-8 (never for 7-bit
// ISO-2022 or UTF-7 text, whose escape sequences would show); then the labelled charset is read
// with U+FFFD for each sequence or byte it leaves undefined; then Windows-1254, then ISO 8859-1,
// which accepts every byte, so there is always a text.
std::string decodeString(std::string_view data, std::optional<std::string_view> charset = std::nullopt);
// Whether decodeString gives valid UTF-8 back as it is under this label: no label, UTF-8 and
// US-ASCII (whose text that is not ASCII is read as UTF-8 first).
bool readsValidUtf8AsItIs(std::optional<std::string_view> charset);

// Bytes whose charset nobody named (header blocks, raw-source previews, mbox files, IMAP lines):
// UTF-8 when they are valid UTF-8, else ISO 8859-1.
std::string decodeUnlabelledBytes(std::string_view data);

} // namespace zevezazi::MIMEParserEngine
