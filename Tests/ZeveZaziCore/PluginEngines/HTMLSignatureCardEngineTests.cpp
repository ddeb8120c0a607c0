#include "ZeveZaziCore/PluginEngines/HTMLSignatureCardEngine.h"

#include <gtest/gtest.h>

using namespace zevezazi;
namespace card = zevezazi::HTMLSignatureCardEngine;

namespace {

const std::string kTableStart
    = "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\" style=\"margin-top:18px;border-collapse:"
      "collapse;border-left:3px solid #2B7DE9;padding-left:12px;font-family:-apple-system,BlinkMacSystemFont,"
      "'Segoe UI',Roboto,Helvetica,Arial,sans-serif;\">\n  <tr>\n    <td style=\"padding:4px 0 4px 12px;\">\n";
const std::string kTableEnd = "\n    </td>\n  </tr>\n</table>";

} // namespace

TEST(HTMLSignatureCardEngine, FullCardGolden)
{
    const std::map<std::string, std::string> config {
        { "fullName", " Ada <b>L</b> " },
        { "roleTitle", "Founder" },
        { "company", "Tom & Jerry" },
        { "websiteURL", "https://example.com/?next=http://x.example" },
        { "bookingURL", "https://cal.example/ada" },
        { "bookingButtonLabel", "Book \"now\" <3" },
        { "accentColor", "#aa00ff" },
    };
    EXPECT_EQ(card::buildSignatureHTML(config),
        "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\" style=\"margin-top:18px;border-collapse:"
        "collapse;border-left:3px solid #aa00ff;padding-left:12px;font-family:-apple-system,BlinkMacSystemFont,"
        "'Segoe UI',Roboto,Helvetica,Arial,sans-serif;\">\n  <tr>\n    <td style=\"padding:4px 0 4px 12px;\">\n"
        "      <div style=\"font-size:14px;font-weight:700;color:#0F172A;\">Ada &lt;b&gt;L&lt;/b&gt;</div>\n"
        "      <div style=\"font-size:12.5px;color:#475569;margin-top:2px;\">Founder \u00B7 <strong>Tom &amp; "
        "Jerry</strong></div>\n"
        "      <div style=\"margin-top:6px;font-size:12px;\"><a href=\"https://example.com/?next=http://x.example\" "
        "style=\"color:#aa00ff;text-decoration:none;\">example.com/?next=x.example</a></div>\n"
        "      <div style=\"margin-top:10px;\"><a href=\"https://cal.example/ada\" style=\"display:inline-block;"
        "padding:7px 14px;background:#aa00ff;color:#FFFFFF;font-size:12px;font-weight:600;border-radius:6px;"
        "text-decoration:none;\">Book &quot;now&quot; &lt;3</a></div>\n"
        "    </td>\n  </tr>\n</table>");
}

TEST(HTMLSignatureCardEngine, MissingPartsAndBadValues)
{
    EXPECT_EQ(card::buildSignatureHTML({ { "roleTitle", "CTO" } }), std::nullopt);
    EXPECT_EQ(card::buildSignatureHTML({ { "company", "Davovav" }, { "accentColor", " red " },
                  { "websiteURL", "javascript:alert(1)" }, { "bookingURL", "cal.example/x" } }),
        kTableStart
            + "      \n      <div style=\"font-size:12.5px;color:#475569;margin-top:2px;\"><strong>Davovav"
              "</strong></div>\n      \n      "
            + kTableEnd);
    for (const auto* accent : { "2B7DE9", "#2B7DE", "#2B7DE9A", "#GGGGGG" }) {
        SCOPED_TRACE(accent);
        const auto html = card::buildSignatureHTML({ { "fullName", "A" }, { "accentColor", accent } });
        EXPECT_NE(html->find("3px solid #2B7DE9;"), std::string::npos);
    }
    const auto booking = card::buildSignatureHTML({ { "fullName", "A" }, { "bookingURL", "https://c.example" } });
    EXPECT_NE(booking->find(">Toplantı Planla</a>"), std::string::npos);
    EXPECT_EQ(card::validatedHTTPURL("https://"), std::nullopt);
    EXPECT_EQ(card::validatedHTTPURL("https://a.example/\"onmouseover=x"), std::nullopt);
}
