#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/TempDir.h"

namespace zevezazi::test {

inline std::string textOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The header block: everything before the first empty line.
inline std::string headerBlockOf(const std::string& message) { return message.substr(0, message.find("\r\n\r\n")); }

// The message as Python's e-mail package (policy "default") reads it; see parse_message.py.
inline nlohmann::json parseWithPython(const std::vector<std::uint8_t>& raw)
{
    const reruvaz::test::TempDir dir;
    const auto file = dir.write("message.eml", textOf(raw));
    const auto script
        = std::filesystem::path(ZEVEZAZI_TEST_SUPPORT_DIR).parent_path() / "ZeveZaziCore/Composer/parse_message.py";
    const std::filesystem::path python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const auto result = reruvaz::ZirnProcessRunner::run(
        python, { script.string(), file.string() }, { .captureFullStdout = true, .timeout = std::chrono::minutes(2) });
    auto parsed = nlohmann::json::parse(result.stdoutString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        ADD_FAILURE() << "parse_message.py failed: " << result.stdoutString() << result.stderrString();
    return parsed;
}

} // namespace zevezazi::test
