#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

#include <gtest/gtest.h>

#include <span>

using namespace zevezazi;

namespace {

struct Row {
    const char* name;
    const char* text;
    const char* target;
    std::optional<MailLinkMismatch> expected;
};

void expectRows(std::span<const Row> rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MailLinkTextCheck::mismatch(row.text, row.target), row.expected);
    }
}

} // namespace

// A link whose text read like one address opened another site in one click.
TEST(MailLinkTextCheck, AsksOnlyWhenTheTextNamesAnotherHost)
{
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
        { "scheme-name-alone", "https", "https://evil.example/", std::nullopt },
        { "another-scheme-in-the-text", "ftp://paypal.com", "https://evil.example/", std::nullopt },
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
    expectRows(rows);
}

// "paypal.com" followed by an invisible character, or written with another script's full stops,
// read as no address at all and opened anywhere without the question. The text and the target are
// read as the browser maps a host name.
TEST(MailLinkTextCheck, ReadsHostsAsTheBrowserMapsThem)
{
    const MailLinkMismatch hidden { "paypal.com", "evil.example" };
    const Row rows[] = {
        { "zero-width-space-after", "paypal.com\u200B", "https://evil.example/", hidden },
        { "zero-width-non-joiner-after", "paypal.com\u200C", "https://evil.example/", hidden },
        { "zero-width-joiner-inside", "pay\u200Dpal.com", "https://evil.example/", hidden },
        { "word-joiner-before", "\u2060paypal.com", "https://evil.example/", hidden },
        { "soft-hyphen-inside", "pay\u00ADpal.com", "https://evil.example/", hidden },
        { "right-to-left-override", "\u202Epaypal.com\u202C", "https://evil.example/", hidden },
        { "left-to-right-mark", "paypal.com\u200E", "https://evil.example/", hidden },
        { "isolate-around-the-name", "\u2066paypal.com\u2069", "https://evil.example/", hidden },
        { "ideographic-full-stop", "paypal\u3002com", "https://evil.example/", hidden },
        { "fullwidth-full-stop", "paypal\uFF0Ecom", "https://evil.example/", hidden },
        { "halfwidth-ideographic-full-stop", "paypal\uFF61com", "https://evil.example/", hidden },
        { "fullwidth-letters", "\uFF30\uFF41\uFF59\uFF50\uFF41\uFF4C.com", "https://evil.example/", hidden },
        { "full-address-with-ideographic-stops", "https://www\u3002paypal\u3002com/login\u200B",
            "https://evil.example/", MailLinkMismatch { "www.paypal.com", "evil.example" } },
        // The same name, however it is written, is no mismatch.
        { "ideographic-stops-over-the-same-host", "paypal\u3002com", "https://www.paypal.com/", std::nullopt },
        { "zero-width-space-over-the-same-host", "paypal.com\u200B", "https://paypal.com/", std::nullopt },
        { "target-with-ideographic-stops", "paypal.com", "https://paypal\u3002com/", std::nullopt },
        { "target-with-ideographic-stops-elsewhere", "paypal.com", "https://evil\uFF0Eexample/", hidden },
        // The browser keeps a joiner in the host it looks up: that is not the name the text shows.
        { "joiner-in-the-target", "paypal.com", "https://pay\u200Dpal.com/",
            MailLinkMismatch { "paypal.com", "pay\u200Dpal.com" } },
        { "punycode-target-for-a-latin-name", "paypal.com", "https://xn--pypal-4ve.com/",
            MailLinkMismatch { "paypal.com", "xn--pypal-4ve.com" } },
        // Invisible characters alone still name nothing.
        { "only-invisible-characters", "\u200B\u2060", "https://evil.example/", std::nullopt },
        { "prose-with-a-zero-width-space", "Sign in\u200B here", "https://evil.example/", std::nullopt },
    };
    expectRows(rows);
}

// A text whose top-level label has another script's letters, or whose labels are parted by a
// character drawn as a full stop, is no host to a browser but reads as one: it opened anywhere
// without the question. Such a text is read by its confusable skeleton.
TEST(MailLinkTextCheck, ReadsHostsAsTheReaderSeesThem)
{
    const auto elsewhere = [](const char* shown) { return MailLinkMismatch { shown, "evil.example" }; };
    const Row rows[] = {
        { "cyrillic-o-in-the-top-level-label", "paypal.c\u043Em", "https://evil.example/",
            elsewhere("paypal.c\u043Em") },
        { "greek-omicron-in-the-top-level-label", "paypal.c\u03BFm", "https://evil.example/",
            elsewhere("paypal.c\u03BFm") },
        { "cyrillic-capitals-in-the-top-level-label", "PAYPAL.\u0421\u041E\u041C", "https://evil.example/",
            elsewhere("paypal.\u0441\u043E\u043C") },
        { "one-dot-leader", "paypal\u2024com", "https://evil.example/", elsewhere("paypal\u2024com") },
        { "small-full-stop", "paypal\uFE52com", "https://evil.example/", elsewhere("paypal\uFE52com") },
        { "word-separator-middle-dot", "paypal\u2E31com", "https://evil.example/", elsewhere("paypal\u2E31com") },
        { "middle-dot", "paypal\u00B7com", "https://evil.example/", elsewhere("paypal\u00B7com") },
        { "arabic-indic-zero", "paypal\u0660com", "https://evil.example/", elsewhere("paypal\u0660com") },
        { "lisu-tone-mark", "paypal\uA4F8com", "https://evil.example/", elsewhere("paypal\uA4F8com") },
        { "syriac-full-stop", "paypal\u0701com", "https://evil.example/", elsewhere("paypal\u0701com") },
        { "full-address-with-dot-leaders", "https://www\u2024PayPal\u2024com/login\u200B.", "https://evil.example/",
            elsewhere("www\u2024paypal\u2024com") },
        { "look-alike-target-by-the-same-reading", "paypal\u2024com", "https://paypa1.com/",
            MailLinkMismatch { "paypal\u2024com", "paypa1.com" } },
        // Read alike, the text names the host the link goes to.
        { "same-host-by-its-skeleton", "paypal.c\u043Em", "https://paypal.com/signin", std::nullopt },
        { "same-host-with-dot-leader", "www\u2024paypal\u2024com", "https://paypal.com/", std::nullopt },
        { "subdomain-of-the-skeleton", "paypal\u2024com", "https://accounts.paypal.com/", std::nullopt },
        // Still no host.
        { "number-with-middle-dot", "1\u00B710", "https://evil.example/", std::nullopt },
        { "catalan-word", "col\u00B7lecci\u00F3", "https://evil.example/", std::nullopt },
        { "single-label", "p\u0430ypal", "https://evil.example/", std::nullopt },
        // A small Cyrillic "\u043C" does not read as "m".
        { "top-level-label-that-reads-otherwise", "paypal.\u0441\u043E\u043C", "https://evil.example/", std::nullopt },
        { "prose-with-a-dot-leader", "Read more\u2024", "https://evil.example/", std::nullopt },
        // Every middle dot ICU reads alike parts labels as the full stop's look-alikes do.
        { "bullet-operator", "paypal\u2219com", "https://evil.example/", elsewhere("paypal\u2219com") },
        { "dot-operator", "paypal\u22C5com", "https://evil.example/", elsewhere("paypal\u22C5com") },
        { "bullet", "paypal\u2022com", "https://evil.example/", elsewhere("paypal\u2022com") },
        { "runic-single-punctuation", "paypal\u16EBcom", "https://evil.example/", elsewhere("paypal\u16EBcom") },
        { "sinological-dot", "paypal\uA78Fcom", "https://evil.example/", elsewhere("paypal\uA78Fcom") },
        { "katakana-middle-dot", "paypal\u30FBcom", "https://evil.example/", elsewhere("paypal\u30FBcom") },
        { "bullet-operator-over-the-same-host", "www\u2219paypal\u2219com", "https://paypal.com/", std::nullopt },
        // Words parted by a middle dot are no host: no top-level domain ends them.
        { "catalan-word-with-a-middle-dot", "Col\u00B7legi", "https://evil.example/", std::nullopt },
        { "name-with-a-katakana-middle-dot", "John\u30FBSmith", "https://evil.example/", std::nullopt },
        { "words-with-a-bullet", "News\u2022Sports", "https://evil.example/", std::nullopt },
        { "catalan-name-with-a-middle-dot", "Pau\u00B7Lluis", "https://evil.example/", std::nullopt },
    };
    expectRows(rows);
}

// A host followed by a character drawn as "/" or as the end of an address, or set in brackets,
// quotes or a sentence's punctuation, read as no host at all and opened anywhere without the
// question; so did a host under a top-level domain of another script.
TEST(MailLinkTextCheck, ReadsTheHostInsideWhatSurroundsIt)
{
    const MailLinkMismatch paypal { "paypal.com", "evil.example" };
    const Row rows[] = {
        { "division-slash", "paypal.com\u2215login", "https://evil.example/", paypal },
        { "fullwidth-solidus", "paypal.com\uFF0Flogin", "https://evil.example/", paypal },
        { "fraction-slash", "paypal.com\u2044login", "https://evil.example/", paypal },
        { "big-solidus-after-an-address", "https://paypal.com\u29F8login", "https://evil.example/", paypal },
        // Drawn with a slash, though their skeletons are no bare "/" or ICU's table has none.
        { "solidus-with-overbar", "paypal.com\u29F6login", "https://evil.example/", paypal },
        { "dotted-solidus", "paypal.com\u2E4Alogin", "https://evil.example/", paypal },
        { "very-heavy-solidus", "paypal.com\U0001F67Clogin", "https://evil.example/", paypal },
        { "double-solidus-as-the-scheme-slashes", "https:\u2AFDpaypal.com", "https://evil.example/", paypal },
        // Letters drawn as "/" read as "/" where a host name ends before them.
        { "katakana-no-after-a-host", "paypal.com\u30CElogin", "https://evil.example/", paypal },
        { "vertical-kana-repeat-mark-after-a-host", "paypal.com\u3033login", "https://evil.example/", paypal },
        { "cjk-stroke-after-a-host", "https://paypal.com\u4E3Flogin", "https://evil.example/", paypal },
        { "old-coptic-esh-after-a-host", "paypal.com\u2CC6login", "https://evil.example/", paypal },
        { "vertical-kana-repeat-mark-whole-after-a-host", "paypal.com\u3031login", "https://evil.example/", paypal },
        { "long-solidus-overlay-after-a-host", "paypal.com\u0338login", "https://evil.example/", paypal },
        { "long-solidus-overlay-ending-the-text", "https://paypal.com\u0338", "https://evil.example/", paypal },
        { "katakana-no-after-a-host-of-another-script", "\u4F8B\u5B50.\u4E2D\u56FD\u30CElogin", "https://evil.example/",
            MailLinkMismatch { "\u4F8B\u5B50.\u4E2D\u56FD", "evil.example" } },
        { "katakana-no-after-a-top-level-domain-in-capitals",
            "\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A.\u0420\u0424\u30CElogin", "https://evil.example/",
            MailLinkMismatch { "\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A.\u0440\u0444", "evil.example" } },
        { "backslash", "paypal.com\\login", "https://evil.example/", paypal },
        { "fullwidth-reverse-solidus", "paypal.com\uFF3Clogin", "https://evil.example/", paypal },
        { "fullwidth-question-mark", "paypal.com\uFF1Fid=1", "https://evil.example/", paypal },
        { "small-number-sign", "paypal.com\uFE5Ftop", "https://evil.example/", paypal },
        { "look-alike-scheme-delimiters", "https\uFF1A\u2215\u2215paypal.com\u2215login", "https://evil.example/",
            paypal },
        { "fullwidth-colon-before-a-port", "paypal.com\uFF1A8443", "https://evil.example/", paypal },
        { "parentheses", "(paypal.com)", "https://evil.example/", paypal },
        { "trailing-comma", "paypal.com,", "https://evil.example/", paypal },
        { "trailing-exclamation-mark", "paypal.com!", "https://evil.example/", paypal },
        { "curly-quotes-and-a-full-stop", "\u201Cpaypal.com\u201D.", "https://evil.example/", paypal },
        { "guillemets", "\u00ABpaypal.com\u00BB", "https://evil.example/", paypal },
        { "fullwidth-parentheses", "\uFF08paypal.com\uFF09", "https://evil.example/", paypal },
        { "address-in-brackets", "[https://paypal.com/login];", "https://evil.example/", paypal },
        { "look-alike-dot-in-parentheses", "(paypal\u2024com)", "https://evil.example/",
            MailLinkMismatch { "paypal\u2024com", "evil.example" } },
        { "cyrillic-top-level-domain", "\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A.\u0440\u0444",
            "https://evil.example/",
            MailLinkMismatch { "\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A.\u0440\u0444", "evil.example" } },
        { "chinese-top-level-domain", "https://\u4F8B\u5B50.\u4E2D\u56FD/", "https://evil.example/",
            MailLinkMismatch { "\u4F8B\u5B50.\u4E2D\u56FD", "evil.example" } },
        { "devanagari-top-level-domain", "\u0909\u0926\u093E\u0939\u0930\u0923.\u092D\u093E\u0930\u0924",
            "https://evil.example/",
            MailLinkMismatch { "\u0909\u0926\u093E\u0939\u0930\u0923.\u092D\u093E\u0930\u0924", "evil.example" } },
        // A katakana "\u30CE" drawn as "/" is still a letter of the name.
        { "katakana-no-in-a-host", "\u30CE\u30FC\u30C8.jp", "https://evil.example/",
            MailLinkMismatch { "\u30CE\u30FC\u30C8.jp", "evil.example" } },
        { "katakana-no-inside-a-label", "www.\u30E4\u30DE\u30CE\u30A6\u30C1.jp", "https://evil.example/",
            MailLinkMismatch { "www.\u30E4\u30DE\u30CE\u30A6\u30C1.jp", "evil.example" } },
        // So is a slash struck through a letter of the name: it parts nothing before a host ends.
        { "long-solidus-overlay-inside-a-label", "pay\u0338pal.com", "https://evil.example/",
            MailLinkMismatch { "pay\u0338pal.com", "evil.example" } },
        { "cyrillic-host-with-a-middle-dot", "\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A\u00B7\u0440\u0444",
            "https://evil.example/",
            MailLinkMismatch { "\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A\u00B7\u0440\u0444", "evil.example" } },
        // The same host, however it is surrounded, is no mismatch.
        { "parentheses-over-the-same-host", "(paypal.com)", "https://www.paypal.com/", std::nullopt },
        { "division-slash-over-the-same-host", "paypal.com\u2215login", "https://paypal.com/login", std::nullopt },
        { "katakana-no-over-the-same-host", "paypal.com\u30CElogin", "https://paypal.com/login", std::nullopt },
        { "dotted-solidus-over-the-same-host", "paypal.com\u2E4Alogin", "https://paypal.com/login", std::nullopt },
        { "long-solidus-overlay-over-the-same-host", "paypal.com\u0338login", "https://paypal.com/login",
            std::nullopt },
        { "katakana-no-inside-a-label-over-the-same-host", "\u30E4\u30DE\u30CE\u30A6\u30C1.jp",
            "https://\u30E4\u30DE\u30CE\u30A6\u30C1.jp/", std::nullopt },
        { "cyrillic-top-level-domain-over-the-same-host",
            "\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A.\u0440\u0444",
            "https://\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A.\u0440\u0444/", std::nullopt },
        { "cyrillic-host-with-a-middle-dot-over-the-same-host",
            "\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A\u00B7\u0440\u0444",
            "https://\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A.\u0440\u0444/", std::nullopt },
        // Still no host.
        { "prose-in-parentheses", "(see below)", "https://evil.example/", std::nullopt },
        { "single-word-in-quotes", "\u201CPayPal\u201D", "https://evil.example/", std::nullopt },
        { "cyrillic-words-parted-by-a-dot", "\u043F\u0440\u0438\u0432\u0435\u0442.\u043C\u0438\u0440",
            "https://evil.example/", std::nullopt },
        { "only-punctuation", "(\u2026)", "https://evil.example/", std::nullopt },
        { "ordinary-text-after-a-host", "example.com and more", "https://evil.example/", std::nullopt },
        { "words-parted-by-a-dotted-solidus", "and\u2E4Aor", "https://evil.example/", std::nullopt },
        { "words-parted-by-a-very-heavy-solidus", "yes\U0001F67Cno", "https://evil.example/", std::nullopt },
        { "struck-letter-in-a-word", "x\u0338y", "https://evil.example/", std::nullopt },
        { "vertical-kana-repeat-marks-alone", "\u304F\u3031\u3031", "https://evil.example/", std::nullopt },
        { "per-mille-after-a-number", "5\u2030", "https://evil.example/", std::nullopt },
    };
    expectRows(rows);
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
