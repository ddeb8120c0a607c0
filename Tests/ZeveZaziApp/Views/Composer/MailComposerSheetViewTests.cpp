#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ReruVaz/AI/ZirnAIClient.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnToastBanner.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "Support/DesktopPalettes.h"
#include "Support/LocalHttpServer.h"
#include "Support/ViewModelHarness.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetFilePanels.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"
#include "ZeveZaziCore/AI/MailAIService.h"
#include "ZeveZaziCore/Composer/DraftSendFingerprint.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/PluginEngines/ViveDozevEngine.h"

namespace zevezazi {
namespace {

using namespace std::chrono_literals;
using reruvaz::ZirnLanguage;

const bool composerWebViewsReady = test::prepareWebViewEnvironment();

class MailComposerSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reruvaz::test::widgetApplication();
        vm = &h.open(); // the demo inbox: a send stores a copy in Sent
    }

    MailDraft newDraft() const
    {
        MailDraft draft;
        draft.accountID = vm->accounts->front().id;
        return draft;
    }

    const MailDraft* storedDraft(const reruvaz::Uuid& id) const
    {
        const auto& list = *vm->drafts;
        const auto found = std::find_if(list.begin(), list.end(), [&](const MailDraft& d) { return d.id == id; });
        return found == list.end() ? nullptr : &*found;
    }

    bool inOutbox(const reruvaz::Uuid& id) const
    {
        const auto& list = *vm->scheduledDrafts;
        return std::any_of(list.begin(), list.end(), [&](const MailDraft& d) { return d.id == id; });
    }

    std::size_t sentWithSubject(const std::string& subject) const
    {
        return static_cast<std::size_t>(std::count_if(vm->messages->begin(), vm->messages->end(),
            [&](const auto& m) { return m->mailbox == MailMailboxKind::sent && m->subject == subject; }));
    }

    // Lets work on the workers and what it posts back finish.
    void drain()
    {
        for (int i = 0; i < 3; ++i) {
            reruvaz::WorkerPool::shared().waitUntilIdle();
            h.loop->runPending();
        }
    }

    // Shows the sheet as the window that takes the keyboard, as a person's would be.
    static bool showActive(QWidget& sheet)
    {
        sheet.show();
        sheet.activateWindow();
        return reruvaz::test::waitUntilActive(&sheet);
    }

    // The picture under a light and a dark desktop palette, kept side by side. The sheet paints
    // its own ground and text, so the two must look alike: almost no pixel may differ.
    static void keepPictures(QWidget& widget, const std::string& name)
    {
        const QPalette original = QApplication::palette();
        QImage pictures[2];
        for (const bool dark : { false, true }) {
            QApplication::setPalette(reruvaz::test::desktopPalette(dark));
            const auto path = reruvaz::test::saveArtifact(widget, name + (dark ? "-dark" : "-light"));
            EXPECT_FALSE(path.empty()) << name;
            pictures[dark ? 1 : 0] = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        }
        QApplication::setPalette(original);
        ASSERT_EQ(pictures[0].size(), pictures[1].size()) << name;
        std::int64_t differing = 0;
        for (int y = 0; y < pictures[0].height(); ++y) {
            const auto* light = reinterpret_cast<const QRgb*>(pictures[0].constScanLine(y));
            const auto* dark = reinterpret_cast<const QRgb*>(pictures[1].constScanLine(y));
            for (int x = 0; x < pictures[0].width(); ++x) {
                const int delta = std::max({ std::abs(qRed(light[x]) - qRed(dark[x])),
                    std::abs(qGreen(light[x]) - qGreen(dark[x])), std::abs(qBlue(light[x]) - qBlue(dark[x])) });
                differing += delta > 24 ? 1 : 0;
            }
        }
        const double share = static_cast<double>(differing) / (pictures[0].width() * pictures[0].height());
        EXPECT_LT(share, 0.01) << name << ": " << differing << " pixels differ between the light and the dark palette";
    }

    // Whether the label shows the bundled glyph of the symbol (not the neutral stand-in of a name
    // the symbol table lacks).
    static bool showsSymbol(const QLabel* label, std::string_view symbol)
    {
        const QPixmap shown = label->pixmap();
        if (shown.isNull() || !reruvaz::ZirnSymbols::iconFile(symbol))
            return false;
        const QPixmap expected = reruvaz::ZirnSymbols::pixmap(symbol, reruvaz::ZirnGlassTokens::textSecondary(),
            static_cast<int>(std::lround(shown.height() / shown.devicePixelRatio())), shown.devicePixelRatio());
        return shown.toImage() == expected.toImage();
    }

    static std::string languageName(ZirnLanguage language) { return language == ZirnLanguage::tr ? "tr" : "en"; }

    test::ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;
};

TEST_F(MailComposerSheetTest, EscapeKeepsTheTypedTextAsADraftThatAFreshViewModelFinds)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        const MailDraft draft = newDraft();
        vm->showComposerSheet.set(true);
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        QTest::keyClicks(sheet.toField(), QStringLiteral("ayse@example.com"));
        // Typed as input methods hand in text: key clicks carry only ASCII.
        sheet.subjectField()->insert(QStringLiteral("Öğle yemeği"));
        sheet.bodyEditor()->insertPlainText(QStringLiteral("Yarın **12:30** uygun mu?"));
        EXPECT_TRUE(sheet.sendButton()->isEnabled());
        // The close mark is a bare symbol: it names itself on hover.
        EXPECT_EQ(reruvaz::test::shownTooltip(*sheet.findChild<QAbstractButton*>(QStringLiteral("composerClose"))),
            language == ZirnLanguage::en ? "Close" : "Kapat");
        keepPictures(sheet, "MailComposerSheet-form-" + languageName(language));
        const std::string toastBefore = vm->toastMessage->value_or("");

        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(*vm->showComposerSheet);
        EXPECT_EQ(vm->toastMessage->value_or(""), toastBefore); // silent

        vm->waitForPendingSaves();
        vm = &h.open();
        const MailDraft* saved = storedDraft(draft.id);
        ASSERT_NE(saved, nullptr) << languageName(language);
        EXPECT_EQ(saved->to, "ayse@example.com");
        EXPECT_EQ(saved->subject, "Öğle yemeği");
        EXPECT_EQ(saved->bodyText, "Yarın **12:30** uygun mu?");
    }
}

// Closed any way but Save Draft, Send or Discard, the sheet keeps what was written in it as a
// draft; a new message nobody touched (at most the signature it opened with) leaves nothing,
// while one opened with recipients (a link, a reply) is kept as it came.
TEST_F(MailComposerSheetTest, TheCloseTimeSaveKeepsEveryChangeAndNothingElse)
{
    struct Case {
        const char* name;
        const char* openedBody;
        std::function<void(MailComposerSheetView&)> edit;
        bool kept;
    };
    const auto attachment = (h.dir().path() / "report.pdf").string();
    std::ofstream(attachment) << "%PDF";
    const Case cases[] = {
        { "blank", "", [](MailComposerSheetView&) {}, false },
        { "only the signature it opened with", "\n\n--\nAda", [](MailComposerSheetView&) {}, false },
        { "blank typed into", "",
            [](MailComposerSheetView& sheet) { sheet.bodyEditor()->insertPlainText(QStringLiteral("\n")); }, false },
        { "a word above the signature", "\n\n--\nAda",
            [](MailComposerSheetView& sheet) {
                auto cursor = sheet.bodyEditor()->textCursor();
                cursor.movePosition(QTextCursor::Start);
                sheet.bodyEditor()->setTextCursor(cursor);
                sheet.bodyEditor()->insertPlainText(QStringLiteral("Thanks"));
            },
            true },
        { "only cc", "",
            [](MailComposerSheetView& sheet) { QTest::keyClicks(sheet.ccField(), QStringLiteral("cc@example.com")); },
            true },
        { "only bcc", "",
            [](MailComposerSheetView& sheet) { QTest::keyClicks(sheet.bccField(), QStringLiteral("bcc@example.com")); },
            true },
        { "only a body", "",
            [](MailComposerSheetView& sheet) { sheet.bodyEditor()->insertPlainText(QStringLiteral("hello")); }, true },
        { "only an attachment", "",
            [&attachment](MailComposerSheetView& sheet) {
                QMimeData data;
                data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(attachment)) });
                QWidget* target = sheet.bodyEditor()->viewport();
                QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(target, &enter);
                QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(target, &dropped);
                EXPECT_EQ(sheet.uiState().draft.attachmentPaths.size(), 1u);
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailDraft draft = newDraft();
        draft.bodyText = c.openedBody;
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        c.edit(sheet);
        sheet.close(); // the window's own close, as the desktop sends it
        EXPECT_EQ(storedDraft(draft.id) != nullptr, c.kept);
    }

    MailDraft fromLink = newDraft();
    fromLink.to = "ada@example.org";
    fromLink.subject = "From a link";
    {
        MailComposerSheetView sheet(*vm, fromLink);
        sheet.show();
        sheet.close();
    }
    EXPECT_NE(storedDraft(fromLink.id), nullptr);

    // A stored draft opened and closed unchanged stays as it was stored.
    MailDraft stored = newDraft();
    stored.subject = "Kept";
    vm->saveDraft(stored, true);
    ASSERT_NE(storedDraft(stored.id), nullptr);
    MailComposerSheetView sheet(*vm, *storedDraft(stored.id));
    sheet.show();
    sheet.close();
    ASSERT_NE(storedDraft(stored.id), nullptr);
    EXPECT_EQ(storedDraft(stored.id)->subject, "Kept");
}

// While the sheet is open, what is written is kept as the draft a few seconds after the typing
// pauses, silently; emptied again, the sheet closes leaving nothing of a new message and a stored
// draft as it was when the sheet opened.
TEST_F(MailComposerSheetTest, WhatIsTypedIsKeptSilentlyAndEmptiedAgainKeepsNothing)
{
    struct Case {
        const char* name;
        bool stored; // opened from Drafts
    };
    for (const Case c : { Case { "a new message", false }, Case { "a stored draft", true } }) {
        SCOPED_TRACE(c.name);
        MailDraft draft = newDraft();
        if (c.stored) {
            draft.to = "ada@example.org";
            vm->saveDraft(draft, true);
        }
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        const std::string toastBefore = vm->toastMessage->value_or("");
        sheet.subjectField()->insert(QStringLiteral("Plans"));
        sheet.bodyEditor()->insertPlainText(QStringLiteral("Up to the pause"));
        h.advance(std::chrono::seconds(2));
        EXPECT_EQ(storedDraft(draft.id) ? storedDraft(draft.id)->subject : "", ""); // still typing
        h.advance(std::chrono::seconds(1));
        ASSERT_NE(storedDraft(draft.id), nullptr);
        EXPECT_EQ(storedDraft(draft.id)->bodyText, "Up to the pause");
        EXPECT_EQ(vm->toastMessage->value_or(""), toastBefore); // nothing shows

        sheet.subjectField()->clear();
        sheet.bodyEditor()->clear();
        sheet.toField()->clear();
        h.advance(std::chrono::seconds(5));
        sheet.close();
        if (c.stored) {
            ASSERT_NE(storedDraft(draft.id), nullptr);
            EXPECT_EQ(storedDraft(draft.id)->subject, "");
            EXPECT_EQ(storedDraft(draft.id)->to, "ada@example.org");
            EXPECT_EQ(storedDraft(draft.id)->bodyText, "");
        } else {
            EXPECT_EQ(storedDraft(draft.id), nullptr);
        }
    }
}

TEST_F(MailComposerSheetTest, SendGoesThroughTheUndoWindowAndLeavesNoDraft)
{
    MailDraft draft = newDraft();
    draft.followUpDays = 5;
    vm->saveDraft(draft, true);
    vm->showComposerSheet.set(true);
    MailComposerSheetView sheet(*vm, draft);
    sheet.show();
    EXPECT_FALSE(sheet.sendButton()->isEnabled()); // blank To
    EXPECT_EQ(sheet.statusLabel()->text(), QStringLiteral("Undo-Send active: 8s grace window"));
    QTest::keyClicks(sheet.toField(), QStringLiteral("friend@example.com"));
    QTest::keyClicks(sheet.subjectField(), QStringLiteral("Hello"));
    QTest::keyClicks(sheet.bodyEditor(), QStringLiteral("Hi there"));

    QTest::keyClick(sheet.bodyEditor(), Qt::Key_Return, Qt::ControlModifier);
    // The before-send plugins run first, off the main thread.
    ASSERT_TRUE(h.settle([&] { return vm->pendingOutgoing->size() == 1u; }));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(storedDraft(draft.id), nullptr);
    h.advance(8s);
    ASSERT_TRUE(h.settle([&] {
        return std::any_of(vm->messages->begin(), vm->messages->end(),
            [](const auto& m) { return m->mailbox == MailMailboxKind::sent && m->subject == "Hello"; });
    }));
    EXPECT_EQ(storedDraft(draft.id), nullptr); // the close-time save stored nothing again
}

TEST_F(MailComposerSheetTest, DiscardRemovesTheSavedDraftAndSaveDraftKeepsIt)
{
    MailDraft draft = newDraft();
    draft.to = "friend@example.com";
    vm->saveDraft(draft, true);
    {
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        sheet.discardButton()->click();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(storedDraft(draft.id), nullptr);
    }
    {
        vm->setLanguage(ZirnLanguage::tr);
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        QTest::keyClicks(sheet.subjectField(), QStringLiteral("Taslak"));
        sheet.saveDraftButton()->click();
        ASSERT_NE(storedDraft(draft.id), nullptr);
        EXPECT_EQ(storedDraft(draft.id)->subject, "Taslak");
        EXPECT_EQ(*vm->toastMessage, "Taslak kaydedildi");
    }
}

// A person's click on the switch in the sheet's window shows the preview, which holds the very
// HTML the recipients get (the quote's border and rounded corners included); a second click
// brings the editor back, and a body changed meanwhile reloads the page once.
TEST_F(MailComposerSheetTest, PreviewShowsTheHTMLTheRecipientsGet)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.to = "friend@example.com";
        draft.bodyText
            = "# Başlık\n\nSome **bold** text and ![x](https://tracker.example/pixel.png)\n\n> alıntı\n\n- one\n- two";
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&sheet));
        EXPECT_EQ(sheet.previewWebView(), nullptr); // no browser engine until the preview is asked for
        EXPECT_EQ(sheet.previewSwitch()->label(),
            language == ZirnLanguage::tr ? QStringLiteral("HTML Önizleme") : QStringLiteral("HTML Preview"));
        QTest::mouseClick(sheet.previewSwitch(), Qt::LeftButton);
        EXPECT_TRUE(sheet.preview()->isVisible());
        EXPECT_FALSE(sheet.bodyEditor()->isVisible());
        EXPECT_EQ(sheet.previewSwitch()->label(),
            language == ZirnLanguage::tr ? QStringLiteral("Markdown Düzenle") : QStringLiteral("Edit Markdown"));
        auto* web = sheet.previewWebView();
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(sheet.previewUnavailableNote(), nullptr);
        const std::string sent = MIMEComposer::htmlBody(sheet.uiState().draft);
        EXPECT_EQ(web->document(), sent);
        EXPECT_NE(sent.find("border-left:3px solid #3B82F6"), std::string::npos);
        EXPECT_NE(sent.find("border-radius:0 6px 6px 0"), std::string::npos);
        QSignalSpy loaded(web, &MailSandboxedWebView::loadFinished);
        ASSERT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds));
        EXPECT_TRUE(loaded.front().front().toBool());
        keepPictures(sheet, "MailComposerSheet-preview-" + languageName(language));
        if (language == ZirnLanguage::tr) {
            EXPECT_EQ(sheet.statusLabel()->text(), QStringLiteral("Geri Alma aktif: 8 sn bekleme"));
        }
        // A redraw with the same text keeps the page; a changed body loads the new text.
        vm->setLanguage(language);
        sheet.ccBccSwitch()->click();
        EXPECT_EQ(web->loadCount(), 1);
        QTest::mouseClick(sheet.formatButtons()[0], Qt::LeftButton);
        EXPECT_EQ(web->loadCount(), 2);
        EXPECT_EQ(web->document(), MIMEComposer::htmlBody(sheet.uiState().draft));

        QTest::mouseClick(sheet.previewSwitch(), Qt::LeftButton);
        EXPECT_TRUE(sheet.bodyEditor()->isVisible());
        EXPECT_FALSE(sheet.preview()->isVisible());
    }
}

// As root the browser engine cannot start, and its refusal would end the program: the preview
// shows the HTML's text under the reader's one-line note, in the interface language.
TEST_F(MailComposerSheetTest, AsRootThePreviewIsTheHTMLsTextUnderANote)
{
    struct ResetAvailability {
        ~ResetAvailability() { MailSandboxedWebView::setHTMLViewAvailableForTesting(std::nullopt); }
    } reset;
    MailSandboxedWebView::setHTMLViewAvailableForTesting(false);
    MailDraft draft = newDraft();
    draft.bodyText = "Some **bold** text\n\n> alıntı <script>x</script>";
    MailComposerSheetView sheet(*vm, draft);
    sheet.show();
    QTest::mouseClick(sheet.previewSwitch(), Qt::LeftButton);
    EXPECT_EQ(sheet.previewWebView(), nullptr);
    ASSERT_NE(sheet.previewUnavailableNote(), nullptr);
    ASSERT_NE(sheet.previewPlainText(), nullptr);
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        EXPECT_EQ(sheet.previewUnavailableNote()->text().toStdString(),
            MailSandboxedWebView::htmlViewUnavailableNote(language));
        EXPECT_TRUE(sheet.previewUnavailableNote()->isVisible());
        const QString shown = sheet.previewPlainText()->toPlainText();
        EXPECT_TRUE(shown.contains(QStringLiteral("Some bold text"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("alıntı <script>x</script>"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("<blockquote"))) << shown.toStdString();
        keepPictures(sheet, "MailComposerSheet-preview-as-root-" + languageName(language));
    }
}

TEST_F(MailComposerSheetTest, InitialStateFollowsTheDraft)
{
    const reruvaz::TimePoint now = vm->clock().now();
    struct Case {
        const char* name;
        const char* cc;
        const char* bcc;
        std::optional<std::int64_t> followUp;
        bool ccShown;
        bool followUpOn;
        std::int64_t days;
    };
    const Case cases[] = {
        { "nothing", "", "", std::nullopt, false, false, 3 },
        { "blank bcc", "", "  ", 0, true, false, 3 },
        { "cc, five days", "a@example.com", "", 5, true, true, 5 },
    };
    for (const Case& c : cases) {
        MailDraft draft = newDraft();
        draft.cc = c.cc;
        draft.bcc = c.bcc;
        draft.followUpDays = c.followUp;
        const MailComposerUIState state(draft, now);
        EXPECT_EQ(state.showCCBCC, c.ccShown) << c.name;
        EXPECT_EQ(state.enableFollowUp, c.followUpOn) << c.name;
        EXPECT_EQ(state.followUpDays, c.days) << c.name;
        EXPECT_FALSE(state.enableScheduleSend) << c.name;
    }
    MailDraft past = newDraft();
    past.scheduledSendDate = now - 1h;
    const MailComposerUIState scheduled(past, now);
    EXPECT_TRUE(scheduled.enableScheduleSend);
    EXPECT_EQ(scheduled.scheduledDate, now - 1h);

    // The default send time is 09:00 local on the next calendar day.
    const MailComposerUIState fresh(newDraft(), now);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(fresh.scheduledDate.time_since_epoch()).count());
    EXPECT_EQ(local.time(), QTime(9, 0));
    EXPECT_EQ(local.date(),
        QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count())
            .date()
            .addDays(1));
}

TEST_F(MailComposerSheetTest, MarkdownSnippetsGoToTheEndOfTheBody)
{
    struct Case {
        const char* name;
        const char* body;
        bool line;
        const char* snippet;
        const char* expected;
    };
    const Case cases[] = {
        { "empty, bold", "", false, "**bold**", "**bold**" },
        { "empty, numbered", "", true, "1. ", "1. " },
        { "after a letter", "Hi", false, "*italic*", "Hi *italic*" },
        { "after a space", "Hi ", false, "`code`", "Hi `code`" },
        { "after a line feed", "Hi\n", false, "[Link](https://)", "Hi\n[Link](https://)" },
        { "after a tab, inline", "Hi\t", false, "**bold**", "Hi\t **bold**" },
        { "after a tab, line", "Hi\t", true, "- ", "Hi\t\n- " },
        { "line after a line feed", "Hi\n", true, "> ", "Hi\n> " },
        { "line after an inline snippet", "**bold**", true, "- ", "**bold**\n- " },
    };
    for (const Case& c : cases) {
        MailDraft draft = newDraft();
        draft.bodyText = c.body;
        MailComposerUIState state(draft, vm->clock().now());
        if (c.line)
            state.appendMarkdownLine(c.snippet);
        else
            state.appendMarkdownSnippet(c.snippet);
        EXPECT_EQ(state.draft.bodyText, c.expected) << c.name;
    }
}

TEST_F(MailComposerSheetTest, TheFormatButtonsAppendAtTheEndEvenBehindThePreview)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.bodyText = "Merhaba";
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        const auto& buttons = sheet.formatButtons();
        ASSERT_EQ(buttons.size(), 7u);
        EXPECT_EQ(buttons[0]->toolTip(),
            language == ZirnLanguage::tr ? QStringLiteral("Kalın (**metin**)") : QStringLiteral("Bold (**text**)"));
        EXPECT_EQ(buttons[6]->toolTip(),
            language == ZirnLanguage::tr ? QStringLiteral("Satır İçi Kod") : QStringLiteral("Inline Code"));
        // The cursor at the start plays no part.
        sheet.bodyEditor()->moveCursor(QTextCursor::Start);
        for (const std::size_t index : { 0u, 4u, 4u, 1u, 2u, 3u, 5u, 6u }) {
            const std::string before = sheet.uiState().draft.bodyText;
            QTest::mouseClick(buttons[index], Qt::LeftButton);
            EXPECT_NE(sheet.uiState().draft.bodyText, before) << index;
        }
        const std::string expected = "Merhaba **bold**\n1. \n1. *italic* [Link](https://)\n- \n> `code`";
        EXPECT_EQ(sheet.uiState().draft.bodyText, expected);
        EXPECT_EQ(sheet.bodyEditor()->toPlainText().toStdString(), expected);
        keepPictures(sheet, "MailComposerSheet-markdown-" + languageName(language));

        sheet.previewSwitch()->click();
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        EXPECT_EQ(sheet.uiState().draft.bodyText, expected + " **bold**");
        ASSERT_NE(sheet.previewWebView(), nullptr);
        EXPECT_NE(sheet.previewWebView()->document().find("<code"), std::string::npos);
        EXPECT_NE(sheet.previewWebView()->document().find("<strong>bold</strong>"), std::string::npos)
            << sheet.previewWebView()->document();
        sheet.bodyEditor()->document()->undo();
        EXPECT_EQ(sheet.uiState().draft.bodyText, expected); // the editor's undo history is kept
    }
}

TEST_F(MailComposerSheetTest, ATemplateGoesOnTopAndFillsOnlyABlankSubject)
{
    MailTemplate weekly;
    weekly.name = "Weekly";
    weekly.category = "Work";
    weekly.subject = "Update for {{name}}";
    weekly.bodyMarkdown = "Hi {{firstName}},\n— {{sender}}";
    MailTemplate noSubject = weekly;
    noSubject.subject = "";
    struct Case {
        const char* name;
        const MailTemplate* chosen;
        const char* to;
        const char* subject;
        const char* body;
        const char* sender;
        const char* expectedSubject;
        const char* expectedBody;
    };
    const Case cases[] = {
        { "empty draft", &weekly, "", "", "", "Ayşe", "Update for there", "Hi there,\n— Ayşe" },
        { "blank subject replaced", &weekly, "Işıl Öztürk <isil@example.com>, b@example.com", "  ", " \n", "Ayşe",
            "Update for Işıl Öztürk", "Hi Işıl,\n— Ayşe" },
        { "typed subject stays, body below", &weekly, "veli@example.com", "Mine", "Old line", "", "Mine",
            "Hi veli,\n— \n\nOld line" },
        { "empty rendered subject", &noSubject, "", "", "", "", "", "Hi there,\n— " },
    };
    for (const Case& c : cases) {
        MailDraft draft = newDraft();
        draft.to = c.to;
        draft.subject = c.subject;
        draft.bodyText = c.body;
        MailComposerUIState state(draft, vm->clock().now());
        state.applyTemplate(*c.chosen, c.sender);
        EXPECT_EQ(state.draft.subject, c.expectedSubject) << c.name;
        EXPECT_EQ(state.draft.bodyText, c.expectedBody) << c.name;
        EXPECT_EQ(state.draft.to, c.to) << c.name;
    }
}

TEST_F(MailComposerSheetTest, TheTemplatesMenuAppliesAndSavesTemplates)
{
    MailTemplate plain;
    plain.id = reruvaz::Uuid::random();
    plain.name = "Tom & Jerry";
    plain.category = "";
    plain.subject = "Hello {{name}}";
    plain.bodyMarkdown = "Dear {{name}}";
    vm->templates.set({ plain });
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.to = "\"Öztürk, Işıl\" <isil@example.com>";
        draft.bodyText = "Below";
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        EXPECT_EQ(sheet.templatesButton()->text(),
            language == ZirnLanguage::tr ? QStringLiteral("Şablonlar") : QStringLiteral("Templates"));
        Q_EMIT sheet.templatesMenu()->aboutToShow();
        const QList<QAction*> items = sheet.templatesMenu()->actions();
        ASSERT_GE(items.size(), 3);
        EXPECT_EQ(items[0]->text(), QStringLiteral("Tom && Jerry ()")); // "&" shown as written
        EXPECT_TRUE(items[items.size() - 2]->isSeparator());
        items[0]->trigger();
        EXPECT_EQ(sheet.uiState().draft.subject, "Hello Öztürk, Işıl");
        EXPECT_EQ(sheet.subjectField()->text(), QStringLiteral("Hello Öztürk, Işıl"));
        EXPECT_EQ(sheet.bodyEditor()->toPlainText(), QStringLiteral("Dear Öztürk, Işıl\n\nBelow"));

        const std::size_t before = vm->templates->size();
        sheet.templatesMenu()->actions().back()->trigger();
        ASSERT_NE(sheet.templatePopover(), nullptr);
        EXPECT_TRUE(sheet.templatePopover()->isVisible());
        EXPECT_TRUE(sheet.uiState().showNewTemplatePopover);
        EXPECT_EQ(sheet.templateNameField()->text(), QStringLiteral("Hello Öztürk, Işıl"));
        sheet.templateNameField()->setText(QStringLiteral("   "));
        EXPECT_FALSE(sheet.saveTemplateButton()->isEnabled());
        sheet.templateNameField()->setText(QStringLiteral("  Teşekkür  "));
        EXPECT_TRUE(sheet.saveTemplateButton()->isEnabled());
        keepPictures(*sheet.templatePopover(), "MailComposerSheet-template-popover-" + languageName(language));
        sheet.saveTemplateButton()->click();
        ASSERT_EQ(vm->templates->size(), before + 1);
        const MailTemplate& saved = vm->templates->back();
        EXPECT_EQ(saved.name, "Teşekkür");
        EXPECT_EQ(saved.category, language == ZirnLanguage::tr ? "Özel" : "Custom");
        EXPECT_EQ(saved.subject, "Hello Öztürk, Işıl");
        EXPECT_EQ(saved.bodyMarkdown, "Dear Öztürk, Işıl\n\nBelow");
        EXPECT_EQ(*vm->toastMessage,
            language == ZirnLanguage::tr ? "'Teşekkür' şablonu kaydedildi" : "Template 'Teşekkür' saved");
        EXPECT_FALSE(sheet.templatePopover()->isVisible());
        EXPECT_FALSE(sheet.uiState().showNewTemplatePopover);
        EXPECT_TRUE(sheet.isVisible()); // the sheet stays open, the draft unchanged
        EXPECT_EQ(sheet.uiState().draft.subject, "Hello Öztürk, Işıl");
        keepPictures(sheet, "MailComposerSheet-templates-" + languageName(language));
    }
}

TEST_F(MailComposerSheetTest, APickedSuggestionReplacesTheLastPieceAndStaysOneRecipient)
{
    const reruvaz::TimePoint seen = vm->clock().now();
    const MailContact named("isil@example.com", "Işıl Demir", 3, seen, false, false, "");
    const MailContact bare("bare@example.com", "", 1, seen, false, false, "");
    const MailContact comma("ozturk@example.com", "Öztürk, Işıl", 2, seen, false, false, "");
    const MailContact quote("q@example.com", "Ali \"Bey\" \\ Veli", 1, seen, false, false, "");
    struct Case {
        const char* name;
        const char* text;
        const MailContact* contact;
        const char* expected;
    };
    const Case cases[] = {
        { "empty", "", &named, "Işıl Demir <isil@example.com>, " },
        { "after a full address", "a@example.com, ış", &named, "a@example.com, Işıl Demir <isil@example.com>, " },
        { "empty pieces dropped", " ,, a@example.com,\t,  ış", &named,
            "a@example.com, Işıl Demir <isil@example.com>, " },
        { "a full address replaced", "old@example.com", &named, "Işıl Demir <isil@example.com>, " },
        { "no display name", "ba", &bare, "bare@example.com, " },
        { "comma in the name", "öz", &comma, "\"Öztürk, Işıl\" <ozturk@example.com>, " },
        { "quote and backslash", "al", &quote, "\"Ali \\\"Bey\\\" \\\\ Veli\" <q@example.com>, " },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailComposerUIState::insertingContact(c.text, *c.contact), c.expected) << c.name;
    // The quoted name reads back as one recipient with the name intact.
    const auto parsed = MIMEParserEngine::parseAddressList(MailComposerUIState::insertingContact("", comma));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].name, "Öztürk, Işıl");
    EXPECT_EQ(parsed[0].email, "ozturk@example.com");
}

TEST_F(MailComposerSheetTest, SuggestionsFollowTheFocusedRecipientField)
{
    const reruvaz::TimePoint seen = vm->clock().now();
    std::vector<MailContact> contacts;
    contacts.emplace_back("ozturk@example.com", "Öztürk, Işıl", 9, seen, true, false, "");
    contacts.emplace_back("isil.demir@example.com", "IŞIL DEMİR", 4, seen, false, false, "");
    for (int i = 0; i < 6; ++i)
        contacts.emplace_back(
            "isil" + std::to_string(i) + "@example.org", "Işıl " + std::to_string(i), 1, seen, false, false, "");
    contacts.emplace_back("mehmet@example.com", "Mehmet", 2, seen, false, false, "");
    vm->contacts.set(contacts);
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.cc = "x@example.com";
        MailComposerSheetView sheet(*vm, draft);
        ASSERT_TRUE(showActive(sheet));
        auto rows = [&](ComposerRecipientField field) {
            QWidget* list = sheet.suggestionList(field);
            int shown = 0;
            for (auto* row :
                list->findChildren<QAbstractButton*>(QStringLiteral("suggestion"), Qt::FindDirectChildrenOnly))
                shown += row->isVisibleTo(list) ? 1 : 0;
            return list->isVisibleTo(&sheet) ? shown : 0;
        };
        sheet.toField()->setFocus();
        EXPECT_EQ(sheet.uiState().activeAutocompleteField, ComposerRecipientField::to);
        sheet.toField()->insert(QStringLiteral("ışıl"));
        EXPECT_EQ(rows(ComposerRecipientField::to), 5); // at most five
        EXPECT_EQ(rows(ComposerRecipientField::cc), 0);
        QStringList addresses;
        for (auto* row : sheet.suggestionList(ComposerRecipientField::to)
                             ->findChildren<QAbstractButton*>(QStringLiteral("suggestion"), Qt::FindDirectChildrenOnly))
            if (row->isVisibleTo(&sheet))
                addresses << row->accessibleName();
        EXPECT_TRUE(addresses.contains(QStringLiteral("isil.demir@example.com"))) << addresses.join(' ').toStdString();
        keepPictures(sheet, "MailComposerSheet-suggestions-" + languageName(language));

        // Narrow to the one with a comma in its name and pick it. The rows are refilled as the
        // text changes: the first one shows another contact in between and then inserts this one.
        QAbstractButton* first
            = sheet.suggestionList(ComposerRecipientField::to)
                  ->findChildren<QAbstractButton*>(QStringLiteral("suggestion"), Qt::FindDirectChildrenOnly)
                  .first();
        sheet.toField()->setText(QStringLiteral("ışıl, dem"));
        ASSERT_EQ(rows(ComposerRecipientField::to), 1);
        EXPECT_EQ(first->accessibleName(), QStringLiteral("isil.demir@example.com"));
        sheet.toField()->setText(QStringLiteral("ışıl, öztü"));
        ASSERT_EQ(rows(ComposerRecipientField::to), 1);
        ASSERT_TRUE(first->isVisibleTo(&sheet));
        EXPECT_EQ(first->accessibleName(), QStringLiteral("ozturk@example.com"));
        QTest::mouseClick(first, Qt::LeftButton);
        EXPECT_EQ(sheet.uiState().draft.to, "ışıl, \"Öztürk, Işıl\" <ozturk@example.com>, ");
        EXPECT_EQ(rows(ComposerRecipientField::to), 0); // the empty last piece closes the list
        EXPECT_TRUE(sheet.toField()->hasFocus());

        sheet.ccField()->setFocus();
        sheet.ccField()->setText(QStringLiteral("x@example.com, meh"));
        EXPECT_EQ(sheet.uiState().activeAutocompleteField, ComposerRecipientField::cc);
        EXPECT_EQ(rows(ComposerRecipientField::cc), 1);
        EXPECT_EQ(rows(ComposerRecipientField::to), 0);
        sheet.subjectField()->setFocus();
        EXPECT_EQ(sheet.uiState().activeAutocompleteField, std::nullopt);
        EXPECT_EQ(rows(ComposerRecipientField::cc), 0);
    }
}

// Five suggestions under the To field float over the fields below as a pop-up: laid out among
// the fields they pushed Subject and the body down and grew the sheet, so a click aimed at Subject
// took a suggestion. Each row keeps its height, clear of the next; nothing else moves, the sheet
// keeps its size, and the Subject field's centre still takes a click, which puts the list away.
TEST_F(MailComposerSheetTest, FiveSuggestionsFloatOverTheFieldsAndMoveNothing)
{
    const reruvaz::TimePoint seen = vm->clock().now();
    std::vector<MailContact> contacts;
    for (int i = 0; i < 6; ++i)
        contacts.emplace_back("dana" + std::to_string(i) + "@example.com",
            "Dana " + std::to_string(i) + " with a name longer than the pop-up is wide", 6 - i, seen, false, false, "");
    vm->contacts.set(contacts);
    for (const QSize size : { QSize(800, 660), QSize(740, 590) }) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        MailComposerSheetView sheet(*vm, newDraft());
        sheet.resize(size);
        ASSERT_TRUE(showActive(sheet));
        const auto placeOf
            = [&sheet](const QWidget* widget) { return QRect(widget->mapTo(&sheet, QPoint()), widget->size()); };
        const QRect subjectBefore = placeOf(sheet.subjectField());
        const QRect bodyBefore = placeOf(sheet.bodyEditor());
        sheet.toField()->setFocus();
        QTest::keyClick(sheet.windowHandle(), 'd');
        QApplication::processEvents();
        QWidget* list = sheet.suggestionList(ComposerRecipientField::to);
        ASSERT_TRUE(list->isVisible());
        std::vector<QAbstractButton*> shown;
        for (auto* row :
            list->findChildren<QAbstractButton*>(QStringLiteral("suggestion"), Qt::FindDirectChildrenOnly)) {
            if (row->isVisibleTo(&sheet))
                shown.push_back(row);
        }
        ASSERT_EQ(shown.size(), 5u);
        std::sort(shown.begin(), shown.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->y() < b->y(); });
        for (std::size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shown[i]->height(), shown[i]->sizeHint().height());
            if (i + 1 < shown.size()) {
                EXPECT_LE(shown[i]->geometry().bottom(), shown[i + 1]->geometry().top());
            }
            // On top of whatever lies under it, and whole inside its card.
            QWidget* hit = sheet.childAt(placeOf(shown[i]).center());
            EXPECT_TRUE(hit == shown[i] || shown[i]->isAncestorOf(hit));
            EXPECT_TRUE(list->rect().contains(shown[i]->geometry()));
        }
        EXPECT_TRUE(sheet.rect().contains(placeOf(list)));
        EXPECT_GE(placeOf(list).top(), placeOf(sheet.toField()).bottom());
        EXPECT_EQ(sheet.size(), size);
        EXPECT_EQ(placeOf(sheet.subjectField()), subjectBefore);
        EXPECT_EQ(placeOf(sheet.bodyEditor()), bodyBefore);
        keepPictures(sheet, "MailComposerSheet-five-suggestions-" + std::to_string(size.width()));

        const QPoint subjectCentre = subjectBefore.center();
        QWidget* hit = sheet.childAt(subjectCentre);
        ASSERT_TRUE(hit == sheet.subjectField() || sheet.subjectField()->isAncestorOf(hit));
        QTest::mouseClick(sheet.windowHandle(), Qt::LeftButton, Qt::NoModifier, subjectCentre);
        QApplication::processEvents();
        EXPECT_TRUE(sheet.subjectField()->hasFocus());
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(sheet.uiState().draft.to, "d");
        EXPECT_EQ(sheet.size(), size);
    }
}

// The field with the keyboard focus shows the focus ring's accent round its edge, as a button
// reached by the keyboard shows its ring; the others keep their hairline.
TEST_F(MailComposerSheetTest, ToAndSubjectShowTheFocusRing)
{
    MailComposerSheetView sheet(*vm, newDraft());
    ASSERT_TRUE(showActive(sheet));
    const auto edge = [](QLineEdit* field) {
        const QImage picture = field->grab().toImage();
        return picture.pixelColor(1, picture.height() / 2);
    };
    const auto isAccent = [](const QColor& colour) {
        const QColor accent = reruvaz::ZirnGlassTokens::accentViolet();
        return std::abs(colour.red() - accent.red()) < 40 && std::abs(colour.green() - accent.green()) < 40
            && std::abs(colour.blue() - accent.blue()) < 40;
    };
    for (QLineEdit* focused : { sheet.toField(), sheet.subjectField() }) {
        SCOPED_TRACE(focused == sheet.toField() ? "To" : "Subject");
        focused->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        QLineEdit* other = focused == sheet.toField() ? sheet.subjectField() : sheet.toField();
        EXPECT_TRUE(isAccent(edge(focused))) << edge(focused).name().toStdString();
        EXPECT_FALSE(isAccent(edge(other))) << edge(other).name().toStdString();
        // The text stays where it was: the wider border takes its room from the padding.
        EXPECT_EQ(focused->sizeHint(), other->sizeHint());
    }
    keepPictures(sheet, "MailComposerSheet-subject-focused");
}

// Escape puts the list away and leaves the sheet open; the next keystroke brings the list back,
// and Escape with no list closes the sheet as ever.
TEST_F(MailComposerSheetTest, EscapePutsTheSuggestionsAwayUntilTheTextChanges)
{
    const reruvaz::TimePoint seen = vm->clock().now();
    vm->contacts.set({ MailContact("mehmet@example.com", "Mehmet Kaya", 9, seen, false, false, ""),
        MailContact("meltem@example.com", "Meltem Ak", 2, seen, false, false, "") });
    MailComposerSheetView sheet(*vm, newDraft());
    ASSERT_TRUE(showActive(sheet));
    QWidget* list = sheet.suggestionList(ComposerRecipientField::to);
    sheet.toField()->setFocus();
    for (const char letter : { 'm', 'e' })
        QTest::keyClick(sheet.windowHandle(), letter);
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.toField()->hasFocus());
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Down); // no list to move through
    EXPECT_FALSE(list->isVisible());
    QTest::keyClick(sheet.windowHandle(), 'l');
    EXPECT_TRUE(list->isVisible());
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Escape);
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

// The suggestions are reached from the keyboard as well: Down and Up move through them, and
// Return, Enter or Tab take the one moved to. Keys go through the sheet's window, as typed.
TEST_F(MailComposerSheetTest, ASuggestionIsTakenWithTheKeyboard)
{
    const reruvaz::TimePoint seen = vm->clock().now();
    vm->contacts.set({ MailContact("mehmet@example.com", "Mehmet Kaya", 9, seen, false, false, ""),
        MailContact("meltem@example.com", "Meltem Ak", 2, seen, false, false, "") });
    struct Case {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        const char* to;
        bool focusLeft;
    };
    const Case cases[] = {
        { "down and return take the first", { { Qt::Key_Down, {} }, { Qt::Key_Return, {} } },
            "Mehmet Kaya <mehmet@example.com>, ", false },
        { "down twice and enter take the second",
            { { Qt::Key_Down, {} }, { Qt::Key_Down, {} }, { Qt::Key_Enter, Qt::KeypadModifier } },
            "Meltem Ak <meltem@example.com>, ", false },
        { "down stops at the last",
            { { Qt::Key_Down, {} }, { Qt::Key_Down, {} }, { Qt::Key_Down, {} }, { Qt::Key_Tab, {} } },
            "Meltem Ak <meltem@example.com>, ", false },
        { "up from the first leaves none taken", { { Qt::Key_Down, {} }, { Qt::Key_Up, {} }, { Qt::Key_Return, {} } },
            "me", false },
        { "tab without a row moved to moves on", { { Qt::Key_Tab, {} } }, "me", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailComposerSheetView sheet(*vm, newDraft());
        ASSERT_TRUE(showActive(sheet));
        sheet.toField()->setFocus();
        for (const char letter : { 'm', 'e' })
            QTest::keyClick(sheet.windowHandle(), letter);
        ASSERT_EQ(sheet.uiState().draft.to, "me");
        for (const auto& [key, modifiers] : c.keys)
            QTest::keyClick(sheet.windowHandle(), key, modifiers);
        EXPECT_EQ(sheet.uiState().draft.to, c.to);
        EXPECT_EQ(sheet.toField()->hasFocus(), !c.focusLeft);
        EXPECT_TRUE(sheet.isVisible()); // Return never sent or closed the sheet
    }
}

TEST_F(MailComposerSheetTest, ChipsShowEachAttachedFileAndRemoveOnlyTheirOwn)
{
    const std::string one = (h.dir().path() / "a" / "report.pdf").string();
    const std::string two = (h.dir().path() / "b" / "report.pdf").string();
    const std::string gone = (h.dir().path() / "silinen çok uzun bir dosya adı ki tek satırda kalsın.txt").string();
    {
        MailComposerSheetView sheet(*vm, newDraft());
        sheet.show();
        EXPECT_FALSE(sheet.attachmentChipArea()->isVisible());
    }
    MailDraft draft = newDraft();
    draft.attachmentPaths = { one, two, gone };
    MailComposerSheetView sheet(*vm, draft);
    sheet.show();
    ASSERT_TRUE(sheet.attachmentChipArea()->isVisible());
    auto names = [&] {
        QStringList shown;
        for (auto* chip : sheet.attachmentChipArea()->findChildren<QWidget*>(
                 QStringLiteral("attachmentChip"), Qt::FindDirectChildrenOnly))
            if (!chip->isHidden())
                shown << chip->findChild<QLabel*>(QStringLiteral("attachmentName"))->text();
        return shown;
    };
    EXPECT_EQ(names(),
        (QStringList { "report.pdf", "report.pdf", "silinen çok uzun bir dosya adı ki tek satırda kalsın.txt" }));
    keepPictures(sheet, "MailComposerSheet-attachments-en");
    vm->setLanguage(ZirnLanguage::tr);
    keepPictures(sheet, "MailComposerSheet-attachments-tr");
    QTest::mouseClick(sheet.attachmentRemoveButtons().at(0), Qt::LeftButton);
    EXPECT_EQ(sheet.uiState().draft.attachmentPaths, (std::vector<std::string> { two, gone }));
    EXPECT_EQ(names().size(), 2);
    QTest::mouseClick(sheet.attachmentRemoveButtons().at(1), Qt::LeftButton);
    QTest::mouseClick(sheet.attachmentRemoveButtons().at(0), Qt::LeftButton);
    EXPECT_TRUE(sheet.uiState().draft.attachmentPaths.empty());
    EXPECT_FALSE(sheet.attachmentChipArea()->isVisible());
}

// Several names typed into the attach panel, one with a wrong letter case: Qt answered with the
// rows its list selected for the others and the mistyped file was left out without a word. The
// panel now names it and stays open; typed right, every file is attached.
TEST_F(MailComposerSheetTest, ANameMistypedAmongSeveralIsNamedInsteadOfLeftOut)
{
    std::filesystem::create_directories(h.dir().path() / "files");
    const std::filesystem::path first = h.dir().path() / "files" / "plan.txt";
    const std::filesystem::path second = h.dir().path() / "files" / "notes.csv";
    for (const auto& path : { first, second })
        std::ofstream(path) << "data";
    MailComposerSheetView sheet(*vm, newDraft());
    sheet.show();
    std::vector<std::string> warnings;
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
        auto* panel = sheet.findChild<QFileDialog*>(QStringLiteral("attachDialog"));
        ASSERT_NE(panel, nullptr);
        if (!reruvaz::test::showFolderInFilePanel(*panel, QString::fromStdString((h.dir().path() / "files").string()),
                { QStringLiteral("plan.txt"), QStringLiteral("notes.csv") })) {
            ADD_FAILURE() << "the panel's list never showed the files";
            panel->reject();
            return;
        }
        if (auto warning = reruvaz::test::typeIntoFilePanel(*panel, QStringLiteral("\"plan.txt\" \"Notes.csv\"")))
            warnings.push_back(*warning);
        stayedOpen = panel->isVisible();
        if (stayedOpen)
            if (auto warning = reruvaz::test::typeIntoFilePanel(*panel, QStringLiteral("\"plan.txt\" \"notes.csv\"")))
                warnings.push_back(*warning);
        if (panel->isVisible())
            panel->reject();
    });
    QTest::mouseClick(sheet.attachButton(), Qt::LeftButton);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Notes.csv"), std::string::npos) << warnings[0];
    EXPECT_EQ(sheet.uiState().draft.attachmentPaths, (std::vector<std::string> { first.string(), second.string() }));
}

TEST_F(MailComposerSheetTest, ThePanelAndDropsAttachEachFileOnce)
{
    std::filesystem::create_directories(h.dir().path() / "files");
    const std::filesystem::path first = h.dir().path() / "files" / "plan.txt";
    const std::filesystem::path second = h.dir().path() / "files" / "bütçe.csv";
    for (const auto& path : { first, second })
        std::ofstream(path) << "data";
    const QString firstPath = QString::fromStdString(first.string());
    const QString secondPath = QString::fromStdString(second.string());

    MailComposerSheetView sheet(*vm, newDraft());
    sheet.show();
    auto runPanel = [&](const QStringList& chosen, bool accept) {
        QTimer::singleShot(0, [&] {
            auto* panel = sheet.findChild<QFileDialog*>(QStringLiteral("attachDialog"));
            ASSERT_NE(panel, nullptr);
            if (!accept) {
                panel->reject();
                return;
            }
            panel->setDirectory(QString::fromStdString((h.dir().path() / "files").string()));
            QStringList quoted;
            for (const QString& path : chosen)
                quoted << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
            panel->selectFile(quoted.join(QLatin1Char(' ')));
            static_cast<QDialog*>(panel)->accept();
        });
        QTest::mouseClick(sheet.attachButton(), Qt::LeftButton);
    };
    runPanel({ firstPath }, true);
    EXPECT_EQ(sheet.uiState().draft.attachmentPaths, (std::vector<std::string> { first.string() }));
    runPanel({ firstPath, secondPath }, true); // one already attached
    EXPECT_EQ(sheet.uiState().draft.attachmentPaths, (std::vector<std::string> { first.string(), second.string() }));
    runPanel({}, false);
    EXPECT_EQ(sheet.uiState().draft.attachmentPaths.size(), 2u);

    // Drops on the body: file URLs once each, other kinds refused and never typed in.
    QWidget* target = sheet.bodyEditor()->viewport();
    auto drop = [&](QMimeData& data) {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        const bool targeted = sheet.uiState().isDropTargeted;
        QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        EXPECT_FALSE(sheet.uiState().isDropTargeted);
        return std::pair(targeted, dropped.isAccepted());
    };
    QMimeData again;
    again.setUrls({ QUrl::fromLocalFile(firstPath) });
    EXPECT_EQ(drop(again), std::pair(true, true));
    QMimeData text;
    text.setText(QStringLiteral("just text"));
    EXPECT_EQ(drop(text), std::pair(false, false));
    QMimeData mixed;
    const std::filesystem::path third = h.dir().path() / "files" / "üçüncü.md";
    std::ofstream(third) << "x";
    mixed.setUrls({ QUrl(QStringLiteral("https://example.com/page")),
        QUrl::fromLocalFile(QString::fromStdString(third.string())) });
    mixed.setText(QStringLiteral("also text"));
    EXPECT_EQ(drop(mixed), std::pair(true, true));
    EXPECT_EQ(sheet.uiState().draft.attachmentPaths,
        (std::vector<std::string> { first.string(), second.string(), third.string() }));
    EXPECT_EQ(sheet.uiState().draft.bodyText, "");
    EXPECT_EQ(sheet.bodyEditor()->toPlainText(), QString());
}

// A tracked message whose opening nothing could report (the default loopback beacon) says so
// under the strip, with the setting that mends it.
TEST_F(MailComposerSheetTest, TrackingWithoutAReachableBeaconSaysWhatToSet)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        ASSERT_TRUE(h.settle([&] { return !*vm->canReportOpens; })) << "the default beacon is on loopback";
        vm->isOpenTrackerEnabled.set(true);
        MailDraft draft = newDraft();
        draft.to = "friend@example.com";
        draft.trackOpens = true;
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        ASSERT_TRUE(sheet.trackingNote()->isVisible());
        EXPECT_EQ(sheet.trackingNote()->text().toStdString(), ViveDozevEngine::trackingNeedsPublicBeaconText(language));
        keepPictures(sheet, "MailComposerSheet-tracking-note-" + languageName(language));
        sheet.trackingPill()->click();
        EXPECT_FALSE(sheet.trackingNote()->isVisible());
        sheet.trackingPill()->click();
        EXPECT_TRUE(sheet.trackingNote()->isVisible());
        vm->canReportOpens.set(true);
        EXPECT_FALSE(sheet.trackingNote()->isVisible());
        vm->canReportOpens.set(false);
        sheet.done(QDialog::Rejected);
    }
}

// A person clicks a part of the send time and types over it, through the sheet's window: the
// click selects the part, so the digits replace it. They used to be refused after a click, as the
// cursor stood after a part that was already full, and the time did not change.
TEST_F(MailComposerSheetTest, TypingAfterAClickOnAPartOfTheSendTimeReplacesIt)
{
    struct Row {
        const char* name;
        const char* before; // the text up to the clicked digit
        const char* typed;
        const char* shown;
    };
    // In the Turkish interface, whose dates the field writes as the rest of the program does.
    const Row rows[] = {
        { "minute", "3 Mar 2026 09:0", "45", "3 Mar 2026 09:45" },
        { "hour", "3 Mar 2026 0", "11", "3 Mar 2026 11:00" },
        { "day", "", "5", "5 Mar 2026 09:00" },
    };
    vm->setLanguage(reruvaz::ZirnLanguage::tr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MailDraft draft = newDraft();
        draft.to = "friend@example.com";
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&sheet));
        sheet.scheduleCheck()->click();
        QDateTimeEdit* picker = sheet.schedulePicker();
        ASSERT_EQ(picker->text(), QStringLiteral("3 Mar 2026 09:00"));
        const int x = picker->fontMetrics().horizontalAdvance(QString::fromLatin1(row.before)) + 5;
        QTest::mouseClick(
            sheet.windowHandle(), Qt::LeftButton, {}, picker->mapTo(&sheet, QPoint(x, picker->height() / 2)));
        for (const char* key = row.typed; *key; ++key)
            QTest::keyClick(sheet.windowHandle(), *key);
        EXPECT_EQ(picker->text(), QString::fromLatin1(row.shown));
        EXPECT_EQ(
            std::chrono::system_clock::to_time_t(sheet.uiState().scheduledDate), picker->dateTime().toSecsSinceEpoch());
        sheet.done(QDialog::Rejected);
    }
}

TEST_F(MailComposerSheetTest, TheStripSetsTrackingFollowUpAndSchedule)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        const bool tr = language == ZirnLanguage::tr;
        vm->setLanguage(language);
        vm->isOpenTrackerEnabled.set(true);
        vm->activeOutgoingPluginsCount.set(3);
        MailDraft draft = newDraft();
        draft.to = "friend@example.com";
        draft.trackOpens = false;
        draft.followUpDays = 4;
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        EXPECT_TRUE(sheet.trackingPill()->isVisible());
        sheet.trackingPill()->click();
        EXPECT_TRUE(sheet.uiState().draft.trackOpens);
        EXPECT_EQ(sheet.pluginBadge()->text(), tr ? QStringLiteral("3 eklenti") : QStringLiteral("3 plugin(s)"));
        EXPECT_TRUE(sheet.followUpCheck()->isChecked());
        EXPECT_EQ(sheet.followUpDaysPill()->text(), tr ? QStringLiteral("4g") : QStringLiteral("4d"));
        const QList<QAction*> choices = sheet.followUpDaysPill()->menu()->actions();
        ASSERT_EQ(choices.size(), 5);
        EXPECT_EQ(choices[4]->text(), tr ? QStringLiteral("7 gün") : QStringLiteral("7 day(s)"));
        choices[4]->trigger();
        EXPECT_EQ(sheet.uiState().followUpDays, 7);
        EXPECT_FALSE(sheet.schedulePicker()->isVisible());
        EXPECT_TRUE(showsSymbol(sheet.statusSymbol(), "arrow.uturn.backward.circle"));
        EXPECT_EQ(sheet.sendButton()->label(), tr ? QStringLiteral("Gönder") : QStringLiteral("Send Message"));
        EXPECT_EQ(sheet.sendButton()->symbol(), "paperplane.fill");
        sheet.scheduleCheck()->click();
        ASSERT_TRUE(sheet.schedulePicker()->isVisible());
        // The footer tells that the mail waits in the outbox, with the calendar clock.
        EXPECT_TRUE(showsSymbol(sheet.statusSymbol(), "calendar.badge.clock"));
        EXPECT_EQ(sheet.statusLabel()->text(),
            tr ? QStringLiteral("Zamanlananlara kaydedilir — yeniden başlatılsa da gönderilir")
               : QStringLiteral("Saved to Scheduled Outbox — sends even after restart"));
        EXPECT_EQ(
            sheet.sendButton()->label(), tr ? QStringLiteral("Gönderimi Planla") : QStringLiteral("Schedule Send"));
        const qint64 now
            = std::chrono::duration_cast<std::chrono::seconds>(vm->clock().now().time_since_epoch()).count();
        EXPECT_EQ(sheet.schedulePicker()->minimumDateTime().toSecsSinceEpoch(), now + 60);
        keepPictures(sheet, "MailComposerSheet-strip-" + languageName(language));

        vm->isOpenTrackerEnabled.set(false);
        vm->activeOutgoingPluginsCount.set(0);
        EXPECT_FALSE(sheet.trackingPill()->isVisible());
        EXPECT_FALSE(sheet.pluginBadge()->isVisible());
        EXPECT_TRUE(sheet.uiState().draft.trackOpens);
        sheet.followUpCheck()->click();
        EXPECT_FALSE(sheet.followUpDaysPill()->isVisible());
        EXPECT_EQ(sheet.uiState().followUpDays, 7);

        // Save Draft writes the schedule as chosen.
        sheet.saveDraftButton()->click();
        const MailDraft* saved = storedDraft(draft.id);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->scheduledSendDate, sheet.uiState().scheduledDate);
        EXPECT_EQ(saved->followUpDays, std::nullopt);
        EXPECT_TRUE(saved->trackOpens);
    }
}

TEST_F(MailComposerSheetTest, AScheduleThatIsAlreadyDueIsRefused)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.to = "friend@example.com";
        draft.scheduledSendDate = vm->clock().now() + 30s;
        vm->showComposerSheet.set(true);
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        EXPECT_TRUE(sheet.scheduleCheck()->isChecked());
        sheet.sendButton()->click();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_TRUE(vm->pendingOutgoing->empty());
        EXPECT_TRUE(*vm->toastIsError);
        EXPECT_EQ(*vm->toastMessage,
            language == ZirnLanguage::tr
                ? "Planlanan zaman geçti. En az bir dakika sonrasını seçin ya da Zamanlı Gönderim'i kapatın."
                : "The scheduled time has passed. Pick a time at least a minute from now, or turn Schedule Send off.");
        sheet.scheduleCheck()->click(); // off: the close-time save clears it too
        sheet.close();
        ASSERT_NE(storedDraft(draft.id), nullptr);
        EXPECT_EQ(storedDraft(draft.id)->scheduledSendDate, std::nullopt);
    }
}

// A recipient piece that is no address was left out without a word and the others were sent to.
// The send is refused, naming it, and the sheet stays open; corrected, the mail goes.
TEST_F(MailComposerSheetTest, ARecipientThatIsNoAddressStopsTheSend)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.to = "Dave <dave@example.com>, Draft to reopen";
        draft.bcc = "<bob>";
        vm->showComposerSheet.set(true);
        MailComposerSheetView sheet(*vm, draft);
        ASSERT_TRUE(showActive(sheet));
        const auto clickSend = [&] {
            QTest::mouseClick(sheet.windowHandle(), Qt::LeftButton, {},
                sheet.sendButton()->mapTo(&sheet, sheet.sendButton()->rect().center()));
        };
        clickSend();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_TRUE(vm->pendingOutgoing->empty());
        EXPECT_TRUE(*vm->toastIsError);
        EXPECT_EQ(*vm->toastMessage,
            language == ZirnLanguage::tr
                ? "E-posta adresi değil: \u201CDraft to reopen\u201D, \u201C<bob>\u201D. Düzeltin ya da silin, sonra "
                  "yeniden gönderin."
                : "Not an email address: \u201CDraft to reopen\u201D, \u201C<bob>\u201D. Correct or remove it, then "
                  "send "
                  "again.");
        // The sheet covers the studio window's toast: it shows the error itself, whole, over its footer.
        ASSERT_NE(sheet.toastBanner(), nullptr);
        EXPECT_TRUE(sheet.toastBanner()->isVisible());
        EXPECT_EQ(sheet.toastBanner()->message().toStdString(), *vm->toastMessage);
        EXPECT_TRUE(sheet.rect().contains(sheet.toastBanner()->geometry()));
        EXPECT_LE(sheet.toastBanner()->geometry().bottom(), sheet.sendButton()->mapTo(&sheet, QPoint(0, 0)).y());
        EXPECT_GE(sheet.toastBanner()->height(), sheet.toastBanner()->minimumSizeHint().height());
        sheet.toField()->setText(QStringLiteral("Dave <dave@example.com>"));
        sheet.bccField()->setText(QString());
        clickSend();
        ASSERT_TRUE(h.settle([&] { return vm->pendingOutgoing->size() == 1u; }));
        EXPECT_EQ(vm->pendingOutgoing->front().draft.to, "Dave <dave@example.com>");
        vm->undoPendingSend(vm->pendingOutgoing->front().id);
    }
}

TEST_F(MailComposerSheetTest, TheWarningBannerReturnsToTheDraftOrSendsItAsItNowStands)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        const bool tr = language == ZirnLanguage::tr;
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.to = "friend@example.com";
        draft.subject = "Rapor";
        vm->showComposerSheet.set(true);
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        EXPECT_FALSE(sheet.warningBanner()->isVisible());
        const std::string reason(400, 'x');
        auto raise = [&] {
            vm->pendingSendWarning.set(
                PendingSendPluginWarning { reruvaz::Uuid::random(), sheet.uiState().draftForSending(),
                    "The message mentions an attachment but none is attached. " + reason });
        };
        raise();
        ASSERT_TRUE(sheet.warningBanner()->isVisible());
        EXPECT_TRUE(sheet.warningReason()->wordWrap());
        EXPECT_LE(sheet.warningBanner()->width(), sheet.width());
        EXPECT_EQ(
            sheet.sendAnywayButton()->label(), tr ? QStringLiteral("Yine de Gönder") : QStringLiteral("Send Anyway"));
        keepPictures(sheet, "MailComposerSheet-warning-" + languageName(language));

        // Return to Draft, then Escape: the draft is saved as for any other way out.
        sheet.returnToDraftButton()->click();
        EXPECT_FALSE(vm->pendingSendWarning->has_value());
        EXPECT_FALSE(sheet.warningBanner()->isVisible());
        EXPECT_TRUE(sheet.isVisible());
        QTest::keyClick(&sheet, Qt::Key_Escape);
        ASSERT_NE(storedDraft(draft.id), nullptr);
        EXPECT_EQ(storedDraft(draft.id)->subject, "Rapor");
    }

    // Send Anyway sends the sheet's current text with warnings bypassed.
    MailDraft draft = newDraft();
    draft.to = "friend@example.com";
    vm->showComposerSheet.set(true);
    MailComposerSheetView sheet(*vm, draft);
    sheet.show();
    vm->pendingSendWarning.set(
        PendingSendPluginWarning { reruvaz::Uuid::random(), sheet.uiState().draftForSending(), "Blocked" });
    sheet.subjectField()->setText(QStringLiteral("Edited after the warning"));
    // It passes the plugins' warning, not the recipient check: a piece typed meanwhile that is no
    // address stops it as it stops Send, and the warning stays to answer.
    sheet.toField()->setText(QStringLiteral("friend@example.com, Bob Smith"));
    sheet.sendAnywayButton()->click();
    EXPECT_TRUE(*vm->toastIsError);
    EXPECT_NE(vm->toastMessage->value_or("").find("\u201CBob Smith\u201D"), std::string::npos);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(vm->pendingSendWarning->has_value());
    EXPECT_TRUE(vm->pendingOutgoing->empty());
    sheet.toField()->setText(QStringLiteral("friend@example.com"));
    sheet.sendAnywayButton()->click();
    ASSERT_TRUE(h.settle([&] { return vm->pendingOutgoing->size() == 1u; }));
    EXPECT_EQ(vm->pendingOutgoing->front().draft.subject, "Edited after the warning");
    EXPECT_TRUE(vm->pendingOutgoing->front().draft.bypassPluginWarnings);
    EXPECT_FALSE(sheet.isVisible());
}

// A draft whose send may have gone says so at the top of the sheet, and Send asks before it goes
// again: Cancel leaves the sheet open with nothing queued, Send Anyway sends it. The question says
// whether it goes as the same message or, changed since, as a new one. Another draft shows no
// notice and is not asked about.
TEST_F(MailComposerSheetTest, APossiblySentDraftSaysSoAndAsksBeforeItGoesAgain)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(languageName(language));
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.to = "friend@example.com";
        draft.subject = "Teklif";
        draft.bodyText = "Fiyat 900.";
        draft.sendMessageID = "<first@zevezazi.local>";
        draft.sendFingerprint = draftSendFingerprint(draft);
        draft.sendState = MailDraftSendState::possiblySent;
        vm->saveDraft(draft, true);
        vm->showComposerSheet.set(true);
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        const auto notice = vm->resendNotice(draft);
        ASSERT_TRUE(notice);
        ASSERT_TRUE(sheet.possiblySentNotice()->isVisible());
        EXPECT_EQ(sheet.possiblySentText()->text(), QString::fromStdString(notice->text));
        EXPECT_TRUE(sheet.possiblySentText()->wordWrap());
        EXPECT_LE(sheet.possiblySentNotice()->width(), sheet.width());
        keepPictures(sheet, "MailComposerSheet-possiblySent-" + languageName(language));

        // The question as it comes up over the sheet: Cancel is its default.
        QString asked;
        QStringList answers;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            asked = box->text();
            for (QAbstractButton* button : box->buttons())
                answers << button->text();
            box->defaultButton()->click();
        });
        sheet.sendButton()->click();
        EXPECT_EQ(asked, QString::fromStdString(notice->detail));
        answers.sort();
        QStringList expectedAnswers { QString::fromStdString(notice->sendAnyway),
            QString::fromStdString(notice->cancel) };
        expectedAnswers.sort();
        EXPECT_EQ(answers, expectedAnswers);
        drain();
        EXPECT_TRUE(vm->pendingOutgoing->empty());
        EXPECT_TRUE(sheet.isVisible());

        std::vector<ResendNotice> questions;
        sheet.setResendConfirmation([&](const ResendNotice& question) {
            questions.push_back(question);
            return true;
        });
        sheet.bodyEditor()->setPlainText(QStringLiteral("Fiyat 90."));
        sheet.sendButton()->click();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions.front().detail, notice->detail);
        EXPECT_EQ(questions.front().detail, vm->resendNotice(sheet.uiState().draftForSending())->detail);
        ASSERT_TRUE(h.settle([&] { return vm->pendingOutgoing->size() == 1u; }));
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(vm->pendingOutgoing->front().draft.bodyText, "Fiyat 90.");
        h.advance(8s);
        ASSERT_TRUE(h.settle([&] { return vm->pendingOutgoing->empty() && sentWithSubject("Teklif") == 1; }));
        vm->messages.set({}); // the next language's send is counted alone
    }

    MailDraft plain = newDraft();
    plain.to = "friend@example.com";
    vm->showComposerSheet.set(true);
    MailComposerSheetView sheet(*vm, plain);
    bool asked = false;
    sheet.setResendConfirmation([&](const ResendNotice&) { return asked = true; });
    sheet.show();
    EXPECT_FALSE(sheet.possiblySentNotice()->isVisible());
    sheet.sendButton()->click();
    ASSERT_TRUE(h.settle([&] { return vm->pendingOutgoing->size() == 1u; }));
    EXPECT_FALSE(asked);
}

TEST_F(MailComposerSheetTest, ClosingWhileAWarningWaitsKeepsTheDraft)
{
    MailDraft draft = newDraft();
    draft.to = "friend@example.com";
    draft.bodyText = "See the attached report.";
    vm->showComposerSheet.set(true);
    MailComposerSheetView sheet(*vm, draft);
    sheet.show();
    sheet.sendButton()->click(); // the send-safety guard holds it: no file is attached
    ASSERT_TRUE(h.settle([&] { return vm->pendingSendWarning->has_value(); }));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.warningBanner()->isVisible());
    EXPECT_TRUE(vm->pendingOutgoing->empty());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    ASSERT_NE(storedDraft(draft.id), nullptr);
    EXPECT_EQ(storedDraft(draft.id)->bodyText, "See the attached report.");
}

// A mail waiting in the scheduled outbox and opened in the sheet is one draft: Discard takes it
// out of the outbox, a save with the schedule still on replaces the waiting copy, and a save with
// the schedule off moves it to the drafts; what goes out at the scheduled time is what was saved.
TEST_F(MailComposerSheetTest, ADraftOpenedFromTheScheduledOutboxIsDiscardedOrSavedThere)
{
    enum class End { discard, saveDraft, escape, unscheduleAndClose };
    struct Case {
        const char* name;
        End end;
        bool scheduled;
        bool inDrafts;
        bool sent;
    };
    const Case cases[] = {
        { "discard", End::discard, false, false, false },
        { "save draft", End::saveDraft, true, false, true },
        { "escape", End::escape, true, false, true },
        { "schedule off, close", End::unscheduleAndClose, false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailDraft draft = newDraft();
        draft.to = "friend@example.com";
        draft.subject = std::string("Planned ") + c.name;
        draft.scheduledSendDate = vm->clock().now() + 2h;
        vm->commitValidatedDraftToSendQueue(draft);
        ASSERT_TRUE(inOutbox(draft.id));
        const auto waiting = std::find_if(vm->scheduledDrafts->begin(), vm->scheduledDrafts->end(),
            [&](const MailDraft& d) { return d.id == draft.id; });
        {
            vm->showComposerSheet.set(true);
            MailComposerSheetView sheet(*vm, *waiting);
            sheet.show();
            EXPECT_TRUE(sheet.scheduleCheck()->isChecked());
            sheet.subjectField()->end(false);
            QTest::keyClicks(sheet.subjectField(), QStringLiteral(" edited"));
            switch (c.end) {
            case End::discard:
                sheet.discardButton()->click();
                break;
            case End::saveDraft:
                sheet.saveDraftButton()->click();
                break;
            case End::escape:
                QTest::keyClick(&sheet, Qt::Key_Escape);
                break;
            case End::unscheduleAndClose:
                sheet.scheduleCheck()->click();
                sheet.close();
                break;
            }
            EXPECT_FALSE(sheet.isVisible());
        }
        EXPECT_EQ(inOutbox(draft.id), c.scheduled);
        EXPECT_EQ(storedDraft(draft.id) != nullptr, c.inDrafts);
        if (c.scheduled) {
            const auto kept = std::find_if(vm->scheduledDrafts->begin(), vm->scheduledDrafts->end(),
                [&](const MailDraft& d) { return d.id == draft.id; });
            EXPECT_EQ(kept->subject, draft.subject + " edited");
            EXPECT_EQ(kept->scheduledSendDate, draft.scheduledSendDate);
        }

        // Past the scheduled time (and the undo window): only the saved copy goes, once.
        h.advance(2h + 1min);
        h.advance(10s);
        if (c.sent) {
            ASSERT_TRUE(h.settle([&] { return sentWithSubject(draft.subject + " edited") == 1; }));
        }
        drain();
        EXPECT_EQ(sentWithSubject(draft.subject + " edited"), c.sent ? 1u : 0u);
        EXPECT_EQ(sentWithSubject(draft.subject), 0u);
        EXPECT_FALSE(inOutbox(draft.id));
    }
}

// The AI menu rewrites the body in the chosen tone through the view model and the provider
// (played by a local server). While it runs the body is read-only, so nothing typed meanwhile is
// overwritten; a failure leaves the body as it was; an answer for a closed sheet is not kept.
TEST_F(MailComposerSheetTest, PolishRewritesTheBodyWhileItStaysReadOnly)
{
    constexpr const char* chatPath = "/v1/chat/completions";
    reruvaz::test::LocalHttpServer server;
    h.customize = [](DuruVuvezoViewModel::Dependencies& d) {
        d.aiService = std::make_shared<MailAIService>(reruvaz::ZirnAIClient(nullptr, {}));
    };
    vm = &h.open();
    vm->settings.modify([&](MailSettings& s) {
        s.aiConfig = reruvaz::ZirnAIConfig { reruvaz::ZirnAIProvider::ollamaLocal, server.url(chatPath), "m" };
    });
    auto answerAfterGate = [&](const std::string& gate, int status, const std::string& content) {
        const std::string body = status == 200
            ? R"({"choices":[{"message":{"role":"assistant","content":")" + content + R"("}}]})"
            : R"({"error":{"message":"model offline"}})";
        server.addRoute({ .method = "POST",
            .path = chatPath,
            .status = status,
            .headers = { { "Content-Type", "application/json" } },
            .chunks
            = std::vector<reruvaz::test::LocalHttpServer::Chunk> { { body, std::chrono::milliseconds(0), gate } } });
    };
    auto waitForRequests
        = [&](std::size_t count) { return h.settle([&] { return server.requests().size() >= count; }); };

    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        const bool tr = language == ZirnLanguage::tr;
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.to = "team@example.com";
        draft.subject = "Rapor";
        draft.bodyText = "  \n";
        vm->showComposerSheet.set(true);
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        EXPECT_EQ(sheet.aiMenuButton()->text(), tr ? QStringLiteral("AI İyileştir") : QStringLiteral("AI Polish"));
        EXPECT_FALSE(sheet.aiMenuButton()->isEnabled()); // a blank body, even with a subject
        QStringList entries;
        for (QAction* action : sheet.aiMenuButton()->menu()->actions())
            entries << action->text();
        EXPECT_EQ(entries,
            tr ? (QStringList { "Düzenle (Resmi)", "Düzenle (Samimi)", "Düzenle (Kısa ve Net)" })
               : (QStringList { "Polish (Formal)", "Polish (Friendly)", "Polish (Brief)" }));

        sheet.bodyEditor()->setPlainText(QStringLiteral("report ready pls check"));
        ASSERT_TRUE(sheet.aiMenuButton()->isEnabled());
        const std::size_t before = server.requests().size();
        answerAfterGate("polish-" + languageName(language), 200, "Dear team,\\n\\nThe report is ready for review.");
        sheet.aiMenuButton()->menu()->actions()[0]->trigger();
        EXPECT_TRUE(sheet.uiState().isPolishing);
        EXPECT_FALSE(sheet.aiMenuButton()->isEnabled());
        EXPECT_TRUE(sheet.aiSpinner()->isVisible());
        EXPECT_TRUE(sheet.bodyEditor()->isReadOnly());
        EXPECT_FALSE(sheet.formatButtons()[0]->isEnabled());
        QTest::keyClicks(sheet.bodyEditor(), QStringLiteral(" typed"));
        EXPECT_EQ(sheet.uiState().draft.bodyText, "report ready pls check");
        keepPictures(sheet, "MailComposerSheet-polishing-" + languageName(language));

        ASSERT_TRUE(waitForRequests(before + 1));
        const std::string asked = server.requests().back().body;
        EXPECT_NE(asked.find("report ready pls check"), std::string::npos) << asked;
        EXPECT_NE(asked.find("Rapor"), std::string::npos) << asked;
        server.openGate("polish-" + languageName(language));
        ASSERT_TRUE(h.settle([&] { return !sheet.uiState().isPolishing; }));
        EXPECT_EQ(sheet.uiState().draft.bodyText, "Dear team,\n\nThe report is ready for review.");
        EXPECT_EQ(sheet.bodyEditor()->toPlainText(), QStringLiteral("Dear team,\n\nThe report is ready for review."));
        EXPECT_EQ(sheet.uiState().draft.subject, "Rapor");
        EXPECT_FALSE(sheet.bodyEditor()->isReadOnly());
        EXPECT_FALSE(sheet.aiSpinner()->isVisible());
        EXPECT_TRUE(sheet.aiMenuButton()->isEnabled());
        sheet.bodyEditor()->document()->undo(); // the rewrite is one step back
        EXPECT_EQ(sheet.uiState().draft.bodyText, "report ready pls check");

        // A failure: the view model says why, the body stays.
        answerAfterGate("fail-" + languageName(language), 502, "");
        sheet.aiMenuButton()->menu()->actions()[2]->trigger();
        server.openGate("fail-" + languageName(language));
        ASSERT_TRUE(h.settle([&] { return !sheet.uiState().isPolishing; }));
        EXPECT_EQ(sheet.uiState().draft.bodyText, "report ready pls check");
        EXPECT_TRUE(*vm->toastIsError);
        EXPECT_TRUE(vm->toastMessage->value_or("").starts_with(tr ? "AI düzenleme başarısız: " : "AI polish failed: "))
            << vm->toastMessage->value_or("");
        sheet.close();
    }

    // Closed, then gone, before the answer: the close-time save holds the earlier body.
    MailDraft draft = newDraft();
    draft.to = "team@example.com";
    draft.bodyText = "first words";
    const std::size_t before = server.requests().size();
    answerAfterGate("late", 200, "Rewritten");
    {
        vm->showComposerSheet.set(true);
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        sheet.polishDraft(MailReplyTone::friendly);
        ASSERT_TRUE(sheet.uiState().isPolishing);
        QTest::keyClick(&sheet, Qt::Key_Escape);
    }
    ASSERT_TRUE(waitForRequests(before + 1));
    server.openGate("late");
    ASSERT_TRUE(h.settle([&] { return !*vm->isGeneratingAI; }));
    ASSERT_NE(storedDraft(draft.id), nullptr);
    EXPECT_EQ(storedDraft(draft.id)->bodyText, "first words");
}

// Account, template and contact names are the user's or a sender's text: shown as written, never
// as markup, with "&" no menu shortcut.
TEST_F(MailComposerSheetTest, AccountAndContactNamesShowAsWritten)
{
    MailAccount tom;
    tom.displayName = "Tom & <b>Jerry</b>";
    tom.emailAddress = "tom@example.com";
    tom.accentHex = "#FF8800";
    vm->accounts.modify([&](std::vector<MailAccount>& list) { list.push_back(tom); });
    vm->contacts.set({ MailContact("co@example.com", "<b>Bold</b> & Co", 2, vm->clock().now(), false, false, "") });
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.accountID.reset(); // none chosen: the first account is shown, the draft keeps none
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        const MailAccount& first = vm->accounts->front();
        EXPECT_EQ(sheet.accountLabel()->text().toStdString(), first.displayName + " <" + first.emailAddress + ">");
        const QList<QAction*> entries = sheet.accountMenu()->actions();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_FALSE(entries[0]->icon().isNull()); // the checkmark of the shown account
        EXPECT_TRUE(entries[1]->icon().isNull());
        EXPECT_EQ(entries[1]->text(), QStringLiteral("Tom && <b>Jerry</b> <tom@example.com>"));
        EXPECT_EQ(sheet.uiState().draft.accountID, std::nullopt);
        entries[1]->trigger();
        EXPECT_EQ(sheet.uiState().draft.accountID, tom.id);
        EXPECT_EQ(sheet.accountLabel()->text(), QStringLiteral("Tom & <b>Jerry</b> <tom@example.com>"));
        EXPECT_EQ(sheet.accountLabel()->textFormat(), Qt::PlainText);

        sheet.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(&sheet));
        sheet.toField()->setFocus();
        sheet.toField()->insert(QStringLiteral("co@"));
        QStringList shown;
        for (auto* label : sheet.suggestionList(ComposerRecipientField::to)->findChildren<QLabel*>())
            if (label->textFormat() == Qt::PlainText)
                shown << label->text();
        EXPECT_TRUE(shown.contains(QStringLiteral("<b>Bold</b> & Co"))) << shown.join('|').toStdString();
        keepPictures(sheet, "MailComposerSheet-names-" + languageName(language));
    }
    vm->accounts.set({});
    MailComposerSheetView empty(*vm, MailDraft {});
    empty.show();
    EXPECT_EQ(empty.accountLabel()->text(), QStringLiteral("Hesap Seç"));
    EXPECT_TRUE(empty.accountMenu()->actions().isEmpty());
    vm->accounts.set({ tom });
    EXPECT_EQ(empty.accountLabel()->text(), QStringLiteral("Tom & <b>Jerry</b> <tom@example.com>"));
}

} // namespace
} // namespace zevezazi
