#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// Why plugin settings were not saved: the state file could not be loaded at start and is kept
// as it was, or a copy of it could not be made before replacing it. The detail is English.
class MailPluginStateError : public std::runtime_error {
public:
    enum class Case : std::uint8_t { fileKeptUnloaded, backupFailed };

    MailPluginStateError(Case errorCase, std::string detail);

    Case errorCase() const { return m_case; }
    const std::string& detail() const { return m_detail; }
    std::string description(reruvaz::ZirnLanguage language) const;
    std::string errorDescription() const;

private:
    Case m_case;
    std::string m_detail;
};

} // namespace zevezazi
