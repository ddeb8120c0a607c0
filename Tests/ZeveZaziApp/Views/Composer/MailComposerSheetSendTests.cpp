// The composer sheet on the way to a real SMTP server (aiosmtpd with STARTTLS on the test CA):
// what is typed, picked, formatted and attached is what Python's email package reads back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "Support/LocalHttpServer.h"
#include "Support/SmtpTestServer.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"
#include "ZeveZaziCore/Markdown/MarkdownHTMLComposer.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {
namespace {

using namespace std::chrono_literals;

// Random per run: the keyring is shared by test programs running side by side, and the password
// is stored under the account's id.
const reruvaz::Uuid& accountID()
{
    static const reruvaz::Uuid id = reruvaz::Uuid::random();
    return id;
}

// Text parts travel with CR LF line ends; the comparison is of the lines.
std::string withoutTrailingNewlines(std::string text)
{
    std::erase(text, '\r');
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

class MailComposerSendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_peer = new reruvaz::test::SmtpSuitePeer(); }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }

    void SetUp() override
    {
        if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
            GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
        reruvaz::test::widgetApplication();
        MailAccount account;
        account.id = accountID();
        account.displayName = "Me";
        account.emailAddress = "me@example.org";
        account.username = "me@example.org";
        account.imapHost = "imap.example.org";
        account.smtpHost = "127.0.0.1";
        account.smtpPort = s_peer->server.startTLSPort();
        account.smtpTLSMode = MailTLSMode::startTLS;
        account.appendSentCopyToIMAP = false;
        MailStore(h.dataFolder(), h.logger.get(), h.clock).saveAccounts({ account });
        vm = &h.open();
        vm->store().savePassword("secret", accountID());
        const reruvaz::TimePoint seen = vm->clock().now();
        vm->contacts.set({ MailContact("isil@example.com", "Öztürk, Işıl", 7, seen, false, false, ""),
            MailContact("ahmet@example.com", "Ahmet Kaya", 3, seen, false, false, "") });
        std::filesystem::create_directories(files());
    }

    std::filesystem::path files() const { return h.dir().path() / "files"; }

    MailDraft newDraft() const
    {
        MailDraft draft;
        draft.accountID = accountID();
        return draft;
    }

    const MailDraft* storedDraft(const reruvaz::Uuid& id) const
    {
        const auto& list = *vm->drafts;
        const auto found = std::find_if(list.begin(), list.end(), [&](const MailDraft& d) { return d.id == id; });
        return found == list.end() ? nullptr : &*found;
    }

    // Runs the sheet's file panel (a non-native QFileDialog) and chooses `name` in `files()`.
    void chooseInPanel(MailComposerSheetView& sheet, const QString& name)
    {
        QTimer::singleShot(0, [&] {
            auto* panel = sheet.findChild<QFileDialog*>(QStringLiteral("attachDialog"));
            ASSERT_NE(panel, nullptr);
            panel->setDirectory(QString::fromStdString(files().string()));
            panel->selectFile(name);
            static_cast<QDialog*>(panel)->accept();
        });
        QTest::mouseClick(sheet.attachButton(), Qt::LeftButton);
    }

    // Waits for the before-send plugins, which run off the main thread.
    void waitForQueue(std::size_t size)
    {
        ASSERT_TRUE(h.settle([&] { return vm->pendingOutgoing->size() == size; }));
    }

    void drain()
    {
        for (int i = 0; i < 3; ++i) {
            reruvaz::WorkerPool::shared().waitUntilIdle();
            h.loop->runPending();
        }
    }

    test::ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;
    reruvaz::test::ScopedEnv trust { "SSL_CERT_FILE", s_peer ? s_peer->tls.caCertificate.c_str() : "" };

    static reruvaz::test::SmtpSuitePeer* s_peer;
};

reruvaz::test::SmtpSuitePeer* MailComposerSendTest::s_peer = nullptr;

TEST_F(MailComposerSendTest, WhatIsWrittenIsWhatArrivesAndUndoKeepsItHere)
{
    static const char raw[] = "%PDF-1.4\n\x00\x01\xFF\xFE b\xC3\xBC\x74\xC3\xA7"
                              "e\r\n%%EOF";
    const std::string bytes(raw, sizeof raw - 1);
    const std::filesystem::path file = files() / "bütçe raporu.pdf";
    std::ofstream(file, std::ios::binary) << bytes;

    vm->showComposerSheet.set(true);
    MailComposerSheetView sheet(*vm, newDraft());
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(reruvaz::test::waitUntilActive(&sheet));

    // To: "ışı" finds "Öztürk, Işıl"; the pick keeps the comma inside one quoted name.
    sheet.toField()->setFocus();
    sheet.toField()->insert(QStringLiteral("ışı")); // as an input method hands it in
    QAbstractButton* picked = nullptr;
    for (auto* row :
        sheet.suggestionList(ComposerRecipientField::to)->findChildren<QAbstractButton*>(QStringLiteral("suggestion")))
        if (row->isVisibleTo(&sheet) && row->accessibleName() == QStringLiteral("isil@example.com"))
            picked = row;
    ASSERT_NE(picked, nullptr);
    QTest::mouseClick(picked, Qt::LeftButton);
    EXPECT_EQ(sheet.uiState().draft.to, "\"Öztürk, Işıl\" <isil@example.com>, ");

    sheet.ccBccSwitch()->click();
    QTest::keyClicks(sheet.ccField(), QStringLiteral("ahmet@example.com"));
    sheet.subjectField()->insert(QStringLiteral("Bütçe — üçüncü çeyrek"));

    // The body: typed words and the toolbar's bold and bullet.
    sheet.bodyEditor()->setFocus();
    sheet.bodyEditor()->insertPlainText(QStringLiteral("Merhaba"));
    QTest::mouseClick(sheet.formatButtons()[0], Qt::LeftButton);
    QTest::mouseClick(sheet.formatButtons()[3], Qt::LeftButton);
    sheet.bodyEditor()->moveCursor(QTextCursor::End);
    sheet.bodyEditor()->insertPlainText(QStringLiteral("rakamlar ekte"));
    const std::string body = "Merhaba **bold**\n- rakamlar ekte";
    ASSERT_EQ(sheet.uiState().draft.bodyText, body);

    // The file from the panel, then dropped again: kept once.
    chooseInPanel(sheet, QFileInfo(QString::fromStdString(file.string())).fileName());
    QMimeData again;
    again.setUrls({ QUrl::fromLocalFile(QString::fromStdString(file.string())) });
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &again, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sheet.bodyEditor()->viewport(), &drop);
    EXPECT_EQ(sheet.uiState().draft.attachmentPaths, (std::vector<std::string> { file.string() }));
    EXPECT_FALSE(reruvaz::test::saveArtifact(sheet, "MailComposerSheet-send-en").empty());

    const std::size_t before = s_peer->server.messages().size();
    QTest::keyClick(sheet.bodyEditor(), Qt::Key_Return, Qt::ControlModifier);
    waitForQueue(1);
    EXPECT_FALSE(sheet.isVisible());
    h.advance(std::chrono::seconds(vm->settings->undoSendSeconds));
    ASSERT_TRUE(h.settle([&] { return s_peer->server.messages().size() == before + 1; }));

    const auto received = s_peer->server.messages().back();
    EXPECT_TRUE(received.tls);
    EXPECT_EQ(received.rcptTos, (std::vector<std::string> { "isil@example.com", "ahmet@example.com" }));
    ASSERT_TRUE(received.parsed.has_value()) << received.parseError;
    const auto& parsed = *received.parsed;
    EXPECT_TRUE(parsed.defects.empty());
    EXPECT_EQ(parsed.subject, "Bütçe — üçüncü çeyrek");
    ASSERT_TRUE(parsed.to.has_value());
    ASSERT_EQ(parsed.to->size(), 1u);
    EXPECT_EQ(parsed.to->front().name, "Öztürk, Işıl");
    EXPECT_EQ(parsed.to->front().address, "isil@example.com");
    ASSERT_TRUE(parsed.cc.has_value());
    EXPECT_EQ(parsed.cc->front().address, "ahmet@example.com");
    ASSERT_TRUE(parsed.text.has_value());
    EXPECT_EQ(withoutTrailingNewlines(*parsed.text), body);
    ASSERT_TRUE(parsed.html.has_value());
    EXPECT_EQ(
        withoutTrailingNewlines(*parsed.html), withoutTrailingNewlines(MarkdownHTMLComposer::renderEmailHTML(body)));
    ASSERT_EQ(parsed.attachments.size(), 1u);
    EXPECT_EQ(parsed.attachments.front().filename, "bütçe raporu.pdf");
    EXPECT_EQ(parsed.attachments.front().bytes, bytes);

    // Undo inside the window: nothing arrives and the draft reopens in the sheet.
    MailDraft second = newDraft();
    vm->showComposerSheet.set(true);
    {
        MailComposerSheetView other(*vm, second);
        other.show();
        QTest::keyClicks(other.toField(), QStringLiteral("ahmet@example.com"));
        QTest::keyClicks(other.subjectField(), QStringLiteral("Geri al"));
        other.bodyEditor()->insertPlainText(QStringLiteral("Vazgeçtim"));
        QTest::keyClick(other.bodyEditor(), Qt::Key_Return, Qt::ControlModifier);
        waitForQueue(1);
    }
    h.advance(3s);
    vm->undoPendingSend(vm->pendingOutgoing->front().id);
    EXPECT_TRUE(vm->pendingOutgoing->empty());
    ASSERT_TRUE(*vm->showComposerSheet);
    ASSERT_TRUE(vm->activeComposeDraft->has_value());
    {
        MailComposerSheetView reopened(*vm, **vm->activeComposeDraft);
        reopened.show();
        EXPECT_EQ(reopened.toField()->text(), QStringLiteral("ahmet@example.com"));
        EXPECT_EQ(reopened.subjectField()->text(), QStringLiteral("Geri al"));
        EXPECT_EQ(reopened.bodyEditor()->toPlainText(), QStringLiteral("Vazgeçtim"));
        h.advance(10s);
        drain();
        EXPECT_EQ(s_peer->server.messages().size(), before + 1);
        // Closed unsent: the text stays as a draft that a fresh view model finds.
        QTest::keyClick(&reopened, Qt::Key_Escape);
    }
    vm->waitForPendingSaves();
    vm = &h.open();
    const MailDraft* kept = storedDraft(second.id);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->subject, "Geri al");
    EXPECT_EQ(kept->bodyText, "Vazgeçtim");
    EXPECT_EQ(s_peer->server.messages().size(), before + 1);
}

// The preview a click shows holds exactly the HTML part the recipients receive: the quote with
// its border and rounded corners and the formatting, nothing changed on the way.
TEST_F(MailComposerSendTest, ThePreviewHoldsTheHTMLPartThatArrives)
{
    vm->settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
    vm->showComposerSheet.set(true);
    MailComposerSheetView sheet(*vm, newDraft());
    sheet.show();
    QTest::keyClicks(sheet.toField(), QStringLiteral("ahmet@example.com"));
    sheet.subjectField()->insert(QStringLiteral("Önizleme"));
    sheet.bodyEditor()->insertPlainText(
        QStringLiteral("Merhaba **ekip**\n\n> Geçen toplantıdan: büyüme %4.\n\n1. bir\n2. iki"));
    QTest::mouseClick(sheet.previewSwitch(), Qt::LeftButton);
    ASSERT_NE(sheet.previewWebView(), nullptr);
    const std::string previewed = sheet.previewWebView()->document();
    EXPECT_NE(previewed.find("<blockquote style=\"margin:10px 0;padding:8px 14px;border-left:3px solid #3B82F6;"),
        std::string::npos)
        << previewed;
    EXPECT_NE(previewed.find("border-radius:0 6px 6px 0;\">Geçen toplantıdan"), std::string::npos) << previewed;
    EXPECT_NE(previewed.find("<strong>ekip</strong>"), std::string::npos) << previewed;

    const std::size_t before = s_peer->server.messages().size();
    QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
    ASSERT_TRUE(h.settle([&] { return s_peer->server.messages().size() == before + 1; }));
    const auto received = s_peer->server.messages().back();
    ASSERT_TRUE(received.parsed.has_value()) << received.parseError;
    ASSERT_TRUE(received.parsed->html.has_value());
    EXPECT_EQ(withoutTrailingNewlines(*received.parsed->html), withoutTrailingNewlines(previewed));
}

TEST_F(MailComposerSendTest, BadInputStopsTheSendOrNeverReachesTheWire)
{
    vm->settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
    const std::size_t before = s_peer->server.messages().size();
    auto sendFromSheet = [&](const MailDraft& draft, const std::function<void(MailComposerSheetView&)>& edit) {
        vm->toastMessage.set(std::nullopt);
        vm->showComposerSheet.set(true);
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        edit(sheet);
        sheet.sendButton()->click();
        ASSERT_TRUE(h.settle([&] { return vm->toastMessage->has_value(); }));
    };

    // A file deleted after it was attached stops the send with its name; the draft is kept.
    const std::filesystem::path gone = files() / "silinecek rapor.pdf";
    std::ofstream(gone) << "x";
    MailDraft withFile = newDraft();
    withFile.to = "ahmet@example.com";
    withFile.subject = "Ek";
    withFile.bodyText = "Merhaba";
    withFile.attachmentPaths = { gone.string() };
    sendFromSheet(withFile, [&](MailComposerSheetView&) { std::filesystem::remove(gone); });
    EXPECT_TRUE(*vm->toastIsError);
    EXPECT_EQ(*vm->toastMessage, "Send failed: Cannot read the attachment 'silinecek rapor.pdf'.");
    ASSERT_NE(storedDraft(withFile.id), nullptr);
    EXPECT_EQ(storedDraft(withFile.id)->attachmentPaths, withFile.attachmentPaths);

    // A refused recipient: the server's word, and the draft comes back to Drafts.
    MailDraft refused = newDraft();
    refused.to = "refused@example.com";
    refused.subject = "Ret";
    refused.bodyText = "Merhaba";
    sendFromSheet(refused, [](MailComposerSheetView&) {});
    EXPECT_TRUE(*vm->toastIsError);
    EXPECT_TRUE(vm->toastMessage->value_or("").starts_with("Send failed: ")) << vm->toastMessage->value_or("");
    ASSERT_NE(storedDraft(refused.id), nullptr);
    EXPECT_EQ(storedDraft(refused.id)->to, "refused@example.com");
    EXPECT_EQ(s_peer->server.messages().size(), before);

    // A line break pasted into the subject never becomes a header of its own.
    MailDraft pasted = newDraft();
    pasted.to = "ahmet@example.com";
    pasted.bodyText = "Merhaba";
    sendFromSheet(pasted, [](MailComposerSheetView& sheet) {
        QApplication::clipboard()->setText(QStringLiteral("Rapor\r\nBcc: evil@example.com\nX-Evil: 1"));
        sheet.subjectField()->paste();
        const std::string& subject = sheet.uiState().draft.subject;
        EXPECT_EQ(subject.find_first_of("\r\n"), std::string::npos);
    });
    ASSERT_EQ(s_peer->server.messages().size(), before + 1);
    const auto received = s_peer->server.messages().back();
    EXPECT_EQ(received.rcptTos, (std::vector<std::string> { "ahmet@example.com" }));
    const std::string headers = received.raw.substr(0, received.raw.find("\r\n\r\n"));
    EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("\r\nX-Evil:"), std::string::npos) << headers;
    ASSERT_TRUE(received.parsed.has_value());
    EXPECT_EQ(received.parsed->subject.find('\n'), std::string::npos);
    EXPECT_TRUE(received.parsed->subject.starts_with("Rapor")) << received.parsed->subject;
}

} // namespace
} // namespace zevezazi
