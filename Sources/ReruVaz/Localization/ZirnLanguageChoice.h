#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace reruvaz {

enum class ZirnLanguage : std::uint8_t;

// What a person is told, in `language`, when a language choice applies but could not be stored
// (language::setCurrent or setFollowSystem failed with `error`): it would be lost at the next start.
std::string zirnLanguageChoiceNotKeptDescription(const std::error_code& error, ZirnLanguage language);

} // namespace reruvaz
