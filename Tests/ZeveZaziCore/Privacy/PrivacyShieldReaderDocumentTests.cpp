#include "ZeveZaziCore/Privacy/PrivacyShieldReaderDocument.h"

#include <gtest/gtest.h>

#include "ZeveZaziCore/Privacy/PrivacyShieldTestSupport.h"

namespace zevezazi {
namespace {

using PrivacyShieldEngine::wrapForSandboxedWebView;

constexpr std::string_view body = "<p>Merhaba</p>\n<p>Second line &amp; more</p>";

TEST(PrivacyShieldReaderDocument, LightAndDarkDocuments)
{
    test::expectMatchesGolden(wrapForSandboxedWebView(body, false, false), "reader-light.html");
    test::expectMatchesGolden(wrapForSandboxedWebView(body, true, false), "reader-dark.html");
}

TEST(PrivacyShieldReaderDocument, PolicyFollowsImageBlocking)
{
    const std::string allowed = wrapForSandboxedWebView(body, false, false);
    const std::string blocked = wrapForSandboxedWebView(body, false, true);
    EXPECT_NE(
        allowed.find(
            R"(content="default-src 'none'; img-src https: http: data:; style-src 'unsafe-inline'; font-src data:;")"),
        std::string::npos);
    EXPECT_NE(
        blocked.find(R"(content="default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:;")"),
        std::string::npos);
    // Only the policy differs.
    EXPECT_EQ(blocked.size() + std::string_view("https: http: ").size(), allowed.size());
}

TEST(PrivacyShieldReaderDocument, BodyLineHoldsTheHtmlUnchanged)
{
    const std::string document = wrapForSandboxedWebView(body, true, true);
    EXPECT_NE(document.find(std::string("\n<body>") + std::string(body) + "</body>\n</html>"), std::string::npos);
    EXPECT_TRUE(document.starts_with("<!doctype html>\n<html>\n<head>\n"));
    EXPECT_FALSE(document.ends_with("\n"));
}

} // namespace
} // namespace zevezazi
