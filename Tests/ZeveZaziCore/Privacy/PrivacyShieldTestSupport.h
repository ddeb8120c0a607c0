#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "Support/GoldenFile.h"
#include "Support/TempDir.h"

namespace zevezazi::test {

inline std::filesystem::path privacyShieldFixture(std::string_view name)
{
    return std::filesystem::path(ZEVEZAZI_TEST_DATA_DIR) / "Privacy" / name;
}

// The hostile newsletter with its placeholders filled: {{SERVER}} is the origin every remote
// reference points at, {{PORT}} its port alone.
inline std::string hostileNewsletter(std::string_view origin, std::string_view port)
{
    std::string text = reruvaz::test::readAll(privacyShieldFixture("hostile-newsletter.html"));
    for (const auto& [key, value] :
        { std::pair<std::string_view, std::string_view> { "{{SERVER}}", origin }, { "{{PORT}}", port } }) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Compares with a golden file in this suite's fixtures (see expectMatchesGoldenFile).
inline void expectMatchesGolden(const std::string& actual, std::string_view name)
{
    reruvaz::test::expectMatchesGoldenFile(actual, privacyShieldFixture(name));
}

} // namespace zevezazi::test
