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
#include "ZeveZaziApp/Views/Receipts/MailReceiptsAnalyticsView.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnLanguage;
namespace fs = std::filesystem;

const QColor kAccent(0x5C, 0xC4, 0xFF);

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
            EXPECT_FALSE(reruvaz::test::saveArtifact(sheet,
                std::string("MailReceiptsSheet-") + (language == ZirnLanguage::tr ? "tr" : "en")
                    + (dark ? "-dark" : "-light"))
                             .empty());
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
        { "-c",
            "import csv,sys\nrows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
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
