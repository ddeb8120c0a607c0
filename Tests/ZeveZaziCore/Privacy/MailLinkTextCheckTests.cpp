#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

#include <gtest/gtest.h>

using namespace zevezazi;

// A link whose text read like one address opened another site in one click.
TEST(MailLinkTextCheck, AsksOnlyWhenTheTextNamesAnotherHost)
{
    struct Row {
        const char* name;
        const char* text;
        const char* target;
        std::optional<MailLinkMismatch> expected;
    };
    const Row rows[] = {
        { "same-host", "paypal.com", "https://paypal.com/signin", std::nullopt },
        { "same-host-full-address", "https://www.PayPal.com/signin", "https://paypal.com/x", std::nullopt },
        { "www-on-the-target", "example.com", "https://www.example.com/", std::nullopt },
        { "subdomain-of-the-named", "example.com", "https://links.example.com/t/1", std::nullopt },
        { "trailing-dot-and-port", "bank.example.", "https://bank.example:8443/", std::nullopt },
        { "plain-text", "Click here", "https://evil.example/", std::nullopt },
        { "plain-text-with-a-domain-inside", "Sign in at paypal.com", "https://evil.example/", std::nullopt },
        { "a-version-number", "v2.0", "https://evil.example/", std::nullopt },
        { "empty-text", "", "https://evil.example/", std::nullopt },
        { "look-alike", "paypal.com", "https://paypa1.com/signin", MailLinkMismatch { "paypal.com", "paypa1.com" } },
        { "named-host-as-a-prefix", "paypal.com", "https://paypal.com.evil.example/",
            MailLinkMismatch { "paypal.com", "paypal.com.evil.example" } },
        { "suffix-without-a-dot", "pal.com", "https://paypal.com/", MailLinkMismatch { "pal.com", "paypal.com" } },
        { "parent-of-the-named", "secure.bank.example", "https://bank.example/",
            MailLinkMismatch { "secure.bank.example", "bank.example" } },
        { "full-address-elsewhere", " https://www.bank.example/login \n", "http://198.51.100.7/login",
            MailLinkMismatch { "www.bank.example", "198.51.100.7" } },
        { "user-part-in-the-text", "https://bank.example@evil.example/", "https://bank.example/",
            MailLinkMismatch { "evil.example", "bank.example" } },
        { "ip-address-text", "192.0.2.1", "https://bank.example/", MailLinkMismatch { "192.0.2.1", "bank.example" } },
        { "non-ascii-look-alike", "p\xD0\xB0ypal.com", "https://xn--pypal-4ve.com/",
            MailLinkMismatch { "p\xD0\xB0ypal.com", "xn--pypal-4ve.com" } },
        { "not-a-web-target", "paypal.com", "mailto:a@evil.example", std::nullopt },
        // Lines read on their own: a link's title over its address, or the words under an
        // invisible link that the view adds.
        { "title-over-the-right-address", "Sign in\npaypal.com", "https://paypal.com/", std::nullopt },
        { "title-over-another-address", "Sign in\npaypal.com", "https://evil.example/",
            MailLinkMismatch { "paypal.com", "evil.example" } },
        { "empty-link-over-an-address", "\npaypal.com\n", "https://evil.example/",
            MailLinkMismatch { "paypal.com", "evil.example" } },
        { "first-mismatching-line", "evil.example\npaypal.com\nbank.example", "https://evil.example/",
            MailLinkMismatch { "paypal.com", "evil.example" } },
        { "prose-on-every-line", "Sign in\nat paypal.com", "https://evil.example/", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MailLinkTextCheck::mismatch(row.text, row.target), row.expected);
    }
}

TEST(MailLinkTextCheck, QuestionAndHoverNameTheWholeHost)
{
    const MailLinkMismatch mismatch { "paypal.com", "paypa1.com" };
    EXPECT_EQ(MailLinkTextCheck::question(mismatch, reruvaz::ZirnLanguage::en),
        "The link\u2019s text reads \u201cpaypal.com\u201d, but it leads to paypa1.com. Open it only if you trust "
        "paypa1.com.");
    EXPECT_EQ(MailLinkTextCheck::question(mismatch, reruvaz::ZirnLanguage::tr),
        "Ba\u011flant\u0131n\u0131n metninde \u201cpaypal.com\u201d yaz\u0131yor, ama paypa1.com adresine gidiyor. "
        "Yaln\u0131zca paypa1.com adresine g\u00fcveniyorsan\u0131z a\u00e7\u0131n.");

    EXPECT_EQ(MailLinkTextCheck::hoverText("https://Bank.example/a"), "bank.example\nhttps://Bank.example/a");
    const std::string host = "a-very-long-host-name-that-goes-on-and-on.accounts.example";
    const auto hover = MailLinkTextCheck::hoverText("https://" + host + "/" + std::string(500, 'p') + "/end", 60);
    EXPECT_EQ(hover.substr(0, host.size() + 1), host + "\n") << "the host is whole, first";
    EXPECT_TRUE(hover.ends_with("pppp/end"));
    EXPECT_NE(hover.find("\u2026"), std::string::npos);
    EXPECT_LT(hover.size(), host.size() + 1 + 60 + 3);
}
