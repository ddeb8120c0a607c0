#pragma once

#include <string>
#include <system_error>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// Why a file operation failed, for a person reading `language`: the C library's own wording is
// English whatever the interface says. The errors a data file meets (permissions, a full or
// read-only disk, an I/O error, a folder in the file's place…) have their own texts; any other is
// named by its symbol ("EBADF") in a language without its own text.
std::string systemErrorText(const std::error_code& error, ZirnLanguage language);

} // namespace reruvaz
