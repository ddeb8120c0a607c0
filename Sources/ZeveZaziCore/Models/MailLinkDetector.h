#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevezazi {

// The links in running text, plain or HTML source alike, in order of appearance, each as an
// absolute URL text. Found are "scheme://…" links of any scheme, given as they stand, and
// "www." host names, given with "http://" in front. Addresses without either form (bare host
// names, e-mail addresses) are not links here. A link ends at white space, a quote, an angle
// bracket or a backtick; sentence punctuation and unbalanced closing brackets at its end are
// left out.
std::vector<std::string> detectLinks(std::string_view text);

} // namespace zevezazi
