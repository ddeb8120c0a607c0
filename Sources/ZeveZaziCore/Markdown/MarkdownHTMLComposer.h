#pragma once

#include <string>
#include <string_view>

// Renders the small line-oriented markdown of drafts and templates as e-mail HTML: headings 1-3,
// rules, block quotes, bullet and numbered lists and paragraphs; inline code, http/https/mailto
// links, bold and italic. Raw HTML is never passed through: the five HTML special characters are
// always escaped. Every element carries its styling inline (mail clients drop style sheets).
// Pure; any text, the empty one included, gives a result.
namespace zevezazi::MarkdownHTMLComposer {

// A complete HTML document around the body fragment.
std::string renderEmailHTML(std::string_view markdown);

// One HTML block per markdown block, joined by line feeds; empty when there is no block.
std::string renderBodyFragment(std::string_view markdown);

// & < > " ' replaced by their entities (ampersand first, so nothing is escaped twice).
std::string escapeHTML(std::string_view text);

} // namespace zevezazi::MarkdownHTMLComposer
