// The composer's HTML preview drawn for real, on a private Xvfb: a person's click in the sheet's
// window shows the message as the recipients' mail programs will draw it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <string>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "Support/LocalHttpServer.h"
#include "Support/ViewModelHarness.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"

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
            count += std::abs(pixel.red() - colour.red()) <= tolerance && std::abs(pixel.green() - colour.green()) <= tolerance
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
        draft.bodyText = "# Quarterly notes\n\nThe **numbers** are in.\n\n> Quoted from the last meeting:\n> growth held at "
                         "four percent.\n\n- one\n- two\n\n![tracker](" + server.url("/pixel.png") + ")";
        MailComposerSheetView sheet(model, draft);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

        QTest::mouseClick(sheet.previewSwitch(), Qt::LeftButton);
        auto* web = sheet.previewWebView();
        ASSERT_NE(web, nullptr);
        EXPECT_TRUE(web->isVisible());
        EXPECT_FALSE(sheet.bodyEditor()->isVisible());
        EXPECT_EQ(web->document(), MIMEComposer::htmlBody(sheet.uiState().draft));
        QSignalSpy loaded(web, &MailSandboxedWebView::loadFinished);
        ASSERT_TRUE(loaded.wait(60000)) << "the preview did not load";
        EXPECT_TRUE(loaded.front().front().toBool());
        const QColor quoteBorder(0x3B, 0x82, 0xF6);
        const QColor quoteFill(0xF2, 0xF6, 0xFC);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QImage picture = web->grab().toImage();
            return pixelsNear(picture, quoteBorder) > 60 && pixelsNear(picture, quoteFill, 2) > 2000;
        }, 60000)) << "the quote is not drawn with its border and fill";
        reruvaz::test::saveArtifact(sheet, std::string("MailComposerSheet-preview-drawn-") + (language == ZirnLanguage::tr ? "tr" : "en"));

        QTest::mouseClick(sheet.previewSwitch(), Qt::LeftButton);
        EXPECT_TRUE(sheet.bodyEditor()->isVisible());
        EXPECT_FALSE(web->isVisible());
        sheet.discardButton()->click();
    }
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().path;
}

} // namespace
} // namespace zevezazi
