#pragma once

#include <QColor>

#include <cstdint>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziCore/Models/MailMessage.h"

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace reruvaz {
class ZirnGlassButton;
class ZirnPrimaryButton;
class ZirnSheetHeader;
} // namespace reruvaz

namespace zevezazi {

class DuruVuvezoViewModel;

// The figures of the receipts sheet, worked out from the invoice messages and the filter.
namespace receipts {

struct Row {
    SharedMailMessage message; // never null; its extractedInvoice is set
};

struct CurrencyTotal {
    std::string currency;
    double total = 0;
    std::int64_t count = 0;
};

struct VendorTotal {
    std::string vendor;
    std::string currency;
    double total = 0;
    std::int64_t count = 0;
};

// The invoices whose vendor, subject, currency or number contains the trimmed, lower-cased
// filter; a leading "#" is left out when matching the number, so "#1234" finds number 1234.
std::vector<Row> filtered(const std::vector<SharedMailMessage>& invoices, const std::string& filterText);
// Largest total first.
std::vector<CurrencyTotal> totalsByCurrency(const std::vector<Row>& rows);
// One group per vendor and currency, largest total first.
std::vector<VendorTotal> totalsByVendor(const std::vector<Row>& rows);

} // namespace receipts

class MailReceiptTilesView;
class MailReceiptVendorsView;
class MailReceiptTableView;

// The receipts and subscriptions sheet: totals per currency, a breakdown per vendor and a
// filterable table of the detected receipts, all painted directly (a table of 10,000 rows paints
// only what is visible). A click on a row opens its conversation in the receipts mailbox.
class MailReceiptsAnalyticsView final : public MailSheetDialog {
public:
    MailReceiptsAnalyticsView(DuruVuvezoViewModel& viewModel, QColor accent, QWidget* parent = nullptr);
    ~MailReceiptsAnalyticsView() override;

    const std::string& filterText() const { return m_filterText; }
    const std::vector<receipts::Row>& shownRows() const { return m_rows; }
    const std::vector<receipts::CurrencyTotal>& shownCurrencies() const { return m_currencies; }
    const std::vector<receipts::VendorTotal>& shownVendors() const { return m_vendors; }
    // Opens the row's conversation in the receipts mailbox and closes the sheet.
    void openRow(std::size_t index);

    QLineEdit* filterField() const { return m_filter; }
    reruvaz::ZirnPrimaryButton* exportButton() const { return m_export; }
    QAbstractButton* closeButton() const { return m_close; }
    // The painted receipts table (rows are clicked here).
    QWidget* table() const;

private:
    void buildLayout();
    void retranslate();
    void refresh();

    DuruVuvezoViewModel& m_viewModel;
    QColor m_accent;
    std::string m_filterText;
    std::vector<receipts::Row> m_rows;
    std::vector<receipts::CurrencyTotal> m_currencies;
    std::vector<receipts::VendorTotal> m_vendors;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    reruvaz::ZirnPrimaryButton* m_export = nullptr;
    reruvaz::ZirnSheetHeader* m_header = nullptr;
    QAbstractButton* m_close = nullptr;
    MailReceiptTilesView* m_tiles = nullptr;
    MailReceiptVendorsView* m_vendorsView = nullptr;
    QWidget* m_vendorHeading = nullptr;
    QWidget* m_tableHeading = nullptr;
    QLineEdit* m_filter = nullptr;
    MailReceiptTableView* m_table = nullptr;

    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
