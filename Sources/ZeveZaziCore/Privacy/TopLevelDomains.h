#pragma once

#include <string_view>

namespace zevezazi::TopLevelDomains {

// Whether `label` (lower-case, as UTS #46 maps a host name) may be a top-level domain: the last
// label of a rule of the Public Suffix List ("com", "legal", "\u0440\u0444"), or a name RFC 6761
// sets aside ("example", "test", "invalid", "localhost"). The list is the system's (Debian's
// `publicsuffix` package), read once; where it cannot be read, every label may be one, so that
// a check built on it asks rather than lets a link through.
bool mayBeTopLevelDomain(std::string_view label);

} // namespace zevezazi::TopLevelDomains
