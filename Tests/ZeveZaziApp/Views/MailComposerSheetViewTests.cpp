#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>

#include <algorithm>
#include <chrono>

#include "ReruVaz/Design/ZirnButtons.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/Views/MailComposerSheetView.h"

namespace zevezazi {
namespace {

using namespace std::chrono_literals;
using reruvaz::ZirnLanguage;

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
        EXPECT_FALSE(reruvaz::test::saveArtifact(sheet, "MailComposerSheet-form-" + languageName(language)).empty());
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

TEST_F(MailComposerSheetTest, TheCloseTimeSaveKeepsEveryDraftThatHoldsSomething)
{
    struct Case {
        const char* name;
        const char* to;
        const char* cc;
        const char* bcc;
        bool withAttachment;
        const char* body;
        bool kept;
    };
    const Case cases[] = {
        { "blank", " ", "", "", false, "\n", false },
        { "only cc", "", "cc@example.com", "", false, "", true },
        { "only bcc", "", "", "bcc@example.com", false, "", true },
        { "only an attachment", "", "", "", true, "", true },
        { "only a body", "", "", "", false, "hello", true },
    };
    for (const Case& c : cases) {
        MailDraft draft = newDraft();
        draft.to = c.to;
        draft.cc = c.cc;
        draft.bcc = c.bcc;
        draft.bodyText = c.body;
        if (c.withAttachment)
            draft.attachmentPaths.push_back((h.dir().path() / "report.pdf").string());
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        sheet.close(); // the window's own close, as the desktop sends it
        EXPECT_EQ(storedDraft(draft.id) != nullptr, c.kept) << c.name;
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
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(storedDraft(draft.id), nullptr);
    ASSERT_EQ(vm->pendingOutgoing->size(), 1u);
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

TEST_F(MailComposerSheetTest, PreviewShowsTheRenderedMarkdownAsRichText)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        MailDraft draft = newDraft();
        draft.to = "friend@example.com";
        draft.bodyText = "# Başlık\n\nSome **bold** text and ![x](https://tracker.example/pixel.png)\n\n- one\n- two";
        MailComposerSheetView sheet(*vm, draft);
        sheet.show();
        EXPECT_EQ(sheet.previewSwitch()->label(),
            language == ZirnLanguage::tr ? QStringLiteral("HTML Önizleme") : QStringLiteral("HTML Preview"));
        sheet.previewSwitch()->click();
        EXPECT_TRUE(sheet.preview()->isVisible());
        EXPECT_FALSE(sheet.bodyEditor()->isVisible());
        EXPECT_EQ(sheet.previewSwitch()->label(),
            language == ZirnLanguage::tr ? QStringLiteral("Markdown Düzenle") : QStringLiteral("Edit Markdown"));
        const QString shown = sheet.preview()->toPlainText();
        EXPECT_TRUE(shown.contains(QStringLiteral("Başlık"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("bold")));
        EXPECT_FALSE(shown.contains(QStringLiteral("**")));
        EXPECT_FALSE(reruvaz::test::saveArtifact(sheet, "MailComposerSheet-preview-" + languageName(language)).empty());
        if (language == ZirnLanguage::tr) {
            EXPECT_EQ(sheet.statusLabel()->text(), QStringLiteral("Geri Alma aktif: 8 sn bekleme"));
        }
        sheet.previewSwitch()->click();
        EXPECT_TRUE(sheet.bodyEditor()->isVisible());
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

    // The default send time is 09:00 local on the day after.
    const MailComposerUIState fresh(newDraft(), now);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(fresh.scheduledDate.time_since_epoch()).count());
    EXPECT_EQ(local.time(), QTime(9, 0));
    EXPECT_EQ(local.date(),
        QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>((now + 24h).time_since_epoch()).count())
            .date());
}

} // namespace
} // namespace zevezazi
