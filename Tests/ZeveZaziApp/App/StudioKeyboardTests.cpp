// The studio window used with the keyboard alone: every key goes through the top-level window as a
// person's key press does (shortcuts first, then the focused widget), in English and Turkish.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <string>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "Support/WidgetFilePanels.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/App/AppDelegateFixture.h"
#include "ZeveZaziApp/Views/Common/MailPopover.h"
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/Settings/MailSettingsView.h"
#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;

class StudioKeyboard : public test::AppDelegateFixture {
protected:
    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        ASSERT_TRUE(activate(window()));
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window()->windowHandle(), static_cast<Qt::Key>(key), modifiers);
        settle();
    }

    // Each character as its own key press carrying that text, as a keyboard layout sends it, to
    // `top` (the studio window when none).
    void type(const QString& text, QWidget* top = nullptr)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, (top ? top : window())->windowHandle(),
                static_cast<Qt::Key>(c.toUpper().unicode()), QString(c), Qt::NoModifier);
        settle();
    }

    // As the window manager does when a window is chosen or a sheet over it goes (offscreen,
    // nothing does it).
    static bool activate(QWidget* top)
    {
        top->activateWindow();
        return reruvaz::test::waitUntilActive(top);
    }

    // Ctrl+N pressed in the studio window; the composer it opened, active, or none.
    MailComposerSheetView* openComposerByKeys()
    {
        if (!activate(window()))
            return nullptr;
        press(Qt::Key_N, Qt::ControlModifier);
        if (!waitFor([&] { return delegate->composerSheet() && delegate->composerSheet()->isVisible(); }))
            return nullptr;
        return activate(delegate->composerSheet()) ? delegate->composerSheet() : nullptr;
    }

    // Lets queued work (a sidebar made again, a button's click after its pressed look) land.
    void settle()
    {
        for (int turn = 0; turn < 5; ++turn) {
            harness.loop->runPending();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    template <class Done> bool waitFor(Done done)
    {
        return reruvaz::test::waitWithEvents([&] {
            settle();
            return done();
        });
    }

    QWidget* sidebarChild(const QString& name)
    {
        auto* sidebar = window()->findChild<MailSidebarView*>();
        return sidebar ? sidebar->findChild<QWidget*>(name) : nullptr;
    }

    static std::string focusedName()
    {
        QWidget* focused = QApplication::focusWidget();
        return focused ? focused->objectName().toStdString() : std::string("(nothing)");
    }
};

// A mailbox chosen from the keyboard: the column of rows is made anew for the new choice, and the
// focus used to go down with the old row, leaving nothing focused and Tab starting over.
struct ChooseCase {
    const char* name;
    ZirnLanguage language;
    int key;
    MailMailboxKind chosen;
    MailMailboxKind previous; // the row above, which Shift+Tab reaches next
};

constexpr ChooseCase kChooseCases[] = {
    { "return-english", ZirnLanguage::en, Qt::Key_Return, MailMailboxKind::starred, MailMailboxKind::vip },
    { "enter-turkish", ZirnLanguage::tr, Qt::Key_Enter, MailMailboxKind::snoozed, MailMailboxKind::starred },
    { "space-english", ZirnLanguage::en, Qt::Key_Space, MailMailboxKind::drafts, MailMailboxKind::sent },
};

TEST_F(StudioKeyboard, AMailboxRowChosenByKeyKeepsTheFocusAndTabGoesOnFromIt)
{
    for (const auto& c : kChooseCases) {
        SCOPED_TRACE(c.name);
        model().setLanguage(c.language);
        model().selectMailbox(MailMailboxKind::inbox);
        settle();
        const QString rowName = QStringLiteral("mailbox-") + QString::fromStdString(std::string(toRaw(c.chosen)));
        QWidget* row = sidebarChild(rowName);
        ASSERT_NE(row, nullptr);
        row->setFocus(Qt::TabFocusReason);
        press(c.key);
        ASSERT_TRUE(waitFor([&] { return *model().selectedMailbox == c.chosen; })) << "the key chose nothing";
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != nullptr; }))
            << "the focus fell out of the window";
        EXPECT_EQ(focusedName(), rowName.toStdString());
        EXPECT_NE(QApplication::focusWidget(), row) << "the row was not made anew, so this case shows nothing";
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focusedName(), "mailbox-" + std::string(toRaw(c.previous)));
    }
}

// A draft kept when the composer closes changes the sidebar's counts, which makes the column
// anew behind the sheet: the row the keyboard was on went with it, and the window came back with
// its focus on the first control of the header instead.
TEST_F(StudioKeyboard, TheFocusComesBackToItsRowAfterTheComposerKeptADraft)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(language == ZirnLanguage::en ? "english" : "turkish");
        model().setLanguage(language);
        ASSERT_TRUE(activate(window()));
        model().selectMailbox(MailMailboxKind::starred);
        settle();
        QWidget* row = sidebarChild(QStringLiteral("mailbox-starred"));
        ASSERT_NE(row, nullptr);
        row->setFocus(Qt::TabFocusReason);
        MailComposerSheetView* composer = openComposerByKeys();
        ASSERT_NE(composer, nullptr) << "Ctrl+N opened no composer";
        const std::size_t drafts = model().drafts->size();
        composer->subjectField()->setFocus(Qt::TabFocusReason);
        type(QStringLiteral("Taslak ışık"), composer);
        QTest::keyClick(composer->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return model().drafts->size() == drafts + 1; })) << "closing kept no draft";
        ASSERT_TRUE(waitFor([&] { return !delegate->composerSheet() || !delegate->composerSheet()->isVisible(); }));
        ASSERT_TRUE(activate(window()));
        settle();
        EXPECT_EQ(focusedName(), "mailbox-starred");
        EXPECT_NE(QApplication::focusWidget(), row) << "the sidebar was not made anew, so this case shows nothing";
        model().drafts.set({});
        settle();
    }
}

// The list's controls bar is made anew for each mailbox and each setting it shows: its new controls
// joined the window's Tab order after the list, and the one pressed from the keyboard took the
// focus down with it.
TEST_F(StudioKeyboard, TheListControlsStayInReadingOrderAndKeepTheFocusWhenMadeAgain)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(language == ZirnLanguage::en ? "english" : "turkish");
        model().setLanguage(language);
        model().selectMailbox(MailMailboxKind::starred);
        model().selectMailbox(MailMailboxKind::inbox);
        settle();
        auto* lastChip = window()->findChild<QWidget*>(QStringLiteral("chip-is:starred"));
        ASSERT_NE(lastChip, nullptr);
        lastChip->setFocus(Qt::TabFocusReason);
        const char* const reading[] = { "sortMenu", "densityToggle", "multiSelectToggle", "markAllRead" };
        for (const char* next : reading) {
            press(Qt::Key_Tab);
            EXPECT_EQ(focusedName(), next);
        }
        // Space on the density toggle makes the bar again; the focus stays on the toggle.
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(focusedName(), "densityToggle");
        QWidget* toggle = QApplication::focusWidget();
        const MailListDensity density = model().settings->listDensity;
        press(Qt::Key_Space);
        ASSERT_TRUE(waitFor([&] { return model().settings->listDensity != density; }))
            << "Space did not switch the density";
        EXPECT_EQ(focusedName(), "densityToggle");
        EXPECT_NE(QApplication::focusWidget(), toggle) << "the bar was not made anew, so this case shows nothing";
        press(Qt::Key_Tab);
        EXPECT_EQ(focusedName(), "multiSelectToggle");
        model().toggleListDensity(); // back to the density the case began with
        settle();
    }
}

// F10 opens the first menu, in either language and after the bar was made again for a language.
TEST_F(StudioKeyboard, F10OpensTheMenusAndEscapeClosesThem)
{
    for (const auto& [language, settings] : { std::pair { ZirnLanguage::en, "Settings & Accounts…" },
             std::pair { ZirnLanguage::tr, "Ayarlar & Hesaplar…" } }) {
        SCOPED_TRACE(settings);
        model().setLanguage(language);
        settle();
        press(Qt::Key_F10);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "F10 opened no menu";
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->actions().constFirst()->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString(),
            settings);
        QTest::keyClick(menu, Qt::Key_Escape);
        settle();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // The bar keeps its highlighted title for the arrow keys until a second Escape.
        press(Qt::Key_Escape);
    }
}

// Escape empties the search field that holds a query, and the list shows everything again.
TEST_F(StudioKeyboard, EscapeInTheSearchFieldClearsTheSearch)
{
    for (const auto& [language, query] :
        { std::pair { ZirnLanguage::en, "invoice" }, std::pair { ZirnLanguage::tr, "ayşe" } }) {
        SCOPED_TRACE(query);
        model().setLanguage(language);
        settle();
        auto* search = window()->findChild<QLineEdit*>(QStringLiteral("searchField"));
        ASSERT_NE(search, nullptr);
        search->setFocus(Qt::TabFocusReason);
        type(QString::fromUtf8(query));
        ASSERT_EQ(*model().searchQuery, query) << "the typed query did not reach the search";
        press(Qt::Key_Escape);
        EXPECT_EQ(*model().searchQuery, "");
        EXPECT_TRUE(search->text().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), search) << "Escape took the focus away from the field";
    }
}

// The message body keeps Tab for typing; Ctrl+Tab goes on to the controls after it (attach, send)
// and Ctrl+Shift+Tab back, where before no key left the body going forward.
TEST_F(StudioKeyboard, CtrlTabLeavesTheComposerBodyBothWays)
{
    for (const auto& [language, text] :
        { std::pair { ZirnLanguage::en, "Hello" }, std::pair { ZirnLanguage::tr, "Merhaba, ıİşğ" } }) {
        SCOPED_TRACE(text);
        model().setLanguage(language);
        MailComposerSheetView* composer = openComposerByKeys();
        ASSERT_NE(composer, nullptr) << "Ctrl+N opened no composer";
        QPlainTextEdit* body = composer->bodyEditor();
        body->setFocus(Qt::TabFocusReason);
        body->moveCursor(QTextCursor::Start);
        type(QString::fromUtf8(text), composer);
        QTest::keyClick(composer->windowHandle(), Qt::Key_Tab);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), body) << "Tab left the body; it types a blank there";
        EXPECT_TRUE(body->toPlainText().startsWith(QString::fromUtf8(text) + QLatin1Char('\t')));
        const QString typed = body->toPlainText();

        QTest::keyClick(composer->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
        settle();
        QWidget* after = QApplication::focusWidget();
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, body) << "Ctrl+Tab did not leave the body";
        EXPECT_EQ(after->window(), composer) << "Ctrl+Tab left the composer";
        EXPECT_EQ(body->toPlainText(), typed) << "Ctrl+Tab typed into the body";

        QTest::keyClick(composer->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), body) << "Shift+Tab did not come back to the body";
        QTest::keyClick(composer->windowHandle(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        EXPECT_NE(QApplication::focusWidget(), body) << "Ctrl+Shift+Tab did not leave the body";
        EXPECT_EQ(body->toPlainText(), typed);

        model().showComposerSheet.set(false);
        settle();
    }
}

// A file attached through the panel by keys alone can be taken off again by keys: the chip's remove
// button came after Send in the Tab order, with no name for a screen reader.
TEST_F(StudioKeyboard, AnAttachmentIsAddedAndRemovedByKeys)
{
    const std::filesystem::path file = harness.dir().path() / "ek-dosya.txt";
    std::ofstream(file) << "ek";
    for (const auto& [language, removeName] :
        { std::pair { ZirnLanguage::en, "Remove Attachment" }, std::pair { ZirnLanguage::tr, "Eki Kaldır" } }) {
        SCOPED_TRACE(removeName);
        model().setLanguage(language);
        MailComposerSheetView* composer = openComposerByKeys();
        ASSERT_NE(composer, nullptr) << "Ctrl+N opened no composer";
        QWidget* attach = composer->attachButton();
        attach->setFocus(Qt::TabFocusReason);
        std::optional<std::string> warning;
        // The panel runs a loop of its own from the key press; it is answered from there once it shows.
        QTimer answer;
        answer.setInterval(20);
        // The name is typed once the panel has read the file's folder, as a person waits for its
        // list: the folder read later (on a busy machine) emptied the name typed before it. A list
        // of completions that takes the keys is closed and the name typed again, a few times.
        int tries = 0;
        bool folderRead = false;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* panel = composer->findChild<QFileDialog*>(QStringLiteral("attachDialog"));
            if (!panel || !panel->isVisible())
                return;
            if (tries == 0)
                folderRead
                    = reruvaz::test::showFolderInFilePanel(*panel, QString::fromStdString(file.parent_path().string()),
                        { QString::fromStdString(file.filename().string()) });
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            warning = reruvaz::test::typeIntoFilePanel(*panel, QString::fromStdString(file.filename().string()));
            // A panel that warned stays open: closed, so that the test fails with the warning
            // instead of waiting in the panel's loop; so is one that never took the name.
            if (warning || ++tries == 5) {
                answer.stop();
                if (panel->isVisible())
                    panel->reject();
            }
        });
        answer.start();
        QTest::keyClick(composer->windowHandle(), Qt::Key_Space);
        answer.stop();
        ASSERT_TRUE(waitFor([&] { return composer->attachmentRemoveButtons().size() == 1; }))
            << warning.value_or("no warning") << (folderRead ? "" : "; the panel never read the folder");
        ASSERT_TRUE(activate(composer)); // the panel is gone
        EXPECT_EQ(QApplication::focusWidget(), attach) << "the focus did not come back from the panel";

        QTest::keyClick(composer->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        settle();
        QAbstractButton* remove = composer->attachmentRemoveButtons().front();
        ASSERT_EQ(QApplication::focusWidget(), remove)
            << "Shift+Tab from Attach File does not reach the file's remove button";
        EXPECT_EQ(remove->accessibleName().toStdString(), removeName);
        QTest::keyClick(composer->windowHandle(), Qt::Key_Space);
        ASSERT_TRUE(waitFor([&] { return composer->attachmentRemoveButtons().empty(); }))
            << "Space did not remove the file";
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused && focused->window() == composer && focused->isVisible()) << "the focus left with the chip";

        model().showComposerSheet.set(false);
        settle();
    }
}

// Ctrl+Z takes back the newest send while its pill shows; in a text field it stays the field's own
// undo. No key reached the pill's button in the seconds it stays.
struct UndoSendCase {
    const char* name;
    ZirnLanguage language;
    const char* focus; // the object name of the control with the focus; empty: the list of conversations
    const char* typed; // typed there first
    bool undoesTheSend;
};

constexpr UndoSendCase kUndoSendCases[] = {
    { "list-english", ZirnLanguage::en, "", "", true },
    { "sidebar-turkish", ZirnLanguage::tr, "mailbox-inbox", "", true },
    { "search-field-keeps-its-undo", ZirnLanguage::tr, "searchField", "ışık", false },
};

TEST_F(StudioKeyboard, CtrlZTakesBackTheNewestSendOutsideTextFields)
{
    for (const auto& c : kUndoSendCases) {
        SCOPED_TRACE(c.name);
        model().setLanguage(c.language);
        ASSERT_TRUE(activate(window()));
        MailDraft older;
        older.to = "ada@example.com";
        older.subject = "Older";
        MailDraft newer;
        newer.to = "Ayşe Yılmaz <ayse@example.com.tr>";
        newer.subject = "Yeni";
        const auto later = harness.clock.now() + std::chrono::seconds(30);
        model().pendingOutgoing.set({ PendingOutgoingMail(reruvaz::Uuid::random(), older, later, 30),
            PendingOutgoingMail(reruvaz::Uuid::random(), newer, later, 30) });
        settle();
        auto* list = window()->findChild<MailThreadListView*>();
        ASSERT_NE(list, nullptr);
        QWidget* target = *c.focus ? window()->findChild<QWidget*>(QString::fromUtf8(c.focus)) : list->listView();
        ASSERT_NE(target, nullptr);
        target->setFocus(Qt::TabFocusReason);
        type(QString::fromUtf8(c.typed));
        press(Qt::Key_Z, Qt::ControlModifier);
        if (c.undoesTheSend) {
            ASSERT_EQ(model().pendingOutgoing->size(), 1U) << "Ctrl+Z took back no send";
            EXPECT_EQ(model().pendingOutgoing->front().draft.subject, "Older") << "Ctrl+Z took back the older send";
        } else {
            EXPECT_EQ(model().pendingOutgoing->size(), 2U) << "Ctrl+Z in a text field took back a send";
            EXPECT_EQ(*model().searchQuery, "") << "the field's own undo did not run";
        }
        model().pendingOutgoing.set({});
        model().showComposerSheet.set(false);
        model().searchQuery.set("");
        settle();
    }
}

// Settings opened by Ctrl+, starts on its chosen tab's pill, not on the header's close button
// where a key pressed at once closed the window; Escape closes it.
TEST_F(StudioKeyboard, SettingsOpensOnItsTabPillAndEscapeClosesIt)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(language == ZirnLanguage::en ? "english" : "turkish");
        model().setLanguage(language);
        ASSERT_TRUE(activate(window()));
        press(Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return delegate->settingsSheet() && delegate->settingsSheet()->isVisible(); }))
            << "Ctrl+, opened no settings";
        MailSettingsView* settings = delegate->settingsSheet();
        ASSERT_TRUE(activate(settings));
        ASSERT_FALSE(settings->tabPills().empty());
        EXPECT_EQ(QApplication::focusWidget(), settings->tabPills().front());
        QTest::keyClick(settings->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !*model().showSettingsSheet; })) << "Escape did not close the settings";
    }
}

// L and H open the reader's label and snooze pop-overs with the focus on their first choice, so
// the arrow keys and Space work at once; they went nowhere until a Tab. Escape closes them.
TEST_F(StudioKeyboard, TheLabelAndSnoozePopoversTakeTheKeysAsTheyOpen)
{
    struct PopoverCase {
        const char* name;
        ZirnLanguage language;
        Qt::Key key;
        MailPopover* (MailReaderPaneView::*popover)() const;
        bool spaceToggles; // Space on the first choice changes the conversation and the pop-over stays
    };
    const PopoverCase cases[] = {
        { "label-english", ZirnLanguage::en, Qt::Key_L, &MailReaderPaneView::labelPopover, true },
        { "label-turkish", ZirnLanguage::tr, Qt::Key_L, &MailReaderPaneView::labelPopover, true },
        { "snooze-turkish", ZirnLanguage::tr, Qt::Key_H, &MailReaderPaneView::snoozePopover, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model().setLanguage(c.language);
        ASSERT_TRUE(activate(window()));
        model().selectMailbox(MailMailboxKind::inbox);
        settle();
        ASSERT_FALSE(model().visibleThreads().empty());
        model().selectThread(model().visibleThreads().front());
        auto* list = window()->findChild<MailThreadListView*>();
        ASSERT_NE(list, nullptr);
        list->listView()->setFocus(Qt::TabFocusReason);
        settle();
        press(c.key);
        auto* reader = window()->findChild<MailReaderPaneView*>();
        ASSERT_NE(reader, nullptr);
        MailPopover* popover = (reader->*c.popover)();
        ASSERT_TRUE(waitFor([&] { return popover && popover->isVisible(); })) << "the key opened no pop-over";
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused && popover->isAncestorOf(focused)) << "the pop-over opened without the focus";
        // Keys go where a person's keys go: to the open pop-over's focus.
        if (c.spaceToggles) {
            const auto labelsBefore = model().selectedThread()->latestMessage()->labelIDs;
            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Space);
            settle();
            EXPECT_NE(model().selectedThread()->latestMessage()->labelIDs, labelsBefore) << "Space chose nothing";
            ASSERT_TRUE(popover->isVisible());
            // The pop-over's rows are made anew for the new labels; the keys stay on the first.
            focused = QApplication::focusWidget();
            EXPECT_TRUE(focused && popover->isAncestorOf(focused)) << "the focus went down with the old rows";
            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Space); // and back
            settle();
            EXPECT_EQ(model().selectedThread()->latestMessage()->labelIDs, labelsBefore);
        }
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
        settle();
        EXPECT_FALSE(popover->isVisible()) << "Escape did not close the pop-over";
    }
}

// Star and the other reader buttons make the reader's header anew: pressed from the keyboard, the
// focus went down with the old button to the AI card below, and the new header's buttons stood
// after the quick reply in the Tab order.
TEST_F(StudioKeyboard, AReaderButtonPressedByKeyKeepsTheFocusAndItsPlace)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(language == ZirnLanguage::en ? "english" : "turkish");
        model().setLanguage(language);
        ASSERT_TRUE(activate(window()));
        model().selectMailbox(MailMailboxKind::inbox);
        settle();
        ASSERT_FALSE(model().visibleThreads().empty());
        model().selectThread(model().visibleThreads().front());
        settle();
        auto* reader = window()->findChild<MailReaderPaneView*>();
        ASSERT_NE(reader, nullptr);
        auto* star = reader->findChild<QWidget*>(QStringLiteral("readerStar"));
        ASSERT_NE(star, nullptr);
        star->setFocus(Qt::TabFocusReason);
        const bool starred = model().selectedThread()->isStarred;
        press(Qt::Key_Space);
        ASSERT_TRUE(waitFor([&] { return model().selectedThread()->isStarred != starred; })) << "Space did not star";
        EXPECT_EQ(focusedName(), "readerStar");
        EXPECT_NE(QApplication::focusWidget(), star) << "the header was not made anew, so this case shows nothing";
        press(Qt::Key_Tab);
        EXPECT_EQ(focusedName(), "readerLabelsButton");
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        press(Qt::Key_Space); // back as it was
        EXPECT_TRUE(waitFor([&] { return model().selectedThread()->isStarred == starred; }));
    }
}

// The messages of a conversation are made after the quick reply below them: Tab reached them only
// after the quick reply, and Shift+Tab from the quick reply went up past every message.
TEST_F(StudioKeyboard, TheMessagesStandBeforeTheQuickReplyInTheTabOrder)
{
    ASSERT_TRUE(activate(window()));
    model().selectMailbox(MailMailboxKind::inbox);
    settle();
    const auto& threads = model().visibleThreads();
    const auto longest = std::max_element(threads.begin(), threads.end(),
        [](const auto& a, const auto& b) { return a.messages.size() < b.messages.size(); });
    ASSERT_NE(longest, threads.end());
    ASSERT_GE(longest->messages.size(), 2U) << "the demo inbox has no conversation of two messages";
    model().selectThread(*longest);
    auto* reader = window()->findChild<MailReaderPaneView*>();
    ASSERT_NE(reader, nullptr);
    const QString newest
        = QStringLiteral("readerMessage-") + QString::fromStdString(longest->latestMessage()->id.string());
    ASSERT_TRUE(waitFor([&] { return reader->findChild<QWidget*>(newest) != nullptr; }))
        << "the messages were not built";
    auto* reply = reader->findChild<QWidget*>(QStringLiteral("readerQuickReplyField"));
    ASSERT_NE(reply, nullptr);
    reply->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QWidget* focused = QApplication::focusWidget();
    bool inAMessage = false;
    for (QWidget* w = focused; w && w != reader; w = w->parentWidget())
        inAMessage = inAMessage || w->objectName().startsWith(QStringLiteral("readerMessage-"))
            || w->objectName().startsWith(QStringLiteral("readerCollapsed-"));
    EXPECT_TRUE(inAMessage) << "Shift+Tab from the quick reply went to "
                            << (focused ? focused->objectName().toStdString() : std::string("nothing"));
}

} // namespace
