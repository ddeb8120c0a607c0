#pragma once

#include <string>
#include <string_view>

namespace zevezazi::MIMEParserEngine {

// A message that takes the place of one that cannot be kept as it is (too large to download, or
// not readable): the original's own header fields, the MIME ones replaced, over a plain-text UTF-8
// body holding `note`. `original` may be only the beginning of the message: a header block cut
// short keeps its whole lines.
std::string standInMessage(std::string_view original, std::string_view note);

} // namespace zevezazi::MIMEParserEngine
