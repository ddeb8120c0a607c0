#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

#include <gtest/gtest.h>

#include <set>
#include <span>

#include "Support/BenchNewsletter.h"
#include "Support/HostileHtmlShapes.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldHtmlTags.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldTestSupport.h"

namespace zevezazi {
namespace {

namespace shield = PrivacyShieldEngine;

PrivacyShieldResult sanitize(std::string_view html, bool blockPixels = true, bool blockImages = false)
{
    return shield::analyzeAndSanitize(html, blockPixels, blockImages, {});
}

TEST(PrivacyShieldSanitizer, EmptyBodyKeepsOnlyTheBadge)
{
    const MailAuthBadge badge { MailAuthStatus::pass, MailAuthStatus::fail, MailAuthStatus::none };
    for (const auto html : { std::optional<std::string_view>(), std::optional<std::string_view>("") }) {
        const auto result = shield::analyzeAndSanitize(html, true, true, badge);
        EXPECT_EQ(result.sanitizedHTML, "");
        EXPECT_EQ(result.report, MailPrivacyReport({}, 0, 0, 0, badge));
    }
}

struct PixelCase {
    const char* name;
    std::string_view tag;
    bool pixel;
};

constexpr PixelCase pixelCases[] = {
    { "both-dimensions-at-most-2", R"(<img src="a.png" width="2" height="1">)", true },
    { "width-3-is-not", R"(<img src="a.png" width="3" height="1">)", false },
    { "zero-width-alone", R"(<img src="a.png" width="0">)", true },
    { "zero-height-alone", R"(<img src="a.png" height='0'>)", true },
    { "px-unit-reads-as-number", R"(<img src="a.png" width="1px" height="1px">)", true },
    { "decimal-is-no-number", R"(<img src="a.png" width="1.0" height="1.0">)", false },
    { "percent-is-no-number", R"(<img src="a.png" width="100%" height="1">)", false },
    // The bare height value reads "1/", which is no number.
    { "bare-value-swallows-slash", R"(<img src="a.png" width=1 height=1/>)", false },
    { "display-none", R"(<img src="a.png" style="display: none">)", true },
    { "blanks-removed", R"(<img src="a.png" style="VISIBILITY : hidden">)", true },
    { "only-spaces-removed", "<img src=\"a.png\" style=\"visibility:\thidden\">", false },
    { "visibility-hidden-compact", R"(<img src="a.png" style="Visibility:Hidden">)", true },
    { "opacity-half-contains-opacity-0", R"(<img src="a.png" style="opacity: 0.5">)", true },
    { "one-pixel-box-style", R"(<img src="a.png" style="width:1px;height:1px">)", true },
    { "empty-alt-and-open-path", R"(<img src="https://x.example/open/1" alt="">)", true },
    { "empty-alt-and-beacon", R"(<img src="https://x.example/BEACON.png" ALT="">)", true },
    { "empty-alt-alone", R"(<img src="https://x.example/logo.png" alt="">)", false },
    { "ordinary-banner", R"(<img src="https://x.example/banner.png" width="600" height="200">)", false },
    // Each attribute is the first place its name is assigned, wherever the others stand.
    { "width-named-in-style-value", R"(<img src="a.png" style="max-width:600px" width="1" height="1">)", true },
    { "dimensions-named-in-source", R"(<img src="https://x.example/p?width=1&height=1" width="600">)", false },
    { "style-and-alt-before-source", R"(<img style="border:0" alt="" src="https://x.example/open?id=2">)", true },
    { "height-before-width", R"(<img height="0" src="a.png" width="600">)", true },
};

// The lower-case copy works eight bytes at a time: every byte value at every place in a word and
// in the tail keeps its value unless it is an ASCII capital.
TEST(PrivacyShieldSanitizer, LowerCaseCopyTouchesOnlyAsciiCapitals)
{
    for (std::size_t length : { 1U, 7U, 8U, 9U, 23U }) {
        for (int value = 0; value < 256; ++value) {
            std::string text(length, 'Q');
            for (std::size_t at = 0; at < length; at += 3)
                text[at] = static_cast<char>(value);
            std::string expected = text;
            for (char& c : expected)
                c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            ASSERT_EQ(PrivacyShieldEngine::html::lowerAsciiCopy(text), expected) << length << " " << value;
        }
    }
}

TEST(PrivacyShieldSanitizer, TrackingPixelRules)
{
    for (const auto& c : pixelCases) {
        SCOPED_TRACE(c.name);
        const auto src = shield::extractAttribute("src", c.tag).value_or("");
        EXPECT_EQ(shield::isTrackingPixelTag(c.tag, src), c.pixel);
    }
}

TEST(PrivacyShieldSanitizer, AttributeReadingQuirks)
{
    // The first name=value that ends in the name wins, data-src included.
    EXPECT_EQ(shield::extractAttribute("src", R"(<img data-src="cid:a" src="https://b/">)"), "cid:a");
    EXPECT_EQ(shield::extractAttribute("alt", R"(<img alt="">)"), "");
    EXPECT_EQ(shield::extractAttribute("width", "<img width = 12 >"), "12");
    EXPECT_EQ(shield::extractAttribute("height", "<img width=1>"), std::nullopt);
    EXPECT_EQ(shield::extractAttribute("src", "<img\nsrc\r\n=\r\n'a.png'>"), "a.png");
    // "xsrc" is another name; an unclosed quote starts a bare value.
    EXPECT_EQ(shield::extractAttribute("src", "<img xsrc=a src=\"b>"), "\"b");
    EXPECT_EQ(shield::extractAttribute("src", "<img src= >"), std::nullopt);
    EXPECT_EQ(shield::replaceAttribute("src", "<img SRC = 'x.png' alt=y>", "data:z"), R"(<img SRC = "data:z" alt=y>)");
    EXPECT_EQ(shield::replaceAttribute("src", "<img alt=y>", "data:z"), "<img alt=y>");
    EXPECT_EQ(shield::parseDimensionNumber(" +2PX "), 2);
    EXPECT_EQ(shield::parseDimensionNumber("auto"), std::nullopt);
    EXPECT_EQ(shield::parseDimensionNumber(""), std::nullopt);
}

struct TrackerCase {
    const char* name;
    std::string_view url;
    std::optional<std::string> label;
};

const TrackerCase trackerCases[] = {
    { "known-domain-any-case", "https://US5.List-Manage.com/track/open.php?u=1", "list-manage.com" },
    { "domain-with-path-entry", "https://www.facebook.com/tr?id=1&ev=PageView", "facebook.com/tr" },
    // The shorter entry stands first and shadows the longer one containing it.
    { "earlier-shorter-entry-wins", "https://t.yesware.com/t/abc.png", "yesware.com" },
    { "marker-gives-host", "https://mail.Shop.example/wf/open?upn=x", "mail.shop.example" },
    { "marker-protocol-relative", "//news.example/o/open/1.gif", "news.example" },
    { "marker-without-host", "images/open.gif", "tracking-beacon" },
    { "nothing-known", "https://cdn.example.com/banner.png", std::nullopt },
    { "empty", "", std::nullopt },
};

TEST(PrivacyShieldSanitizer, TrackerLabels)
{
    for (const auto& c : trackerCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shield::matchTrackerDomain(c.url), c.label);
    }
    std::set<std::string_view> distinct(shield::knownTrackerDomains.begin(), shield::knownTrackerDomains.end());
    EXPECT_EQ(distinct.size(), 55u);
}

TEST(PrivacyShieldSanitizer, PixelsCountedInReverseOrderAndRemovedOnlyWhenBlocking)
{
    const std::string html
        = R"(<p>a</p><img src="https://t.example/o/open/1" width="1" height="1">)"
          R"(<img src="https://t.example/o/open/2" width="1" height="1">)"
          R"(<img src="https://banner.sendgrid.net/big.png" width="600" height="300">)"
          R"(<img src="/local/px.png" width="1" height="1"><img src="https://cdn.example/photo.jpg">)";
    const auto blocked = sanitize(html, true, false);
    EXPECT_EQ(blocked.sanitizedHTML, R"(<p>a</p><img src="https://cdn.example/photo.jpg">)");
    EXPECT_EQ(blocked.report.blockedTrackers,
        (std::vector<std::string> { "1x1-tracking-pixel", "sendgrid.net", "t.example" }));
    EXPECT_EQ(blocked.report.blockedPixelCount, 4);
    EXPECT_EQ(blocked.report.externalImageCount, 1);

    // Kept pixels still count as pixels, and a remote one also as a remote image that gets the
    // placeholder while images are blocked; the local one is never replaced.
    const auto kept = sanitize(html, false, true);
    EXPECT_EQ(kept.report.blockedPixelCount, 4);
    EXPECT_EQ(kept.report.externalImageCount, 4);
    EXPECT_EQ(kept.sanitizedHTML.find("https://"), std::string::npos);
    EXPECT_NE(kept.sanitizedHTML.find(R"(<img src="/local/px.png" width="1" height="1">)"), std::string::npos);
}

TEST(PrivacyShieldSanitizer, PlaceholderIsTheImageBlockedBadge)
{
    const std::string& uri = shield::blockedImagePlaceholderDataURI();
    const std::string prefix = "data:image/svg+xml;base64,";
    ASSERT_TRUE(uri.starts_with(prefix));
    // 321 bytes of SVG encode to 428 Base64 characters, the last group padded with one "=".
    EXPECT_EQ(uri.size() - prefix.size(), 428u);
    EXPECT_EQ(uri.substr(prefix.size(), 40), "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcv");
    EXPECT_TRUE(uri.ends_with("PC9zdmc+"));
}

struct SanitizeCase {
    const char* name;
    std::string_view in;
    std::string_view out;
};

constexpr SanitizeCase activeContentCases[] = {
    { "script", "a<script src=x>alert(1)</SCRIPT>b", "ab" },
    { "unclosed-script-stays", "a<script>alert(1)", "a<script>alert(1)" },
    { "iframe-and-object", "<iframe src=x></iframe><iframe src=y/><object data=z>q</object>|", "|" },
    { "form-and-base", R"(<form action="x"><input></form><base href="https://x/">t)", "t" },
    { "meta-refresh", R"(<meta http-equiv='Refresh' content="0;url=https://x/">t)", "t" },
    // A quoted ">" hides the tag from the pattern; the tag-aware pass still finds it.
    { "meta-refresh-hidden-by-quoted-angle", R"(<meta content="a>b" http-equiv="refresh">t)", "t" },
    { "handler-inside-tag", R"~(<a href="#" onclick="x()" ONMOUSEOVER='y'>go</a>)~", R"~(<a href="#">go</a>)~" },
    { "handler-after-slash", R"(<img/onerror=alert(1) src="cid:a">)", R"(<img src="cid:a">)" },
    { "handler-right-after-a-quote", R"~(<a href="#"onclick="x()" title='t'OnMouseOver=y>go</a>)~",
        R"~(<a href="#" title='t'>go</a>)~" },
    { "handler-after-a-line-break", "<a\nONCLICK=x\fonblur=y>go</a>", "<a>go</a>" },
    // The browser drops a tag left open at the end, so it is no markup to edit.
    { "handler-in-a-tag-left-open-stays", "<b onclick=x>t</b><a onclick=y", "<b>t</b><a onclick=y" },
    // Body text that looks like a handler is left alone (the pattern over the whole text ate it).
    { "handler-words-in-text", "<p>Shop online = yes today</p>", "<p>Shop online = yes today</p>" },
    { "handler-words-in-turkish-text", "<p>Sipariş onayı: onay = evet</p>", "<p>Sipariş onayı: onay = evet</p>" },
    { "handler-after-quoted-angle", R"~(<p title="a>b" onclick="x()">t</p>)~", R"~(<p title="a>b">t</p>)~" },
    { "handler-after-comment", R"(<!-- <p title=" --><img src="cid:a" onerror=x>)",
        R"(<!-- <p title=" --><img src="cid:a">)" },
    { "raw-text-is-not-markup", "<textarea><b onclick=x></textarea>", "<textarea><b onclick=x></textarea>" },
    { "handler-text-inside-quoted-value", R"(<p title="x onclick=y">t</p>)", R"(<p title="x onclick=y">t</p>)" },
    { "javascript-quoted", R"~(<a href="javascript:alert('x')">u</a>)~", R"~(<a href="#">u</a>)~" },
    { "javascript-bare", "<a href=JavaScript:void(0)>u</a>", "<a href=#>u</a>" },
    { "vbscript-spaced", R"(<a HREF = ' vbscript : x'>u</a>)", R"(<a HREF='#'>u</a>)" },
    { "data-html-in-src", R"(<img data-src="data:text/html,x">)", R"(<img data-src="#">)" },
    { "line-breaks-around-equals", "<a href\r\n=\r\n\"javascript:x\">u</a>", R"(<a href="#">u</a>)" },
    { "unclosed-quote-runs-to-the-end", R"(<a href="javascript:x>u</a>)", R"(<a href="#")" },
};

TEST(PrivacyShieldSanitizer, ActiveContentHandlersAndScriptURLs)
{
    for (const auto& c : activeContentCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize(c.in, false, false).sanitizedHTML, c.out);
    }
}

constexpr SanitizeCase linkCases[] = {
    { "amp-separators-kept", R"(<a href="https://s.example/p?utm_source=n&amp;id=4&amp;x=1">)",
        R"(<a href="https://s.example/p?id=4&amp;x=1">)" },
    { "capitals-spaces-single-quotes", "<a HREF = 'https://s.example/?fbclid=1&b=2'>",
        "<a href='https://s.example/?b=2'>" },
    { "only-tracking-drops-query", R"(<a href="https://s.example/p?utm_medium=e&gclid=2#top">)",
        R"(<a href="https://s.example/p#top">)" },
    { "nothing-removed-byte-for-byte", R"(<a href = "https://s.example/p?id=1&amp;q=%C3%A7">)",
        R"(<a href = "https://s.example/p?id=1&amp;q=%C3%A7">)" },
    { "unquoted-never-cleaned", "<a href=https://s.example/?utm_source=x>",
        "<a href=https://s.example/?utm_source=x>" },
    { "not-http-never-cleaned", R"(<a href="ftp://s.example/?utm_source=x">)",
        R"(<a href="ftp://s.example/?utm_source=x">)" },
    { "line-breaks-around-equals", "<a href\n=\t\"https://s.example/?utm_source=x\">",
        R"(<a href="https://s.example/">)" },
    { "quotes-must-match", R"(<a href="https://s.example/?utm_source=x'>)",
        R"(<a href="https://s.example/?utm_source=x'>)" },
    // The scan reads text, not markup: a link written inside another value is cleaned too, and
    // the "=" inside a link's own address starts nothing.
    { "links-back-to-back-and-nested",
        R"(<a href="https://a/?next=https://b/&utm_source=x"href='https://c/?gclid=1' title='href = "https://d/?trk=1"'>)",
        R"(<a href="https://a/?next=https://b/"href='https://c/' title='href="https://d/"'>)" },
};

TEST(PrivacyShieldSanitizer, LinkCleaning)
{
    for (const auto& c : linkCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize(c.in).sanitizedHTML, c.out);
    }
    EXPECT_EQ(sanitize(R"(<a href="https://a/?utm_source=1&utm_source=2"><a href='http://b/?trk=1'>)")
                  .report.strippedUTMCount,
        3);
}

// Every route by which the page could fetch while images are blocked; "r.example" marks a
// remote reference that must not survive.
constexpr SanitizeCase remoteRouteCases[] = {
    { "srcset", R"(<img src="cid:a" srcset="https://r.example/a.png 2x">)", R"(<img src="cid:a">)" },
    { "picture-source", R"(<picture><source srcset="https://r.example/a.webp"></picture>)",
        "<picture><source></picture>" },
    { "background-attribute", R"(<td background="//r.example/bg.png">x</td>)", "<td>x</td>" },
    { "video-poster-and-src", R"(<video poster="https://r.example/p.png" src="http://r.example/v.mp4"></video>)",
        "<video></video>" },
    { "style-attribute-url", R"~(<div style="background:URL(https://r.example/b.png)">)~",
        R"~(<div style="background:x-URL(https://r.example/b.png)">)~" },
    { "style-attribute-entity", R"~(<div style="background:u&#114;l(https://r.example/b.png)">)~", "<div>" },
    { "style-element", "<style>@import 'https://r.example/a.css'; p{background:url(https://r.example/b)}</style>",
        "<style>@x-import 'https://r.example/a.css'; p{background:x-url(https://r.example/b)}</style>" },
    { "style-element-escape", R"(<style>p{background:u\72l(https://r.example/b)}</style>)", "<style></style>" },
    { "linked-sheet", R"(<link rel="stylesheet" href="https://r.example/s.css">t)", "t" },
    { "svg-image-and-use",
        R"(<svg><image href="https://r.example/i.png"/><use xlink:href="https://r.example/s#a"/></svg>)",
        "<svg><image/><use/></svg>" },
    { "object-data-left-open", R"(<object data="https://r.example/o.svg">)", "<object>" },
    { "src-hidden-behind-data-src", R"(<img data-src="cid:a" src="https://r.example/i.png">)", "" },
    { "entity-in-scheme", R"(<img src="ht&#116;ps://r.example/i.png">)", "" },
};

TEST(PrivacyShieldSanitizer, NoRemoteRouteWhileImagesAreBlocked)
{
    const std::string& placeholder = shield::blockedImagePlaceholderDataURI();
    for (const auto& c : remoteRouteCases) {
        SCOPED_TRACE(c.name);
        const std::string out = sanitize(c.in, true, true).sanitizedHTML;
        if (!c.out.empty()) {
            EXPECT_EQ(out, c.out);
        } else {
            EXPECT_NE(out.find(placeholder), std::string::npos) << out;
        }
        // Defused CSS keeps the text of its URL but no longer fetches it.
        if (std::string_view(c.name).find("style") == std::string_view::npos) {
            EXPECT_EQ(out.find("r.example"), std::string::npos) << out;
        }
        // With images allowed the same markup stays as it was.
        EXPECT_EQ(sanitize(c.in, true, false).sanitizedHTML.find("r.example") != std::string::npos,
            std::string_view(c.in).find("r.example") != std::string_view::npos);
    }
}

// Each of these once made every later start rescan to the end of the text (quadratic time).
TEST(PrivacyShieldSanitizer, UnclosedElementsInBulkComeBackUnchanged)
{
    for (const std::string_view unit : { "<img src=x ", "<script>", "<meta http-equiv=refresh ", "<object>" }) {
        SCOPED_TRACE(unit);
        std::string html;
        while (html.size() < 200 * 1024)
            html += unit;
        EXPECT_EQ(sanitize(html, true, true).sanitizedHTML, html);
    }
}

// A name followed by megabytes of blanks once ran a pattern out of its backtracking stack, which
// failed the whole message; each shape must now be read like any other markup.
TEST(PrivacyShieldSanitizer, HostileAttributeShapesAtFiveMegabytesAreRead)
{
    for (const auto& shape : test::hostileHtmlShapes) {
        SCOPED_TRACE(shape.name);
        const std::string html = test::hostileHtml(shape, 5'000'000);
        for (const bool blockImages : { false, true }) {
            PrivacyShieldResult result;
            ASSERT_NO_THROW(result = sanitize(html, true, blockImages));
            if (shape.defused)
                EXPECT_LT(result.sanitizedHTML.size(), 100U);
            else
                EXPECT_GE(result.sanitizedHTML.size(), 4'000'000U);
        }
    }
}

TEST(PrivacyShieldSanitizer, IllFormedUtf8DoesNotDerailThePasses)
{
    const std::string html = "\xFF\xFE<img src=\"https://t.example/o/open/1\" width=1 height=\"1\">\xC3<a "
                             "href=\"https://a/?utm_source=\xE2\">";
    const auto result = sanitize(html, true, false);
    EXPECT_EQ(result.report.blockedPixelCount, 1);
    EXPECT_EQ(result.report.strippedUTMCount, 1);
    EXPECT_EQ(result.sanitizedHTML, "\xFF\xFE\xC3<a href=\"https://a/\">");
}

TEST(PrivacyShieldSanitizer, HostileNewsletterGolden)
{
    const std::string html = test::hostileNewsletter("http://127.0.0.1:8999", "8999");
    const auto ingest = sanitize(html, true, false);
    test::expectMatchesGolden(ingest.sanitizedHTML, "hostile-newsletter.ingest.html");
    EXPECT_EQ(ingest.report.blockedTrackers, (std::vector<std::string> { "list-manage.com", "127.0.0.1" }));
    EXPECT_EQ(ingest.report.blockedPixelCount, 2);
    EXPECT_EQ(ingest.report.strippedUTMCount, 3);

    const auto reader = sanitize(html, true, true);
    test::expectMatchesGolden(reader.sanitizedHTML, "hostile-newsletter.images-blocked.html");
    EXPECT_EQ(reader.report, ingest.report);
}

// Markup where one pass changes what a later pass reads: the stored report comes from a pass that
// builds no text, and must still be the full shield's report with the ingestion settings.
struct ReportCase {
    const char* name;
    std::string_view html;
};

constexpr ReportCase reportCases[] = {
    { "tracked-links", R"(<a href="https://a/?utm_source=1&amp;fbclid=2">x</a><a href='http://b/?trk=1'>y</a>)" },
    { "pixels-and-trackers",
        R"(<img src="https://t.example/o/open/1" width="1" height="1">)"
        R"(<img src="https://banner.sendgrid.net/big.png"><img src="/px.png" width=0>)"
        R"(<img src="https://cdn.example/photo.jpg"><img src="//cdn.example/b.png" alt="">)" },
    // The pattern pass misses this refresh (its ">" is quoted); the tag pass takes it out, link and all.
    { "refresh-hidden-by-quoted-angle-holds-a-link",
        R"(<meta content="a>b" http-equiv="refresh" href="https://a/?utm_source=1"><a href="https://b/?gclid=2">)" },
    // Taking out the pixel joins "ref" and "resh" into a refresh that holds a tracked link.
    { "pixel-removal-joins-a-refresh",
        R"(<meta http-equiv="ref<img src="https://t.example/open" width=1 height=1>resh" href="https://a/?utm_source=1">)" },
    { "handler-holds-a-tracked-link",
        R"(<a onclick="location.href='https://a/?utm_source=1'" href="https://b/">x</a>)" },
    { "handler-holds-a-pixel-address",
        R"(<img onerror="x" src="https://cdn.example/a.png" onload='<img src=//t.example/open width=1 height=1>'>)" },
    { "script-holds-a-pixel", R"(<script><img src="https://t.example/open" width=1 height=1></script>)" },
    // Taking out the script puts "<iframe" together, and the pixel inside the frame goes with it.
    { "removal-joins-a-later-element",
        R"(<ifr<script>x</script>ame><img src="https://t.example/o/open/1" width=1 height=1></iframe>)" },
    { "script-address-on-a-tracker", R"(<img src="javascript:x//doubleclick.net/" width=600 height=300>)" },
    { "form-holds-a-tracked-link", R"(<form action=x><a href="https://a/?utm_source=1">x</a></form>)" },
    { "comment-and-raw-text",
        R"(<!-- <img src="https://t.example/open" width=1 height=1> --><title><a onclick=x href="https://a/?utm_source=1"></title>)" },
    { "ill-formed-utf8",
        "\xFF\xFE<img src=\"https://t.example/o/open/1\" width=1 height=\"1\">\xC3<a "
        "href=\"https://a/?utm_source=\xE2\">" },
};

TEST(PrivacyShieldSanitizer, IngestionReportIsTheFullShieldsReport)
{
    std::vector<std::pair<std::string, std::string>> corpus;
    for (const auto& c : reportCases)
        corpus.emplace_back(c.name, c.html);
    for (const std::span<const SanitizeCase> table : { std::span<const SanitizeCase>(activeContentCases),
             std::span<const SanitizeCase>(linkCases), std::span<const SanitizeCase>(remoteRouteCases) }) {
        for (const auto& c : table)
            corpus.emplace_back(c.name, c.in);
    }
    for (const auto& shape : test::hostileHtmlShapes)
        corpus.emplace_back(shape.name, test::hostileHtml(shape, 4096));
    corpus.emplace_back("hostile-newsletter", test::hostileNewsletter("http://127.0.0.1:8999", "8999"));
    corpus.emplace_back("newsletter", reruvaz::test::newsletterHTML(20'000));

    const MailAuthBadge badge { MailAuthStatus::pass, MailAuthStatus::fail, MailAuthStatus::none };
    for (const auto& [name, html] : corpus) {
        SCOPED_TRACE(name);
        const MailPrivacyReport expected = shield::analyzeAndSanitize(html, true, false, badge).report;
        const MailPrivacyReport report = shield::ingestionReport(html, badge);
        EXPECT_EQ(report.blockedTrackers, expected.blockedTrackers);
        EXPECT_EQ(report.blockedPixelCount, expected.blockedPixelCount);
        EXPECT_EQ(report.externalImageCount, expected.externalImageCount);
        EXPECT_EQ(report.strippedUTMCount, expected.strippedUTMCount);
        EXPECT_EQ(report.authBadge, expected.authBadge);
    }
    EXPECT_EQ(shield::ingestionReport(std::nullopt, badge), MailPrivacyReport({}, 0, 0, 0, badge));
}

} // namespace
} // namespace zevezazi
