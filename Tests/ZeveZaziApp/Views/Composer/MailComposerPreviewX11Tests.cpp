// The composer's HTML preview drawn for real, on a private Xvfb: a person's click in the sheet's
// window shows the message as the recipients' mail programs will draw it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "Support/LocalHttpServer.h"
#include "Support/ViewModelHarness.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnLanguage;

const bool previewWebViewsReady = test::prepareWebViewEnvironment();

// Pixels of the picture within `tolerance` of `colour` on each channel.
int pixelsNear(const QImage& image, QColor colour, int tolerance = 12)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - colour.red()) <= tolerance
                    && std::abs(pixel.green() - colour.green()) <= tolerance
                    && std::abs(pixel.blue() - colour.blue()) <= tolerance
                ? 1
                : 0;
        }
    return count;
}

// The quote's blue left border and its pale fill, which a plain rich-text view never drew, show
// in the preview's picture; the remote address the markdown names is never asked for.
TEST(MailComposerPreview, AClickShowsTheQuoteAsRecipientsSeeIt)
{
    reruvaz::test::widgetApplication();
    reruvaz::test::LocalHttpServer server;
    server.addRoute({ .path = "/pixel.png", .headers = { { "Content-Type", "image/png" } }, .body = "x" });
    test::ViewModelHarness harness;
    auto& model = harness.open();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(language == ZirnLanguage::tr ? "tr" : "en");
        model.setLanguage(language);
        MailDraft draft;
        draft.accountID = model.accounts->front().id;
        draft.to = "friend@example.com";
        draft.subject = "Preview";
        draft.bodyText
            = "# Quarterly notes\n\nThe **numbers** are in.\n\n> Quoted from the last meeting:\n> growth held at "
              "four percent.\n\n- one\n- two\n\n![tracker]("
            + server.url("/pixel.png") + ")";
        MailComposerSheetView sheet(model, draft);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&sheet));

        QTest::mouseClick(sheet.previewSwitch(), Qt::LeftButton);
        auto* web = sheet.previewWebView();
        ASSERT_NE(web, nullptr);
        EXPECT_TRUE(web->isVisible());
        EXPECT_FALSE(sheet.bodyEditor()->isVisible());
        EXPECT_EQ(web->document(), MIMEComposer::htmlBody(sheet.uiState().draft));
        QSignalSpy loaded(web, &MailSandboxedWebView::loadFinished);
        ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds)) << "the preview did not load";
        EXPECT_TRUE(loaded.front().front().toBool());
        const QColor quoteBorder(0x3B, 0x82, 0xF6);
        const QColor quoteFill(0xF2, 0xF6, 0xFC);
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] {
            const QImage picture = web->grab().toImage();
            return pixelsNear(picture, quoteBorder) > 60 && pixelsNear(picture, quoteFill, 2) > 2000;
        })) << "the quote is not drawn with its border and fill";
        reruvaz::test::saveArtifact(
            sheet, std::string("MailComposerSheet-preview-drawn-") + (language == ZirnLanguage::tr ? "tr" : "en"));

        QTest::mouseClick(sheet.previewSwitch(), Qt::LeftButton);
        EXPECT_TRUE(sheet.bodyEditor()->isVisible());
        EXPECT_FALSE(web->isVisible());
        sheet.discardButton()->click();
    }
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().path;
}

// A link the writer put into the message opens as it will for its readers: a click on its blue
// words in the preview, through the sheet's window, hands the browser the address without its
// tracking parameters and loads nothing inside the preview. A mailto link opens no second message
// over the one being written.
TEST(MailComposerPreview, AClickOnALinkOpensItCleanedInTheBrowser)
{
    reruvaz::test::widgetApplication();
    test::ViewModelHarness harness;
    auto& model = harness.open();
    const struct {
        const char* link;
        std::vector<std::string> opened;
        const char* text = "Open the offer page here";
        int asked = 0; // the question before a link whose text names another host (answered Cancel)
    } links[] = {
        { "https://shop.example.com/offer?utm_source=mail&id=7", { "https://shop.example.com/offer?id=7" } },
        { "mailto:ada@example.com?subject=Hi", {} },
        // Quoted from a mail: it reads like the shop and leads elsewhere.
        { "https://shop-example.net/offer", {}, "www.shop.example.com", 1 },
    };
    for (const auto& row : links) {
        SCOPED_TRACE(row.link);
        MailDraft draft;
        draft.accountID = model.accounts->front().id;
        draft.to = "friend@example.com";
        draft.subject = "Offer";
        draft.bodyText = std::string("# [") + row.text + "](" + row.link + ")";
        MailComposerSheetView sheet(model, draft);
        std::vector<std::string> opened;
        sheet.setLinkOpener([&](std::string_view url) {
            opened.emplace_back(url);
            return true;
        });
        int asked = 0;
        sheet.setLinkConfirmation([&](const MailLinkMismatch&) {
            ++asked;
            return false;
        });
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&sheet));
        QTest::mouseClick(sheet.windowHandle(), Qt::LeftButton, {},
            sheet.previewSwitch()->mapTo(&sheet, sheet.previewSwitch()->rect().center()));
        auto* web = sheet.previewWebView();
        ASSERT_NE(web, nullptr);
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return web->loadCount() == 1; })) << "the preview did not load";

        // Where the link's blue words are drawn, as a person finds them.
        const QColor linkBlue(0x15, 0x58, 0xB0);
        QPoint linkAt;
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] {
            const QImage picture = web->grab().toImage();
            for (int y = 0; y < picture.height() && linkAt.isNull(); ++y)
                for (int x = 0; x < picture.width() && linkAt.isNull(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    if (std::abs(pixel.red() - linkBlue.red()) <= 24 && std::abs(pixel.green() - linkBlue.green()) <= 24
                        && std::abs(pixel.blue() - linkBlue.blue()) <= 24)
                        linkAt = QPoint(x, y);
                }
            return !linkAt.isNull();
        })) << "no link drawn in the preview";
        const QPoint inWindow = web->mapTo(&sheet, linkAt + QPoint(2, 2));
        QTest::mouseMove(sheet.windowHandle(), inWindow);
        QTest::mouseClick(sheet.windowHandle(), Qt::LeftButton, {}, inWindow);
        if (!row.opened.empty())
            ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !opened.empty(); })) << "the click opened nothing";
        else if (row.asked > 0)
            ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return asked > 0; })) << "the click asked nothing";
        else
            QTest::qWait(1500);
        EXPECT_EQ(opened, row.opened);
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(web->loadCount(), 1) << "the link loaded inside the preview";
        EXPECT_FALSE(*model.showComposerSheet && model.activeComposeDraft->has_value()
            && (*model.activeComposeDraft)->to == "ada@example.com");
        sheet.discardButton()->click();
    }
}

} // namespace
} // namespace zevezazi
