#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTest>

#include <chrono>
#include <filesystem>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/DesktopPalettes.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/Common/MailRecipientText.h"
#include "ZeveZaziApp/Views/Settings/MailSettingsTemplatesContactsTab.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnLanguage;
namespace fs = std::filesystem;

const QColor kAccent(0x5C, 0xC4, 0xFF);

// ---- templates and contacts ----

class TemplatesContactsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reruvaz::test::widgetApplication();
        vm = &h.open();
        vm->templates.set({});
        vm->vipEmails.set({});
        vm->blockedSenders.set({});
    }
    test::ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;
};

TEST_F(TemplatesContactsTest, TemplatesAreStoredTrimmedAndShowA110CharacterSnippet)
{
    MailSettingsTemplatesContactsTab tab(*vm, kAccent);
    tab.resize(760, 900);
    tab.show();
    EXPECT_EQ(tab.templateCategoryField()->text(), QStringLiteral("General"));
    EXPECT_FALSE(tab.addTemplateButton()->isEnabled());
    EXPECT_FALSE(tab.addVIPButton()->isEnabled());
    tab.templateNameField()->setText(QStringLiteral("   "));
    tab.templateBodyEditor()->setPlainText(QStringLiteral("Body"));
    EXPECT_FALSE(tab.addTemplateButton()->isEnabled());

    struct Case {
        const char* name;
        std::string body;
        std::string snippet;
    };
    const std::string long200(200, 'x');
    const std::string exact110(110, 'y');
    const Case cases[] = {
        { "a long body is cut", long200, std::string(110, 'x') + "…" },
        { "exactly 110 stays whole", exact110, exact110 },
        { "white space runs become one blank", "Hello\n\n\tthere   friend", "Hello there friend" },
        { "graphemes count, not bytes", std::string(109, 'a') + "çé", std::string(109, 'a') + "ç…" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tab.templateNameField()->setText(QStringLiteral("  Follow-up  "));
        tab.templateSubjectField()->setText(QStringLiteral(" Checking in \n"));
        tab.templateCategoryField()->setText(QStringLiteral(" Sales "));
        tab.templateBodyEditor()->setPlainText(QString::fromStdString("\n" + c.body + "  "));
        ASSERT_TRUE(tab.addTemplateButton()->isEnabled());
        QTest::mouseClick(tab.addTemplateButton(), Qt::LeftButton);
        const MailTemplate& stored = vm->templates->back();
        EXPECT_EQ(stored.name, "Follow-up");
        EXPECT_EQ(stored.subject, "Checking in");
        EXPECT_EQ(stored.category, "Sales");
        EXPECT_TRUE(stored.shortcutKey.empty());
        EXPECT_EQ(*vm->toastMessage, "Template 'Follow-up' saved");
        EXPECT_TRUE(tab.templateNameField()->text().isEmpty());
        EXPECT_TRUE(tab.templateBodyEditor()->toPlainText().isEmpty());
        EXPECT_EQ(tab.templateCategoryField()->text(), QStringLiteral(" Sales ")); // kept as typed
        EXPECT_EQ(tab.templateSnippets().back()->text().toStdString(), c.snippet);
    }
    EXPECT_FALSE(reruvaz::test::saveArtifact(tab, "MailSettingsTemplates-filled-en").empty());
}

TEST_F(TemplatesContactsTest, VIPAndBlockedSendersAreListedInOrderAndToggle)
{
    MailSettingsTemplatesContactsTab tab(*vm, kAccent);
    tab.show();
    tab.vipField()->setText(QStringLiteral("  Boss@Example.COM "));
    QTest::mouseClick(tab.addVIPButton(), Qt::LeftButton);
    EXPECT_EQ(*vm->toastMessage, "Marked boss@example.com as VIP");
    EXPECT_TRUE(tab.vipField()->text().isEmpty());
    tab.vipField()->setText(QStringLiteral("@"));
    EXPECT_TRUE(tab.addVIPButton()->isEnabled());
    QTest::mouseClick(tab.addVIPButton(), Qt::LeftButton);
    tab.vipField()->setText(QStringLiteral("alice@example.com"));
    QTest::mouseClick(tab.addVIPButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tab.vipRows(), (std::vector<QString> { "@", "alice@example.com", "boss@example.com" }));

    vm->toggleBlockSender("spam@example.net");
    vm->toggleBlockSender("ads@example.net");
    EXPECT_EQ(tab.blockedRows(), (std::vector<QString> { "ads@example.net", "spam@example.net" }));
    QTest::mouseClick(tab.unblockButtons()[1], Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(*vm->toastMessage, "Unblocked spam@example.net");
    EXPECT_EQ(tab.blockedRows(), (std::vector<QString> { "ads@example.net" }));
}

// The VIP field is read as what it adds to, in the tab's language; its placeholder is only an
// example address.
TEST_F(TemplatesContactsTest, TheVIPFieldIsReadAsTheListItAddsTo)
{
    MailSettingsTemplatesContactsTab tab(*vm, kAccent);
    tab.show();
    EXPECT_EQ(tab.vipField()->accessibleName(), QStringLiteral("VIP Senders"));
    vm->setLanguage(reruvaz::ZirnLanguage::tr);
    EXPECT_EQ(tab.vipField()->accessibleName(), QStringLiteral("VIP Gönderenler"));
}

TEST_F(TemplatesContactsTest, TheDirectoryShowsTwentyFiveAndSearchesTheTextAfterTheLastComma)
{
    std::vector<MailContact> contacts;
    for (int i = 0; i < 40; ++i) {
        contacts.emplace_back("person" + std::to_string(i) + "@example.org", "Person " + std::to_string(i), 40 - i,
            test::harnessStart(), i == 7, false, "");
    }
    contacts.emplace_back("blocked@spam.example", "Zed Blocked", 1, test::harnessStart(), false, true, "");
    contacts.emplace_back("john@example.com", "Doe, John", 3, test::harnessStart(), false, false, "");
    vm->contacts.set(contacts);
    MailSettingsTemplatesContactsTab tab(*vm, kAccent);
    tab.resize(760, 1400);
    tab.show();
    EXPECT_EQ(tab.contactsTitle(), QStringLiteral("Harvested Contacts (42)"));
    EXPECT_EQ(tab.contactRows().size(), 25u);
    EXPECT_FALSE(reruvaz::test::saveArtifact(tab, "MailSettingsContacts-40-en").empty());

    struct Case {
        const char* name;
        const char* search;
        std::vector<std::string> firstEmails;
        std::size_t count;
    };
    const Case cases[] = {
        { "blanks list everyone", "   ", {}, 25 },
        { "the text after the last comma", "nobody, person1", {}, 11 },
        { "a trailing comma finds nothing", "person1,", {}, 0 },
        { "a blocked contact only by its address's start", "zed", {}, 0 },
        { "a blocked contact found by its address", "blocked@", { "blocked@spam.example" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tab.searchField()->setText(QString::fromUtf8(c.search));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(tab.contactRows().size(), c.count);
        EXPECT_EQ(tab.noContactsLabel()->isVisibleTo(&tab), c.count == 0);
        for (std::size_t i = 0; i < c.firstEmails.size(); ++i)
            EXPECT_TRUE(tab.contactRows()[i].startsWith(QString::fromStdString(c.firstEmails[i])));
    }

    // "Doe, John" must stay one recipient.
    tab.searchField()->setText(QStringLiteral("john"));
    ASSERT_EQ(tab.contactRows().size(), 1u);
    vm->showSettingsSheet.set(true);
    QTest::mouseClick(tab.composeButtons()[0], Qt::LeftButton);
    EXPECT_FALSE(*vm->showSettingsSheet);
    ASSERT_TRUE(vm->activeComposeDraft->has_value());
    const std::string to = (*vm->activeComposeDraft)->to;
    EXPECT_EQ(to, "\"Doe, John\" <john@example.com>");
    const auto recipients = MIMEParserEngine::parseAddressList(to);
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(recipients[0].email, "john@example.com");
    EXPECT_EQ(composeRecipient(MailContact("plain@example.com", "", 1, test::harnessStart(), false, false, "")),
        "plain@example.com");
    EXPECT_EQ(composeRecipient(MailContact("ann@example.com", "Ann Lee", 1, test::harnessStart(), false, false, "")),
        "Ann Lee <ann@example.com>");
}

} // namespace
} // namespace zevezazi
