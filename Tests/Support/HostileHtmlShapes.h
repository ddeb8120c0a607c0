#pragma once

// HTML bodies built to make a scanner of attributes backtrack or rescan: a name followed by a
// long run of blanks or line breaks before (or without) its "=", quoted values that never close,
// and character references that never end. Shared by the tests (each shape must be read, never
// throw) and the MIME benchmark (each must cost about what plain HTML of the same size costs).
// Header-only, like the other message builders here.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zevezazi::test {

struct HostileHtmlShape {
    const char* name;
    std::string_view head;
    std::string_view filler; // repeated until the body reaches the size asked for
    std::string_view tail;
    bool defused = false; // the privacy shield takes the whole shape away (a pixel, a script address, a refresh)
};

inline constexpr std::array<HostileHtmlShape, 13> hostileHtmlShapes { {
    { "img-src-blanks-unclosed", "<p>before</p><img src", " ", "" },
    { "img-src-blanks-then-tag-end", "<p>before</p><img src", " ", ">after" },
    { "img-src-blanks-then-value", "<p>before</p><img src", " ", "=x>after" },
    { "a-href-blanks-then-value", "<p>before</p><a href", " ", "=x>link</a>" },
    { "a-href-line-breaks-around-equals", "<a href", "\r\n", "=\r\n\"https://example.com/\">link</a>" },
    { "style-tabs-then-value", "<p style", "\t", "=\"color:red\">text</p>" },
    { "img-src-equals-then-blanks", "<img src=", " \n", "x width=1 height=1>", true },
    { "img-src-quote-never-closes", "<img src=\"https://example.com/", "a", ">" },
    { "a-href-quote-never-closes", "<a href=\"https://example.com/?u=", "a", ">link" },
    { "script-address-never-closes", "<a href=\"javascript:", "x", ">link", true },
    { "refresh-blanks", "<meta http-equiv", " ", "=refresh>", true },
    { "reference-digits-never-end", "&#", "1", "" },
    { "a-million-attributes", "<p>x</p><img", " csr", "=x>" },
} };

// The shape grown to about `bytes` by repeating its filler.
inline std::string hostileHtml(const HostileHtmlShape& shape, std::size_t bytes)
{
    std::string out(shape.head);
    out.reserve(bytes + shape.tail.size() + shape.filler.size());
    while (out.size() + shape.tail.size() < bytes)
        out += shape.filler;
    out += shape.tail;
    return out;
}

// Ordinary markup of about `bytes`, the yardstick the shapes are measured against.
inline std::string plainHtml(std::size_t bytes)
{
    constexpr std::string_view paragraph = "<p>A line of an ordinary newsletter, with <b>some</b> words in it and "
                                           "a <a href=\"https://example.com/a?b=c\">link</a> at its end.</p>\r\n";
    std::string out;
    out.reserve(bytes + paragraph.size());
    while (out.size() < bytes)
        out += paragraph;
    return out;
}

// A message whose only body is `html`.
inline std::string htmlOnlyMessage(std::string_view subject, std::string_view html)
{
    std::string out = "From: Shapes <shapes@example.com>\r\nTo: ada@example.org\r\nSubject: ";
    out += subject;
    out += "\r\nDate: Tue, 10 Mar 2026 08:30:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n";
    out += html;
    out += "\r\n";
    return out;
}

} // namespace zevezazi::test
