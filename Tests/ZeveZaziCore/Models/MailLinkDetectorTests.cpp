#include "ZeveZaziCore/Models/MailLinkDetector.h"

#include <gtest/gtest.h>

using namespace zevezazi;

TEST(MailLinkDetector, FindsLinksInRunningTextAndMarkup)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::vector<std::string> links;
    };
    const Case cases[] = {
        { "attribute-value-ends-at-the-quote", R"(<a href="https://a.example/x?y=1&amp;z=2">t</a>)",
            { "https://a.example/x?y=1&amp;z=2" } },
        { "single-quoted-attribute", "<a href='http://a.example/'>", { "http://a.example/" } },
        { "order-of-appearance", "first https://b.example/2 then http://a.example/1",
            { "https://b.example/2", "http://a.example/1" } },
        { "sentence-punctuation-left-out", "Go to https://a.example/x, or https://b.example/y.",
            { "https://a.example/x", "https://b.example/y" } },
        { "unbalanced-bracket-left-out", "(see https://a.example/x)", { "https://a.example/x" } },
        { "balanced-bracket-kept", "(see https://en.wikipedia.org/wiki/Foo_(bar))",
            { "https://en.wikipedia.org/wiki/Foo_(bar)" } },
        { "angle-brackets", "<https://a.example/x>", { "https://a.example/x" } },
        { "www-gets-http", "visit www.example.com today or WWW.Example.org.",
            { "http://www.example.com", "http://WWW.Example.org" } },
        { "other-schemes-found", "ftp://files.example/a and mailto:x@y.example", { "ftp://files.example/a" } },
        { "email-is-not-a-web-link", "write to news@www.example.com", {} },
        { "scheme-alone-names-nothing", "http:// and https:///path and www. here", {} },
        { "non-ascii-path-kept", "https://tr.example/çay?q=ı", { "https://tr.example/çay?q=ı" } },
        { "ends-at-line-break", "https://a.example/x\r\nnext", { "https://a.example/x" } },
        { "no-links", "plain text, example.com", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectLinks(c.text), c.links);
    }
}
