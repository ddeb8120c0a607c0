#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTest>

#include <chrono>
#include <filesystem>

#include "ReruVaz/Design/ZirnButtons.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/DesktopPalettes.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/MailReceiptsAnalyticsView.h"
#include "ZeveZaziApp/Views/MailSettingsTemplatesContactsTab.h"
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

// ---- receipts ----

SharedMailMessage invoiceMail(std::uint32_t n, const std::string& vendor, double amount, const std::string& currency,
    std::optional<std::string> number, MailMailboxKind mailbox = MailMailboxKind::inbox, int minutesAgo = 0)
{
    MailMessage m = test::mail(n, test::harnessStart(), vendor + " invoice " + std::to_string(n), minutesAgo);
    m.mailbox = mailbox;
    MailInvoiceInfo invoice;
    invoice.vendor = vendor;
    invoice.amount = amount;
    invoice.currency = currency;
    invoice.formattedAmount = currency + " " + std::to_string(static_cast<int>(amount));
    invoice.invoiceNumber = std::move(number);
    m.extractedInvoice = invoice;
    return std::make_shared<const MailMessage>(std::move(m));
}

TEST(ReceiptFigures, FilterAndTotals)
{
    const std::vector<SharedMailMessage> invoices {
        invoiceMail(1, "Netflix", 15.99, "USD", "A-1234", MailMailboxKind::inbox, 1),
        invoiceMail(2, "Netflix", 199.00, "TRY", "1234", MailMailboxKind::inbox, 2),
        invoiceMail(3, "Hetzner", 40.00, "EUR", std::nullopt, MailMailboxKind::inbox, 3),
        invoiceMail(4, "USD Bank", 5.00, "GBP", "#77", MailMailboxKind::inbox, 4),
    };
    struct Case {
        const char* name;
        const char* filter;
        std::vector<std::uint32_t> uids;
    };
    const Case cases[] = {
        { "empty shows everything", "", { 1, 2, 3, 4 } },
        { "trimmed and lower-cased", "  USD ", { 1, 4 } },
        { "a vendor", "hetz", { 3 } },
        { "a number with its hash", "#1234", { 1, 2 } },
        { "a number without", "1234", { 1, 2 } },
        { "a hash inside a number is literal", "#77", { 4 } },
        { "nothing", "zzz", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> uids;
        for (const auto& row : receipts::filtered(invoices, c.filter))
            uids.push_back(row.message->uid);
        EXPECT_EQ(uids, c.uids);
    }
    const auto rows = receipts::filtered(invoices, "");
    const auto vendors = receipts::totalsByVendor(rows);
    ASSERT_EQ(vendors.size(), 4u); // Netflix in two currencies is two rows
    EXPECT_EQ(vendors[0].vendor, "Netflix");
    EXPECT_EQ(vendors[0].currency, "TRY");
    const auto currencies = receipts::totalsByCurrency(rows);
    ASSERT_EQ(currencies.size(), 4u);
    EXPECT_EQ(currencies[0].currency, "TRY");
    EXPECT_EQ(currencies[0].count, 1);
}

class ReceiptsSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reruvaz::test::widgetApplication();
        h.fileChooser = chooser;
        vm = &h.open();
        vm->messages.set({
            invoiceMail(1, "Netflix", 15.99, "USD", "A-1234", MailMailboxKind::inbox, 1),
            invoiceMail(2, "Netflix", 199.00, "TRY", "1234", MailMailboxKind::receipts, 2),
            invoiceMail(3, "Hetzner", 40.00, "EUR", std::nullopt, MailMailboxKind::archive, 3),
            invoiceMail(4, "Spammy", 999.00, "USD", "X", MailMailboxKind::junk, 4),
            invoiceMail(5, "Deleted", 12.00, "EUR", "Y", MailMailboxKind::trash, 5),
        });
        vm->showReceiptsSheet.set(true);
    }
    std::shared_ptr<test::ScriptedFileChooser> chooser = std::make_shared<test::ScriptedFileChooser>();
    test::ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;
};

TEST_F(ReceiptsSheetTest, JunkAndTrashStayOutAndARowOpensItsConversation)
{
    const QPalette original = QApplication::palette();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        for (const bool dark : { false, true }) {
            QApplication::setPalette(reruvaz::test::desktopPalette(dark));
            MailReceiptsAnalyticsView sheet(*vm, kAccent);
            sheet.show();
            EXPECT_FALSE(reruvaz::test::saveArtifact(sheet, std::string("MailReceiptsSheet-")
                    + (language == ZirnLanguage::tr ? "tr" : "en") + (dark ? "-dark" : "-light")).empty());
        }
    }
    QApplication::setPalette(original);
    vm->setLanguage(ZirnLanguage::en);

    MailReceiptsAnalyticsView sheet(*vm, kAccent);
    sheet.show();
    ASSERT_EQ(sheet.shownRows().size(), 3u);
    for (const auto& row : sheet.shownRows())
        EXPECT_LE(row.message->uid, 3u);
    EXPECT_EQ(sheet.shownVendors().size(), 3u);
    EXPECT_EQ(sheet.shownCurrencies().size(), 3u);

    QTest::keyClicks(sheet.filterField(), QStringLiteral("#1234"));
    EXPECT_EQ(sheet.shownRows().size(), 2u);
    sheet.filterField()->setText(QStringLiteral("nothing at all"));
    EXPECT_TRUE(sheet.shownRows().empty());
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    EXPECT_FALSE(reruvaz::test::saveArtifact(sheet, "MailReceiptsSheet-no-match-en").empty());
    sheet.filterField()->setText(QStringLiteral("netflix"));
    ASSERT_EQ(sheet.shownRows().size(), 2u);
    const std::string threadID = sheet.shownRows()[1].message->threadID;

    // A click on the second row, as a person makes it.
    QWidget* table = sheet.table();
    const QPoint second(20, static_cast<int>(table->height() * 0.75));
    QTest::mouseClick(table, Qt::LeftButton, {}, second);
    EXPECT_EQ(*vm->selectedMailbox, MailMailboxKind::receipts);
    EXPECT_EQ(*vm->selectedThreadID, threadID);
    EXPECT_FALSE(*vm->showReceiptsSheet);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(ReceiptsSheetTest, TheExportHoldsEveryInvoiceAndAFolderThatIsNotThereGivesAnErrorToast)
{
    const fs::path target = h.dir().path() / "ZeveZazi-Receipts.csv";
    chooser->saveAnswer = target;
    MailReceiptsAnalyticsView sheet(*vm, kAccent);
    sheet.show();
    sheet.filterField()->setText(QStringLiteral("hetzner")); // the export ignores the filter
    QTest::mouseClick(sheet.exportButton(), Qt::LeftButton);
    EXPECT_EQ(*vm->toastMessage, "Receipts CSV exported");
    EXPECT_EQ(chooser->suggestedNames.back(), "ZeveZazi-Receipts.csv");
    // Python's csv module reads it back: a header and the three invoices outside junk and trash.
    const auto result = reruvaz::ZirnProcessRunner::run("/usr/bin/python3",
        { "-c", "import csv,sys\nrows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
                "print(len(rows)); print(rows[0][1]); print(sorted(r[1] for r in rows[1:]))",
            target.string() },
        { .captureFullStdout = true });
    ASSERT_EQ(result.exitCode, 0) << result.stderrString();
    EXPECT_EQ(result.stdoutString(), "4\nVendor\n['Hetzner', 'Netflix', 'Netflix']\n");

    chooser->saveAnswer = h.dir().path() / "missing-folder" / "out.csv";
    QTest::mouseClick(sheet.exportButton(), Qt::LeftButton);
    EXPECT_TRUE(*vm->toastIsError);
    EXPECT_NE(vm->toastMessage->value_or("").find("CSV export failed: "), std::string::npos);
    EXPECT_TRUE(sheet.isVisible());
}

} // namespace
} // namespace zevezazi
