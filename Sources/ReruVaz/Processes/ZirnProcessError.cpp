#include "ReruVaz/Processes/ZirnProcessError.h"

#include <utility>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

std::string describe(ZirnProcessError::Case errorCase, const std::string& name, std::int32_t code,
    const std::string& stderrText, ZirnLanguage language)
{
    switch (errorCase) {
    case ZirnProcessError::Case::binaryNotFound:
        return zirnText(
            "Required executable '" + name + "' was not found.", "Gerekli '" + name + "' aracı bulunamadı.", language);
    case ZirnProcessError::Case::nonZeroExit: {
        auto trimmed = text::trimWhitespaceAndNewlines(stderrText);
        if (!trimmed.empty())
            return zirnText(trimmed, trimmed, language);
        const auto fallback = "Process exited with code " + number::formatInteger(code) + ".";
        return zirnText(fallback, fallback, language);
    }
    case ZirnProcessError::Case::cancelled:
        return zirnText("Operation cancelled.", "İşlem iptal edildi.", language);
    case ZirnProcessError::Case::timedOut:
        return zirnText("Process timed out.", "İşlem zaman aşımına uğradı.", language);
    }
    return {};
}

} // namespace

ZirnProcessError::ZirnProcessError(Case errorCase, std::string name, std::int32_t code, std::string stderrText)
    : std::runtime_error(describe(errorCase, name, code, stderrText, language::current()))
    , m_case(errorCase)
    , m_name(std::move(name))
    , m_code(code)
    , m_stderrText(std::move(stderrText))
{
}

ZirnProcessError ZirnProcessError::binaryNotFound(std::string name)
{
    return ZirnProcessError(Case::binaryNotFound, std::move(name));
}

ZirnProcessError ZirnProcessError::nonZeroExit(std::int32_t code, std::string stderrText)
{
    return ZirnProcessError(Case::nonZeroExit, {}, code, std::move(stderrText));
}

ZirnProcessError ZirnProcessError::cancelled() { return ZirnProcessError(Case::cancelled); }

ZirnProcessError ZirnProcessError::timedOut() { return ZirnProcessError(Case::timedOut); }

std::string ZirnProcessError::description(ZirnLanguage language) const
{
    return describe(m_case, m_name, m_code, m_stderrText, language);
}

} // namespace reruvaz
