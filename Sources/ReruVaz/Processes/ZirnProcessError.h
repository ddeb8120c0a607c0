#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// Why running an auxiliary program did not give a usable result. The runner itself throws only
// `cancelled` and `timedOut`; `binaryNotFound` and `nonZeroExit` are for its callers, which decide
// what a missing tool or a failing exit status means to them. what() is the description in the
// interface language in effect when the error was made.
class ZirnProcessError : public std::runtime_error {
public:
    enum class Case {
        binaryNotFound,
        nonZeroExit,
        cancelled,
        timedOut,
    };

    static ZirnProcessError binaryNotFound(std::string name);
    static ZirnProcessError nonZeroExit(std::int32_t code, std::string stderrText);
    static ZirnProcessError cancelled();
    static ZirnProcessError timedOut();

    Case errorCase() const { return m_case; }
    // binaryNotFound: the executable's name; empty otherwise.
    const std::string& name() const { return m_name; }
    // nonZeroExit: the status and the child's standard-error text; 0 and empty otherwise.
    std::int32_t code() const { return m_code; }
    const std::string& stderrText() const { return m_stderrText; }

    std::string description(ZirnLanguage language) const;

private:
    explicit ZirnProcessError(
        Case errorCase, std::string name = {}, std::int32_t code = 0, std::string stderrText = {});

    Case m_case = Case::cancelled;
    std::string m_name;
    std::int32_t m_code = 0;
    std::string m_stderrText;
};

} // namespace reruvaz
