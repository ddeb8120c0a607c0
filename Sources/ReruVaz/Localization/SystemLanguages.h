#pragma once

#include <string>
#include <vector>

namespace reruvaz {

// The user's preferred interface languages from the environment, most preferred first, in the
// order GNU gettext consults it: every entry of LANGUAGE, then the messages locale (LC_ALL, else
// LC_MESSAGES, else LANG). Encodings and modifiers are dropped ("de_DE.UTF-8@euro" gives
// "de_DE"); the C and POSIX locales name no language. Read afresh at every call.
std::vector<std::string> systemPreferredLanguages();

} // namespace reruvaz
