#include "ZeveZaziCore/Triage/SmartTriageBodyStarts.h"

#include <span>

#include "ReruVaz/Text/Text.h"

namespace zevezazi::SmartTriageEngine {

BodyStarts measureBodyStarts(std::string_view body)
{
    static_assert(categoryBodyCharacters <= codeBodyCharacters && codeBodyCharacters <= invoiceBodyCharacters);
    constexpr std::size_t counts[] = { categoryBodyCharacters, codeBodyCharacters, invoiceBodyCharacters };
    std::size_t lengths[std::size(counts)] = {};
    reruvaz::text::graphemePrefixLengths(body, counts, lengths);
    return { body.substr(0, lengths[1]), body.substr(0, lengths[2]), body.substr(0, lengths[0]) };
}

} // namespace zevezazi::SmartTriageEngine
