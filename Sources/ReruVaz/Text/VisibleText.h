#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A text as a reader sees it drawn, for checks that must not be fooled by how it is stored:
// a link's text, a sender's display name; and a text from outside made fit to be read in a
// short notice. Bytes that are no UTF-8 stay as they are, but in
// inDrawnOrder, which draws each as U+FFFD; none of these throw but for memory, and inDrawnOrder
// for a text over 2 GiB (std::length_error), as the rest of the kit's text.
namespace reruvaz::text {

// The text without the characters that draw nothing (Unicode's default-ignorable code points:
// zero-width spaces and joiners, soft hyphens, word joiners, bidirectional controls, variation
// selectors), so "paypal.com\u200B" is checked as the "paypal.com" it shows.
std::string withoutInvisibleCharacters(std::string_view text);

// How many characters of a server's words a notice, a toast or a tool tip shows.
inline constexpr std::size_t plainLineCharacters = 200;

// The words of a server (an error line, a refusal's reason) as one plain line for a person: the
// controls (C0 and C1: NUL, BEL, BS, ESC) with the terminal sequences they begin ("\x1B[2J"),
// the format characters (bidirectional controls and isolates, zero-width characters, other Cf)
// and what else draws nothing left out, every run of
// white space (CR, LF, tab, no-break and line separators) one blank, no blank at either end, and
// at most `maxCharacters` characters (grapheme clusters) and 16 bytes a character kept, a cut
// text ending in "…" at a character's boundary. Ill-formed UTF-8 reads as U+FFFD. Nothing the
// server sends can then sound a bell, move the cursor, hide words, turn the program's own
// sentence around it right to left, or make a toast taller than the window; the whole text
// belongs in the log.
std::string asPlainLine(std::string_view text, std::size_t maxCharacters = plainLineCharacters);

// The text with every character drawn as a full stop or a middle dot between two words written
// as ".": the full stops host names take from other scripts (U+3002, U+FF0E, U+FF61), the small
// full stop, and every character whose confusable skeleton (UTS #39) is "." or U+00B7 but digits
// ("paypal\u2024com", "paypal\u2219com", "ceo @ bank\u00B7example").
std::string withPlainFullStops(std::string_view text);

// The characters in the order they are drawn, left to right (the Unicode bidirectional algorithm,
// the paragraph's direction taken from its first strong character, else left to right), each
// mirrored where it is drawn mirrored, the bidirectional controls left out: a right-to-left
// override around "moc.elpmaxe@lapyap" draws "paypal@example.com". The text as it is when ICU
// cannot order it.
std::string inDrawnOrder(std::string_view text);

} // namespace reruvaz::text
