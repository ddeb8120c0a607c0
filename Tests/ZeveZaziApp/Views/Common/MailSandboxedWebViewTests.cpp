#include <gtest/gtest.h>

#include <QUrl>

#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"

namespace {

using namespace zevezazi;

// Where a clicked link may go and which requests a page may make: only the document itself, and
// http(s) images once the message's remote images are allowed.
TEST(MailSandboxedWebViewTest, LinkAndRequestTables)
{
    const struct {
        const char* url;
        MailLinkAction action;
    } links[] = {
        { "https://example.com/a?utm_source=x", MailLinkAction::openInBrowser },
        { "HTTP://example.com/", MailLinkAction::openInBrowser },
        { "mailto:ada@example.com?subject=Hi", MailLinkAction::compose },
        { "javascript:alert(1)", MailLinkAction::ignore },
        { "file:///etc/passwd", MailLinkAction::ignore },
        { "data:text/html,<b>x</b>", MailLinkAction::ignore },
        { "#anchor", MailLinkAction::ignore },
        { "http:///nohost", MailLinkAction::ignore },
        { "zevezazi-mail:7", MailLinkAction::ignore },
    };
    for (const auto& row : links)
        EXPECT_EQ(mailLinkAction(QUrl(QString::fromUtf8(row.url))), row.action) << row.url;

    const QUrl document(QStringLiteral("zevezazi-mail:3"));
    const struct {
        const char* url;
        bool isImage;
        bool imagesAllowed;
        bool allowed;
    } requests[] = {
        { "zevezazi-mail:3", false, false, true },
        { "zevezazi-mail:3#top", false, false, true },
        { "zevezazi-mail:4", false, true, false },
        { "https://cdn.example.com/a.png", true, false, false },
        { "https://cdn.example.com/a.png", true, true, true },
        { "https://cdn.example.com/a.css", false, true, false },
        { "file:///etc/passwd", true, true, false },
        { "data:image/png;base64,AAAA", true, true, false },
    };
    for (const auto& row : requests)
        EXPECT_EQ(
            mailRequestAllowed(QUrl(QString::fromUtf8(row.url)), row.isImage, document, row.imagesAllowed), row.allowed)
            << row.url << " image " << row.isImage << " allowed " << row.imagesAllowed;
}

} // namespace
