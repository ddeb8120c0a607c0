#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Unicode text helpers over UTF-8, all through ICU. Invalid UTF-8 never crashes: ill-formed
// sequences are treated as U+FFFD for the purpose of the operation.
// Functions that return a part of the input (trimming, grapheme slices) return its bytes as they
// are; functions that transform text (case mapping, normalisation, folding) return well-formed
// UTF-8 with U+FFFD in place of each ill-formed sequence. ICU indexes text with 32-bit integers:
// apart from trimming and isValidUtf8, a text over 2 GiB is refused with std::length_error.
namespace reruvaz::text {

// Removes Unicode white space and line breaks at both ends (White_Space property).
std::string trimWhitespaceAndNewlines(std::string_view text);
// The same in the text's own room, without a copy of what stays (a whole mail body, say).
void trimWhitespaceAndNewlinesInPlace(std::string& text);
// Removes blanks at both ends: horizontal white space (Zs and tab), not line breaks.
std::string trimWhitespace(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
std::string graphemePrefix(std::string_view text, std::size_t count);
// The length in bytes of graphemePrefix(text, count), without a copy.
std::size_t graphemePrefixLength(std::string_view text, std::size_t count);
// graphemePrefixLength for each of `counts` (rising), into `lengths` (as many), in one walk over
// the longest prefix: a boundary after a whole character is one where a walk may start over.
void graphemePrefixLengths(std::string_view text, std::span<const std::size_t> counts, std::span<std::size_t> lengths);
std::string graphemeSuffix(std::string_view text, std::size_t count);
// Drops the first and last count graphemes; empty when they overlap.
std::string dropGraphemes(std::string_view text, std::size_t fromStart, std::size_t fromEnd);

// Case mapping with the root locale (no Turkish dotless-i rules).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Canonical composition (NFC), so canonically equivalent texts compare and hash equal.
std::string normalizedNFC(std::string_view text);
// Every byte below 0x80: such a text is its own NFC.
bool isAscii(std::string_view text);

// Search folding: case and diacritic folding with Turkish rules, after which ı, I, İ and i
// are one letter, so "invoice", "Invoice", "INVOICE" and "İNVOİCE" all fold alike.
std::string foldForSearch(std::string_view text);
// The same fold appended to `out`, so that a text made of many folded pieces is written once
// into room reserved for them all.
void appendFoldedForSearch(std::string_view text, std::string& out);

// Case-insensitive equality with the root locale's case folding.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Locale-aware, case-insensitive ordering (ICU collator at secondary strength) for sorting
// names in lists; returns <0, 0 or >0.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, std::string_view locale = "en");

bool isValidUtf8(std::string_view text);
// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal subpart).
std::string repairedUtf8(std::string_view text);

// Every occurrence of `from`, left to right, replaced by `to` in one linear pass; the inserted
// text is never searched again. An empty `from` leaves the text as it is.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);
// The same for several texts at once: at each place the first of `from` found there is replaced
// (empty ones never are), so look-alikes of one character all become that character.
std::string replacingAll(std::string_view text, std::span<const std::string_view> from, std::string_view to);

// The text with &, <, >, " and ' written as character references, safe inside HTML content and
// quoted attribute values.
std::string escapedHTML(std::string_view text);

// Whether a value bound for one protocol line (a header, a command argument) holds CR, LF or NUL,
// which would end the line early and let the value write lines of its own.
bool holdsLineBreakOrNul(std::string_view text);

} // namespace reruvaz::text
