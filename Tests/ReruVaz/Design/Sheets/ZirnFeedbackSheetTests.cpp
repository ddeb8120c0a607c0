#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Sheets/ZirnFeedbackSheet.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"

namespace {

using namespace reruvaz;
namespace fs = std::filesystem;
using test::LocalHttpServer;
using namespace std::string_literals;

const char* const kE1en = "You can attach up to 5 screenshots.";
const char* const kE2en = "Each screenshot must be smaller than 5 MB.";

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage sampleImage(int width = 320, int height = 200)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    for (int x = 0; x < width; x += 2)
        image.setPixelColor(x, height / 2, Qt::white);
    return image;
}

std::string str(const QString& text) { return text.toStdString(); }

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A PNG signature, then filler up to `size` bytes.
std::string pngSized(std::size_t size)
{
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.resize(size, 'x');
    return bytes;
}

class FeedbackSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication(); }

    void SetUp() override { EXPECT_FALSE(language::setCurrent(ZirnLanguage::en)); }
    void TearDown() override { EXPECT_FALSE(language::setCurrent(ZirnLanguage::en)); }

    void answer(int status, std::string body, std::string gate = {})
    {
        LocalHttpServer::Route route { .method = "POST", .path = "/api/v1/feedback", .status = status };
        if (!body.empty() && body.front() == '{')
            route.headers = { { "Content-Type", "application/json" } };
        if (gate.empty())
            route.body = std::move(body);
        else
            route.chunks
                = std::vector<LocalHttpServer::Chunk> { { .data = std::move(body), .waitFor = std::move(gate) } };
        m_server.addRoute(route);
    }

    std::unique_ptr<ZirnFeedbackSheet> makeSheet(ZirnLanguage language = ZirnLanguage::en, bool closable = true)
    {
        std::function<void()> onClose;
        if (closable)
            onClose = [this] { ++m_closed; };
        auto sheet = std::make_unique<ZirnFeedbackSheet>("ZeveZazi", ZirnAppVersion { "1.0.0", "100" },
            ZirnProductPalette::deepCobalt, language, m_server.url("/"), onClose);
        sheet->resize(620, 900);
        sheet->show();
        return sheet;
    }

    static void fill(ZirnFeedbackSheet& sheet, const QString& email, const QString& message)
    {
        sheet.emailField()->setText(email);
        sheet.nameField()->setText(QStringLiteral("Ada"));
        sheet.subjectField()->setText(QStringLiteral("Inbox crash"));
        sheet.messageEditor()->setPlainText(message);
    }

    static bool settled(ZirnFeedbackSheet& sheet)
    {
        return reruvaz::test::waitWithEvents([&] { return !sheet.state().isSubmitting; });
    }

    std::vector<std::pair<std::string, std::string>> sentFields()
    {
        std::vector<std::pair<std::string, std::string>> fields;
        const auto seen = m_server.requests();
        if (seen.size() != 1)
            return fields;
        for (const auto& part : seen[0].multipart.value_or(std::vector<LocalHttpServer::MultipartPart> {}))
            fields.emplace_back(part.name.value_or("?"), part.body);
        return fields;
    }

    std::string field(std::string_view name)
    {
        for (const auto& [key, value] : sentFields())
            if (key == name)
                return value;
        return "<missing>";
    }

    LocalHttpServer m_server;
    test::TempDir m_dir;
    int m_closed = 0;
};

TEST_F(FeedbackSheet, FreshSheetShowsTheFeatureTileAndEmptyInputsInEachLanguage)
{
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr, ZirnLanguage::ar }) {
        auto sheet = makeSheet(language);
        EXPECT_EQ(sheet->layoutDirection(), language == ZirnLanguage::ar ? Qt::RightToLeft : Qt::LeftToRight);
        for (const auto kind : allFeedbackKinds())
            EXPECT_EQ(sheet->kindTile(kind)->isChecked(), kind == ZirnFeedbackKind::feature);
        EXPECT_TRUE(sheet->emailField()->text().isEmpty());
        EXPECT_TRUE(sheet->messageEditor()->toPlainText().isEmpty());
        EXPECT_FALSE(sheet->isErrorBannerShown());
        EXPECT_TRUE(sheet->hintLabel()->isHidden());
        EXPECT_TRUE(sheet->thumbnails().empty());
        EXPECT_TRUE(sheet->submitButton()->isEnabled());
        EXPECT_FALSE(sheet->isSpinnerShown());
        if (language == ZirnLanguage::tr) {
            EXPECT_EQ(sheet->submitButton()->text(), QStringLiteral("Geri Bildirimi Gönder"));
        } else if (language == ZirnLanguage::en) {
            EXPECT_EQ(sheet->submitButton()->text(), QStringLiteral("Send Feedback"));
        }
        QTest::mouseClick(sheet->kindTile(ZirnFeedbackKind::bug), Qt::LeftButton);
        EXPECT_EQ(sheet->state().kind, ZirnFeedbackKind::bug);
        EXPECT_TRUE(sheet->kindTile(ZirnFeedbackKind::bug)->isChecked());
        EXPECT_FALSE(sheet->kindTile(ZirnFeedbackKind::feature)->isChecked());
        EXPECT_FALSE(test::saveArtifact(*sheet, "ZirnFeedbackSheet-form-" + std::string(toRaw(language))).empty());
    }
}

// While the peer holds its reply the form says so; what is typed afterwards is not sent.
// Opened in a window of its own, as the program shows it, the form takes what is typed in its first
// field: the close button had the focus, where Space or Return pressed at once closed the form.
// Escape still closes it.
TEST_F(FeedbackSheet, TypingStartsInTheEmailFieldAndEscapeCloses)
{
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(std::string(toRaw(language)));
        QDialog form;
        auto* layout = new QVBoxLayout(&form);
        auto* sheet = new ZirnFeedbackSheet(
            "ZeveZazi", ZirnAppVersion { "1.0.0", "100" }, ZirnProductPalette::deepCobalt, language, m_server.url("/"),
            [this] { ++m_closed; }, &form);
        layout->addWidget(sheet);
        const int closed = m_closed;
        form.show();
        form.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(&form));
        EXPECT_EQ(QApplication::focusWidget(), sheet->emailField());
        for (const char key : std::string("ada"))
            QTest::keyClick(form.windowHandle(), key);
        EXPECT_EQ(sheet->emailField()->text(), QStringLiteral("ada"));
        QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
        EXPECT_EQ(m_closed, closed + 1);
    }
}

TEST_F(FeedbackSheet, AValidNoteReachesThePeerWholeAndTheReceiptShowsItsReference)
{
    answer(200,
        R"({"reference_code":"FB-2026-42","attachments_count":1,"message":"Thanks, <b>we read</b> every note."})",
        "reply");
    auto sheet = makeSheet();
    fill(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("The inbox crashes when I open it, twice today."));
    QTest::mouseClick(sheet->kindTile(ZirnFeedbackKind::bug), Qt::LeftButton);
    const QString pngPath = QString::fromStdString((m_dir.path() / "shot.png").string());
    sampleImage().save(pngPath, "PNG");
    sheet->addScreenshotFiles({ pngPath });
    ASSERT_EQ(sheet->state().screenshots.size(), 1u);

    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->state().isSubmitting);
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    EXPECT_TRUE(sheet->isSpinnerShown());
    EXPECT_EQ(sheet->submitButton()->text(), QStringLiteral("Sending…"));
    EXPECT_TRUE(sheet->browserButton()->isEnabled());
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !m_server.requests().empty(); }));
    EXPECT_FALSE(test::saveArtifact(*sheet, "ZirnFeedbackSheet-sending-en").empty());
    sheet->messageEditor()->setPlainText(QStringLiteral("Edited after pressing send."));
    m_server.openGate("reply");
    ASSERT_TRUE(settled(*sheet));

    EXPECT_EQ(field("email"), "ada@example.com");
    EXPECT_EQ(field("message"), "The inbox crashes when I open it, twice today.");
    EXPECT_EQ(field("type"), "bug");
    const auto parts = m_server.requests()[0].multipart.value_or(std::vector<LocalHttpServer::MultipartPart> {});
    const auto image
        = std::find_if(parts.begin(), parts.end(), [](const auto& part) { return part.filename.has_value(); });
    ASSERT_NE(image, parts.end());
    EXPECT_EQ(
        image->body, std::string(sheet->state().screenshots[0].data.begin(), sheet->state().screenshots[0].data.end()));

    ASSERT_TRUE(sheet->isReceiptShown());
    EXPECT_EQ(sheet->receiptReference()->text(), QStringLiteral("Reference: FB-2026-42"));
    EXPECT_EQ(sheet->receiptMessage()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet->receiptMessage()->text(), QStringLiteral("Thanks, <b>we read</b> every note."));
    EXPECT_EQ(sheet->receiptAttachments()->text(), QStringLiteral("\U0001F4F7 1"));
    ASSERT_NE(sheet->doneButton(), nullptr);
    EXPECT_FALSE(test::saveArtifact(*sheet, "ZirnFeedbackSheet-receipt-en").empty());
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_EQ(m_closed, 1);

    // Another note keeps who is writing and what about; the note itself starts empty.
    QTest::mouseClick(sheet->sendAnotherButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isReceiptShown());
    EXPECT_EQ(sheet->state().kind, ZirnFeedbackKind::bug);
    EXPECT_EQ(sheet->emailField()->text(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Ada"));
    EXPECT_TRUE(sheet->subjectField()->text().isEmpty());
    EXPECT_TRUE(sheet->messageEditor()->toPlainText().isEmpty());
    EXPECT_TRUE(sheet->state().screenshots.empty());
    EXPECT_TRUE(sheet->thumbnails().empty());
    EXPECT_FALSE(sheet->isErrorBannerShown());
}

TEST_F(FeedbackSheet, ABare2xxGivesTheStandInReferenceInTheSheetsLanguage)
{
    answer(204, "");
    auto sheet = makeSheet(ZirnLanguage::tr, false);
    fill(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("Gelen kutusu açılırken çöküyor."));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(*sheet));
    ASSERT_TRUE(sheet->isReceiptShown());
    EXPECT_EQ(sheet->receiptReference()->text(), QStringLiteral("Takip Kodu: ZIRN-FB-OK"));
    EXPECT_EQ(sheet->receiptMessage()->text(), QStringLiteral("Teşekkürler! Geri bildiriminiz bize ulaştı."));
    EXPECT_TRUE(sheet->receiptAttachments()->isHidden());
    EXPECT_EQ(sheet->doneButton(), nullptr);
    EXPECT_FALSE(test::saveArtifact(*sheet, "ZirnFeedbackSheet-receipt-tr").empty());
}

TEST_F(FeedbackSheet, ARejectionShowsTheServersMessageAsPlainTextAndKeepsTheForm)
{
    answer(422, R"({"message":"<img src=\"file:///etc/passwd\">Spam detected"})");
    auto sheet = makeSheet();
    fill(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("A long enough description."));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(*sheet));
    EXPECT_FALSE(sheet->isReceiptShown());
    ASSERT_TRUE(sheet->isErrorBannerShown());
    EXPECT_EQ(sheet->errorBanner()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet->errorBanner()->text(), QStringLiteral("<img src=\"file:///etc/passwd\">Spam detected"));
    EXPECT_EQ(sheet->emailField()->text(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(sheet->messageEditor()->toPlainText(), QStringLiteral("A long enough description."));
    EXPECT_TRUE(sheet->submitButton()->isEnabled());
    EXPECT_FALSE(test::saveArtifact(*sheet, "ZirnFeedbackSheet-rejected-en").empty());
}

// Sent from the bottom of a form too tall for its window, clicked through the window as a person
// does: the spinner stays in sight while the service holds its answer, and its refusal comes into
// sight beside the button. The scroll area used to follow the focus to the close button at the
// top, so the send looked like a click that did nothing.
TEST_F(FeedbackSheet, TheSpinnerAndTheErrorStayInSightOfTheButtonThatSent)
{
    answer(422, R"({"message":"Spam detected"})", "answer");
    auto sheet = makeSheet();
    sheet->resize(620, 560);
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(sheet.get()));
    fill(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("A long enough description."));
    QAbstractButton* submit = sheet->submitButton();
    const auto wholeInSight
        = [](QWidget* widget) { return widget->visibleRegion().boundingRect().height() == widget->height(); };
    // The wheel over the form, as a person scrolls down to the button.
    auto* scroll = sheet->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scroll, nullptr);
    for (int turn = 0; turn < 30 && !wholeInSight(submit); ++turn) {
        const QPointF at(scroll->viewport()->width() / 2.0, scroll->viewport()->height() / 2.0);
        QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(wholeInSight(submit)) << "the button was never scrolled to";
    QTest::mouseClick(sheet->windowHandle(), Qt::LeftButton, {}, submit->mapTo(sheet.get(), submit->rect().center()));
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !m_server.requests().empty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->state().isSubmitting);
    EXPECT_TRUE(wholeInSight(submit)) << "the spinner went out of sight";
    m_server.openGate("answer");
    ASSERT_TRUE(settled(*sheet));
    ASSERT_TRUE(sheet->isErrorBannerShown());
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return wholeInSight(sheet->errorBanner()); }))
        << "the error is out of sight";
    EXPECT_TRUE(wholeInSight(submit));
}

// The service's checks fail before anything is sent, worded in the application's language.
TEST_F(FeedbackSheet, AnInvalidNoteSendsNothingAndKeepsTheFields)
{
    struct Case {
        const char* email;
        const char* message;
        ZirnLanguage current;
        const char* shown;
    };
    const Case cases[] = {
        { "ada@examplecom", "Long enough text.", ZirnLanguage::en, "Please enter a valid email address." },
        { " a@b. ", "Long enough text.", ZirnLanguage::en, "Please enter a valid email address." },
        { "ada@example.com", "  123456789  ", ZirnLanguage::en,
            "Please write a bit more detail (at least 10 characters)." },
        { "ada@example.com", "short", ZirnLanguage::tr, "Lütfen en az 10 karakterlik kısa bir açıklama yazın." },
        { "nope", "Long enough text.", ZirnLanguage::tr, "Lütfen geçerli bir e-posta adresi girin." },
    };
    answer(200, R"({"reference_code":"X"})");
    for (const auto& c : cases) {
        EXPECT_FALSE(language::setCurrent(c.current));
        auto sheet = makeSheet(ZirnLanguage::en);
        fill(*sheet, QString::fromUtf8(c.email), QString::fromUtf8(c.message));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        ASSERT_TRUE(settled(*sheet));
        EXPECT_EQ(str(sheet->errorBanner()->text()), c.shown) << c.email << " / " << c.message;
        EXPECT_EQ(sheet->emailField()->text(), QString::fromUtf8(c.email));
        EXPECT_EQ(sheet->messageEditor()->toPlainText(), QString::fromUtf8(c.message));
        EXPECT_FALSE(sheet->isReceiptShown());
    }
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(FeedbackSheet, ClosingWhileSendingIsSafe)
{
    answer(200, R"({"reference_code":"FB-9"})", "late");
    auto sheet = makeSheet();
    fill(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("Closed before the answer came."));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !m_server.requests().empty(); }));
    sheet.reset();
    m_server.openGate("late");
    WorkerPool::shared().waitUntilIdle();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(field("email"), "ada@example.com");
}

TEST_F(FeedbackSheet, EscapeAndTheCloseButtonRunOnCloseOnlyWhenThereIsOne)
{
    for (const bool closable : { true, false }) {
        m_closed = 0;
        auto sheet = makeSheet(ZirnLanguage::en, closable);
        sheet->activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(sheet.get()));
        sheet->emailField()->setFocus();
        QTest::keyClick(sheet->emailField(), Qt::Key_Escape);
        EXPECT_EQ(m_closed, closable ? 1 : 0);
        EXPECT_EQ(sheet->closeButton() != nullptr, closable);
        if (closable) {
            QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
            EXPECT_EQ(m_closed, 2);
        }
    }
}

TEST_F(FeedbackSheet, MediaTypesFollowTheBytesThenTheExtension)
{
    struct Case {
        std::string bytes;
        const char* name;
        const char* type;
    };
    const std::string png("\x89PNG\r\n\x1a\nrest", 12);
    const Case cases[] = {
        { png, "photo.jpg", "image/png" },
        { "\xff\xd8\xff\xe0rest", "shot.png", "image/jpeg" },
        { "GIF89a...", "x.png", "image/gif" },
        { "RIFF\x10\0\0\0WEBPVP8 "s, "x.png", "image/webp" },
        { "RIFF\x10\0\0\0WAVEfmt "s, "x.webp", "image/webp" },
        { "text", "Photo.JPG", "image/jpeg" },
        { "text", "a.JpEg", "image/jpeg" },
        { "text", "Anim.GIF", "image/gif" },
        { "text", "x.bmp", "image/png" },
        { "text", "noextension", "image/png" },
        { "", "dir.jpg/file", "image/png" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZirnFeedbackIntake::imageMimeType(c.bytes, c.name), c.type) << c.name;
}

// Files: bounded reads, the limit exact, the count capped, hostile entries named in a hint.
TEST_F(FeedbackSheet, ChosenFilesAreCheckedBeforeTheyAreTaken)
{
    const auto path = [&](const char* name) { return QString::fromStdString((m_dir.path() / name).string()); };
    writeBytes(m_dir.path() / "exact.png", pngSized(5'242'880));
    writeBytes(m_dir.path() / "over.png", pngSized(5'242'881));
    writeBytes(m_dir.path() / "Photo.PNG", std::string(encoded(sampleImage(), "JPEG").toStdString()));
    writeBytes(m_dir.path() / "empty.png", "");
    fs::create_directories(m_dir.path() / "folder.png");
    ASSERT_EQ(::mkfifo((m_dir.path() / "x.png").c_str(), 0600), 0);

    auto sheet = makeSheet();
    // A FIFO would block a plain read forever; it is refused at once.
    sheet->addScreenshotFiles({ path("x.png") });
    EXPECT_TRUE(sheet->state().screenshots.empty());
    EXPECT_EQ(
        str(sheet->hintLabel()->text()), "“x.png” could not be read (it is not a regular file). Choose another image.");
    sheet->addScreenshotFiles({ path("empty.png") });
    EXPECT_EQ(str(sheet->hintLabel()->text()), "“empty.png” is empty. Choose another image.");
    sheet->addScreenshotFiles({ path("folder.png") });
    EXPECT_TRUE(sheet->hintLabel()->text().startsWith(QStringLiteral("“folder.png” could not be read (")));
    EXPECT_FALSE(sheet->isErrorBannerShown());

    sheet->addScreenshotFiles({ path("over.png"), path("exact.png"), path("Photo.PNG") });
    ASSERT_EQ(sheet->state().screenshots.size(), 2u);
    EXPECT_EQ(str(sheet->errorBanner()->text()), kE2en);
    EXPECT_EQ(sheet->state().screenshots[0].data.size(), 5'242'880u);
    EXPECT_EQ(sheet->state().screenshots[0].filename, "exact.png");
    EXPECT_EQ(sheet->state().screenshots[1].mimeType, "image/jpeg");
    const auto shown = sheet->thumbnails();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].second.isNull()); // filler behind a PNG signature
    EXPECT_FALSE(shown[1].second.isNull());

    // Thumbnails are decoded once: removing one redraws the strip with the same picture.
    const qint64 key = shown[1].second.cacheKey();
    sheet->addScreenshotFiles({ path("Photo.PNG"), path("Photo.PNG") });
    ASSERT_EQ(sheet->state().screenshots.size(), 4u);
    EXPECT_FALSE(sheet->isErrorBannerShown());
    EXPECT_FALSE(test::saveArtifact(*sheet, "ZirnFeedbackSheet-thumbnails-en").empty());
    QTest::mouseClick(sheet->removeButton(shown[0].first), Qt::LeftButton);
    ASSERT_EQ(sheet->thumbnails().size(), 3u);
    EXPECT_EQ(sheet->thumbnails()[0].second.cacheKey(), key);
    sheet->addScreenshotFiles({ path("Photo.PNG") });

    // Four attached and three chosen: the first is taken, then the limit stops the rest.
    ASSERT_EQ(sheet->state().screenshots.size(), 4u);
    EXPECT_FALSE(language::setCurrent(ZirnLanguage::tr));
    sheet->addScreenshotFiles({ path("Photo.PNG"), path("Photo.PNG"), path("x.png") });
    EXPECT_EQ(sheet->state().screenshots.size(), 5u);
    EXPECT_EQ(str(sheet->errorBanner()->text()), "En fazla 5 ekran görüntüsü ekleyebilirsiniz.");
}

TEST_F(FeedbackSheet, AHugeImageHeaderAllocatesNothing)
{
    // A valid PNG header announcing 30000 × 30000 pixels, followed by no real data.
    QByteArray png = encoded(sampleImage(4, 4), "PNG");
    // IHDR width and height sit at bytes 16..23; the CRC is left stale, as a hostile file would.
    const auto put = [&](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    };
    put(16, 30000);
    put(20, 30000);
    EXPECT_TRUE(ZirnFeedbackIntake::thumbnail(png, QSize(112, 68)).isNull());
    const QByteArray good = encoded(sampleImage(), "PNG");
    const QImage picture = ZirnFeedbackIntake::thumbnail(good, QSize(112, 68));
    EXPECT_EQ(picture.size(), QSize(112, 68));
}

TEST_F(FeedbackSheet, TheClipboardGivesAPngOrAHint)
{
    auto sheet = makeSheet();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    QTest::mouseClick(sheet->pasteButton(), Qt::LeftButton);
    EXPECT_EQ(str(sheet->hintLabel()->text()),
        "No image found on the clipboard right now. Take a screenshot first, then click Paste.");
    EXPECT_TRUE(sheet->state().screenshots.empty());

    const QByteArray png = encoded(sampleImage(), "PNG");
    auto* pngData = new QMimeData;
    pngData->setData(QStringLiteral("image/png"), png);
    clipboard->setMimeData(pngData);
    QTest::mouseClick(sheet->pasteButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->state().screenshots.size(), 1u);
    // A copy: the next paste may move the list's elements.
    const auto first = sheet->state().screenshots[0];
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(first.data.data()), static_cast<qsizetype>(first.data.size())), png);
    EXPECT_EQ(first.mimeType, "image/png");
    EXPECT_TRUE(first.filename.starts_with("clipboard-"));
    EXPECT_EQ(str(sheet->hintLabel()->text()), "Screenshot pasted from clipboard.");

    const QByteArray tiff = encoded(sampleImage(200, 100), "TIFF");
    ASSERT_FALSE(tiff.isEmpty()) << "the TIFF image plugin (qt6-image-formats-plugins) is missing";
    auto* tiffData = new QMimeData;
    tiffData->setData(QStringLiteral("image/tiff"), tiff);
    clipboard->setMimeData(tiffData);
    QTest::mouseClick(sheet->pasteButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->state().screenshots.size(), 2u);
    const auto& converted = sheet->state().screenshots[1];
    EXPECT_NE(converted.id, first.id);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(
        QByteArray(reinterpret_cast<const char*>(converted.data.data()), static_cast<qsizetype>(converted.data.size())),
        "PNG"));
    EXPECT_EQ(decoded.size(), QSize(200, 100));

    // Full: the clipboard is not read and the hint stays.
    const QString hint = sheet->hintLabel()->text();
    const std::string pngPath = (m_dir.path() / "s.png").string();
    sampleImage().save(QString::fromStdString(pngPath), "PNG");
    sheet->addScreenshotFiles(
        { QString::fromStdString(pngPath), QString::fromStdString(pngPath), QString::fromStdString(pngPath) });
    ASSERT_EQ(sheet->state().screenshots.size(), 5u);
    clipboard->clear();
    QTest::mouseClick(sheet->pasteButton(), Qt::LeftButton);
    EXPECT_EQ(str(sheet->errorBanner()->text()), kE1en);
    EXPECT_EQ(sheet->hintLabel()->text(), hint);
    EXPECT_EQ(sheet->state().screenshots.size(), 5u);
}

TEST_F(FeedbackSheet, TheFileDialogAddsTheChosenFiles)
{
    const QString pngPath = QString::fromStdString((m_dir.path() / "dialog.png").string());
    sampleImage().save(pngPath, "PNG");
    auto sheet = makeSheet();
    QTimer::singleShot(0, [&] {
        auto* dialog = sheet->findChild<QFileDialog*>(QStringLiteral("screenshotDialog"));
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(pngPath);
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->state().screenshots.size(), 1u);
    EXPECT_EQ(sheet->state().screenshots[0].filename, "dialog.png");

    QTimer::singleShot(0, [&] { sheet->findChild<QFileDialog*>(QStringLiteral("screenshotDialog"))->reject(); });
    QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->state().screenshots.size(), 1u);
}

// The real xdg-open, with a BROWSER that writes down what it was asked to open; nothing typed goes with it.
TEST_F(FeedbackSheet, TheBrowserButtonOpensThePageForTheChosenKind)
{
    const fs::path record = m_dir.path() / "opened.txt";
    const fs::path browser = m_dir.path() / "record-browser";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    fs::create_directories(m_dir.path() / "empty");
    ::setenv("BROWSER", browser.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (m_dir.path() / "empty").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (m_dir.path() / "empty").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("DESKTOP_SESSION");

    auto sheet = makeSheet(ZirnLanguage::tr);
    fill(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("Not part of the page address."));
    QTest::mouseClick(sheet->kindTile(ZirnFeedbackKind::bug), Qt::LeftButton);
    QTest::mouseClick(sheet->browserButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->lastBrowserHint().isEmpty()) << str(sheet->lastBrowserHint());
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] {
        std::ifstream in(record);
        return in && in.peek() != std::ifstream::traits_type::eof();
    }));
    std::ifstream in(record);
    const std::string opened((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(opened.rfind(m_server.url("/tr/geri-bildirim?type=bug&"), 0), 0u) << opened;
    EXPECT_EQ(opened.find("ada"), std::string::npos) << opened;
    EXPECT_TRUE(m_server.requests().empty());
    ::unsetenv("BROWSER");
}

} // namespace
