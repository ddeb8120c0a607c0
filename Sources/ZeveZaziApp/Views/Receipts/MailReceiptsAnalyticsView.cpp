#include "ZeveZaziApp/Views/Receipts/MailReceiptsAnalyticsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/LocalDateFormat.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziCore/Triage/SmartTriageInvoices.h"

namespace zevezazi {

using reruvaz::ZirnLanguage;
using reruvaz::zirnText;
namespace tokens = reruvaz::ZirnGlassTokens;

// ---- figures ----

namespace receipts {

std::vector<Row> filtered(const std::vector<SharedMailMessage>& invoices, const std::string& filterText)
{
    const std::string query = reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(filterText));
    const std::string numberQuery = !query.empty() && query.front() == '#' ? query.substr(1) : query;
    std::vector<Row> rows;
    rows.reserve(invoices.size());
    for (const SharedMailMessage& message : invoices) {
        if (!message->extractedInvoice)
            continue;
        const MailInvoiceInfo& invoice = *message->extractedInvoice;
        const auto contains = [](const std::string& text, const std::string& part) {
            return reruvaz::text::lowercased(text).find(part) != std::string::npos;
        };
        if (query.empty() || contains(invoice.vendor, query) || contains(message->subject, query)
            || contains(invoice.currency, query)
            || (invoice.invoiceNumber && !numberQuery.empty() && contains(*invoice.invoiceNumber, numberQuery)))
            rows.push_back({ message });
    }
    return rows;
}

std::vector<CurrencyTotal> totalsByCurrency(const std::vector<Row>& rows)
{
    std::map<std::string, CurrencyTotal> groups;
    for (const Row& row : rows) {
        const MailInvoiceInfo& invoice = *row.message->extractedInvoice;
        CurrencyTotal& group = groups[invoice.currency];
        group.currency = invoice.currency;
        group.total += invoice.amount;
        ++group.count;
    }
    std::vector<CurrencyTotal> totals;
    for (auto& [key, group] : groups)
        totals.push_back(std::move(group));
    std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.total > b.total; });
    return totals;
}

std::vector<VendorTotal> totalsByVendor(const std::vector<Row>& rows)
{
    std::map<std::pair<std::string, std::string>, VendorTotal> groups;
    for (const Row& row : rows) {
        const MailInvoiceInfo& invoice = *row.message->extractedInvoice;
        VendorTotal& group = groups[{ invoice.vendor, invoice.currency }];
        group.vendor = invoice.vendor;
        group.currency = invoice.currency;
        group.total += invoice.amount;
        ++group.count;
    }
    std::vector<VendorTotal> totals;
    for (auto& [key, group] : groups)
        totals.push_back(std::move(group));
    std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.total > b.total; });
    return totals;
}

} // namespace receipts

namespace {

QString money(double amount, const std::string& currency)
{
    return toQString(SmartTriageEngine::formatCurrency(amount, currency));
}

QFont sheetFont(reruvaz::ZirnTextStyle style, QFont::Weight weight = QFont::Normal, bool monospaced = false)
{
    return reruvaz::zirnFont(style, weight, monospaced);
}

} // namespace

// The currency tiles: glass cards at least 145 wide, wrapped like a flow layout.
class MailReceiptTilesView final : public QWidget {
public:
    MailReceiptTilesView(QColor accent, QWidget* parent)
        : QWidget(parent)
        , m_accent(accent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    void set(std::vector<receipts::CurrencyTotal> totals, QString countSuffix, QString emptyText)
    {
        m_totals = std::move(totals);
        m_countSuffix = std::move(countSuffix);
        m_emptyText = std::move(emptyText);
        updateGeometry();
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (m_totals.empty())
            return static_cast<int>(std::ceil(emptyHeight()));
        const auto sizes = tileSizes();
        return static_cast<int>(std::ceil(reruvaz::flow::measure(sizes, 10, 10, width).height()));
    }
    QSize sizeHint() const override { return { 480, heightForWidth(480) }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_totals.empty()) {
            const QRectF card(0.5, 0.5, width() - 1.0, emptyHeight() - 1.0);
            reruvaz::zirnPaintGlassShape(p, card, 12, tokens::surface1(), tokens::borderSubtle());
            p.setFont(sheetFont(reruvaz::ZirnTextStyle::callout));
            p.setPen(tokens::textSecondary());
            p.drawText(card.adjusted(14, 14, -14, -14), Qt::AlignLeft | Qt::AlignVCenter, m_emptyText);
            return;
        }
        const auto sizes = tileSizes();
        const auto origins = reruvaz::flow::place(sizes, QRectF(rect()), 10, 10);
        for (std::size_t i = 0; i < m_totals.size(); ++i) {
            const QRectF tile(origins[i], sizes[i]);
            reruvaz::zirnPaintGlassShape(
                p, tile.adjusted(0.5, 0.5, -0.5, -0.5), 12, tokens::surface1(), tokens::borderSubtle());
            qreal y = tile.top() + 14;
            const auto line = [&](const QString& text, const QFont& f, const QColor& colour) {
                p.setFont(f);
                p.setPen(colour);
                const qreal height = QFontMetricsF(f).height();
                p.drawText(
                    QRectF(tile.left() + 14, y, tile.width() - 28, height), Qt::AlignLeft | Qt::AlignVCenter, text);
                y += height + 4;
            };
            const auto& total = m_totals[i];
            line(plainSingleLine(total.currency), sheetFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), m_accent);
            line(money(total.total, total.currency), reruvaz::zirnFont(17, QFont::Bold, true), Qt::white);
            line(toQString(reruvaz::number::formatInteger(total.count)) + m_countSuffix,
                sheetFont(reruvaz::ZirnTextStyle::caption2), tokens::textMuted());
        }
    }

private:
    qreal emptyHeight() const { return 28 + QFontMetricsF(sheetFont(reruvaz::ZirnTextStyle::callout)).height(); }
    std::vector<QSizeF> tileSizes() const
    {
        const QFontMetricsF caption(sheetFont(reruvaz::ZirnTextStyle::caption, QFont::Bold));
        const QFontMetricsF amount(reruvaz::zirnFont(17, QFont::Bold, true));
        const QFontMetricsF count(sheetFont(reruvaz::ZirnTextStyle::caption2));
        const qreal height = 28 + caption.height() + amount.height() + count.height() + 8;
        std::vector<QSizeF> sizes;
        for (const auto& total : m_totals) {
            const qreal content = std::max({ caption.horizontalAdvance(plainSingleLine(total.currency)),
                amount.horizontalAdvance(money(total.total, total.currency)),
                count.horizontalAdvance(toQString(reruvaz::number::formatInteger(total.count)) + m_countSuffix) });
            sizes.emplace_back(std::max<qreal>(145, std::ceil(content) + 28), height);
        }
        return sizes;
    }

    QColor m_accent;
    std::vector<receipts::CurrencyTotal> m_totals;
    QString m_countSuffix;
    QString m_emptyText;
};

// The vendor rows: vendor, count, and the total on the right.
class MailReceiptVendorsView final : public QWidget {
public:
    explicit MailReceiptVendorsView(QWidget* parent)
        : QWidget(parent)
    {
    }

    void set(std::vector<receipts::VendorTotal> totals)
    {
        m_totals = std::move(totals);
        setFixedHeight(
            static_cast<int>(std::ceil(rowHeight() * static_cast<qreal>(std::max<std::size_t>(m_totals.size(), 1)))));
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        const QFont vendorFont = sheetFont(reruvaz::ZirnTextStyle::caption, QFont::DemiBold);
        const QFont countFont = sheetFont(reruvaz::ZirnTextStyle::caption2);
        const QFont totalFont = sheetFont(reruvaz::ZirnTextStyle::caption, QFont::Bold, true);
        if (m_totals.empty()) {
            p.setFont(sheetFont(reruvaz::ZirnTextStyle::caption));
            p.setPen(tokens::textMuted());
            p.drawText(QRectF(0, 0, width(), rowHeight()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("—"));
            return;
        }
        const qreal h = rowHeight();
        const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(event->rect().top() / h)));
        for (std::size_t i = first; i < m_totals.size() && i * h < event->rect().bottom() + h; ++i) {
            const auto& total = m_totals[i];
            const QRectF row(0, static_cast<qreal>(i) * h + 3, width(), h - 6);
            const QString amount = money(total.total, total.currency);
            const qreal amountWidth = QFontMetricsF(totalFont).horizontalAdvance(amount);
            p.setFont(totalFont);
            p.setPen(tokens::success());
            p.drawText(row, Qt::AlignRight | Qt::AlignVCenter, amount);
            const QString count
                = QStringLiteral("(") + toQString(reruvaz::number::formatInteger(total.count)) + QStringLiteral(")");
            const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
            const qreal vendorRoom = std::max<qreal>(0, row.width() - amountWidth - countWidth - 16);
            const QString vendor
                = QFontMetricsF(vendorFont).elidedText(plainSingleLine(total.vendor), Qt::ElideRight, vendorRoom);
            p.setFont(vendorFont);
            p.setPen(Qt::white);
            p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, vendor);
            p.setFont(countFont);
            p.setPen(tokens::textMuted());
            p.drawText(row.adjusted(QFontMetricsF(vendorFont).horizontalAdvance(vendor) + 4, 0, 0, 0),
                Qt::AlignLeft | Qt::AlignVCenter, count);
        }
    }

private:
    qreal rowHeight() const
    {
        return QFontMetricsF(sheetFont(reruvaz::ZirnTextStyle::caption, QFont::Bold)).height() + 6;
    }

    std::vector<receipts::VendorTotal> m_totals;
};

// The receipts table: one painted row per receipt; only the rows in view are drawn.
class MailReceiptTableView final : public QWidget {
public:
    static constexpr qreal rowSpacing = 6;

    MailReceiptTableView(QColor accent, MailReceiptsAnalyticsView& sheet, QWidget* parent)
        : QWidget(parent)
        , m_accent(accent)
        , m_sheet(sheet)
    {
        setCursor(Qt::PointingHandCursor);
    }

    void set(const std::vector<receipts::Row>* rows, reruvaz::ZirnLanguage language)
    {
        m_rows = rows;
        m_language = language;
        m_dates.clear();
        setFixedHeight(static_cast<int>(std::ceil(rowPitch() * static_cast<qreal>(m_rows->size()))));
        update();
    }

    qreal rowPitch() const { return rowHeight() + rowSpacing; }
    // The row under a point of this widget; none between rows.
    std::optional<std::size_t> rowAt(QPointF point) const
    {
        if (point.y() < 0)
            return std::nullopt;
        const auto index = static_cast<std::size_t>(point.y() / rowPitch());
        if (!m_rows || index >= m_rows->size() || point.y() - static_cast<qreal>(index) * rowPitch() > rowHeight())
            return std::nullopt;
        return index;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_rows)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont vendorFont = sheetFont(reruvaz::ZirnTextStyle::caption, QFont::Bold);
        const QFont subjectFont = sheetFont(reruvaz::ZirnTextStyle::caption2);
        const QFont monoSmall = sheetFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true);
        const QFont amountFont = sheetFont(reruvaz::ZirnTextStyle::caption, QFont::Bold, true);
        const qreal pitch = rowPitch();
        const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(event->rect().top() / pitch)));
        for (std::size_t i = first; i < m_rows->size() && static_cast<qreal>(i) * pitch <= event->rect().bottom();
             ++i) {
            const MailMessage& message = *(*m_rows)[i].message;
            const MailInvoiceInfo& invoice = *message.extractedInvoice;
            const QRectF row(0.5, static_cast<qreal>(i) * pitch + 0.5, width() - 1.0, rowHeight() - 1.0);
            p.setPen(Qt::NoPen);
            p.setBrush(tokens::surface1());
            p.drawRoundedRect(row, 8, 8);
            const QRectF inner = row.adjusted(8, 8, -8, -8);
            // Right to left: amount, date, number.
            qreal right = inner.right();
            p.setFont(amountFont);
            p.setPen(m_accent);
            p.drawText(QRectF(right - 90, inner.top(), 90, inner.height()), Qt::AlignRight | Qt::AlignVCenter,
                QFontMetricsF(amountFont).elidedText(plainSingleLine(invoice.formattedAmount), Qt::ElideLeft, 90));
            right -= 90 + 10;
            const QString date = dateText(i, message.date);
            p.setFont(monoSmall);
            p.setPen(tokens::textMuted());
            const qreal dateWidth = QFontMetricsF(monoSmall).horizontalAdvance(date);
            p.drawText(QRectF(right - dateWidth, inner.top(), dateWidth, inner.height()),
                Qt::AlignRight | Qt::AlignVCenter, date);
            right -= dateWidth + 10;
            if (invoice.invoiceNumber) {
                const QString number = QFontMetricsF(monoSmall).elidedText(
                    QStringLiteral("#") + plainSingleLine(*invoice.invoiceNumber), Qt::ElideRight, 140);
                const qreal numberWidth = QFontMetricsF(monoSmall).horizontalAdvance(number);
                p.drawText(QRectF(right - numberWidth, inner.top(), numberWidth, inner.height()),
                    Qt::AlignRight | Qt::AlignVCenter, number);
                right -= numberWidth + 10;
            }
            const qreal textWidth = std::max<qreal>(0, right - inner.left());
            const qreal vendorHeight = QFontMetricsF(vendorFont).height();
            p.setFont(vendorFont);
            p.setPen(Qt::white);
            p.drawText(QRectF(inner.left(), inner.top(), textWidth, vendorHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(vendorFont).elidedText(plainSingleLine(invoice.vendor), Qt::ElideRight, textWidth));
            p.setFont(subjectFont);
            p.setPen(tokens::textSecondary());
            p.drawText(
                QRectF(inner.left(), inner.top() + vendorHeight + 2, textWidth, QFontMetricsF(subjectFont).height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(subjectFont).elidedText(plainSingleLine(message.subject), Qt::ElideRight, textWidth));
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        if (const auto index = rowAt(event->position()))
            m_sheet.openRow(*index);
    }

private:
    qreal rowHeight() const
    {
        return 16 + QFontMetricsF(sheetFont(reruvaz::ZirnTextStyle::caption, QFont::Bold)).height() + 2
            + QFontMetricsF(sheetFont(reruvaz::ZirnTextStyle::caption2)).height();
    }

    // Dates are formatted once per shown row and kept until the rows change.
    QString dateText(std::size_t index, reruvaz::TimePoint date)
    {
        const auto found = m_dates.find(index);
        if (found != m_dates.end())
            return found->second;
        return m_dates[index] = toQString(reruvaz::text::formatLocalDate(date, reruvaz::locale(m_language), {}));
    }

    QColor m_accent;
    MailReceiptsAnalyticsView& m_sheet;
    const std::vector<receipts::Row>* m_rows = nullptr;
    std::map<std::size_t, QString> m_dates;
    reruvaz::ZirnLanguage m_language = reruvaz::ZirnLanguage::en;
};

// ---- sheet ----

MailReceiptsAnalyticsView::MailReceiptsAnalyticsView(DuruVuvezoViewModel& viewModel, QColor accent, QWidget* parent)
    : MailSheetDialog(
        viewModel.showReceiptsSheet, [&viewModel] { viewModel.showReceiptsSheet.set(false); }, parent)
    , m_viewModel(viewModel)
    , m_accent(accent)
{
    setObjectName(QStringLiteral("MailReceiptsSheet"));
    setMinimumSize(720, 540);
    resize(780, 620);
    buildLayout();
    retranslate();
    refresh();
    m_connections.push_back(m_viewModel.messages.changed().connect([this] { refresh(); }));
    m_connections.push_back(m_viewModel.language.changed().connect([this] {
        retranslate();
        refresh();
    }));
}

MailReceiptsAnalyticsView::~MailReceiptsAnalyticsView() = default;

void MailReceiptsAnalyticsView::buildLayout()
{
    using namespace reruvaz;
    QWidget* ground = this->ground();
    m_header = addHeader(*m_viewModel.language, 14, true);
    m_title = m_header->title();
    m_subtitle = m_header->subtitle();
    m_header->addStretch();
    m_export = new ZirnPrimaryButton({}, ground);
    connect(m_export, &QAbstractButton::clicked, this, [this] { m_viewModel.exportReceiptsCSVPanel(); });
    m_header->addWidget(m_export);
    m_close = addHeaderClose(*m_header);
    addDivider();
    QVBoxLayout* body = nullptr;
    addScrollingContent(body);
    QWidget* content = body->parentWidget();

    m_tiles = new MailReceiptTilesView(m_accent, content);
    body->addWidget(m_tiles);

    auto* vendors = new ZirnGlassCard(14, 12, content);
    vendors->contentLayout()->setSpacing(8);
    m_vendorHeading = sheetHeadlineSlot(vendors);
    vendors->contentLayout()->addWidget(m_vendorHeading);
    m_vendorsView = new MailReceiptVendorsView(vendors);
    vendors->contentLayout()->addWidget(m_vendorsView);
    body->addWidget(vendors);

    auto* table = new ZirnGlassCard(14, 12, content);
    table->contentLayout()->setSpacing(10);
    auto* tableHeader = new QHBoxLayout;
    m_tableHeading = sheetHeadlineSlot(table);
    tableHeader->addWidget(m_tableHeading);
    tableHeader->addStretch(1);
    m_filter = new QLineEdit(table);
    zirnGlassInputField(m_filter, 7, 9, 5);
    m_filter->setFont(zirnFont(ZirnTextStyle::caption));
    m_filter->setFixedWidth(210);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filterText = text.toStdString();
        refresh();
    });
    tableHeader->addWidget(m_filter);
    table->contentLayout()->addLayout(tableHeader);
    m_table = new MailReceiptTableView(m_accent, *this, table);
    table->contentLayout()->addWidget(m_table);
    body->addWidget(table);
    body->addStretch(1);
}

void MailReceiptsAnalyticsView::retranslate()
{
    const ZirnLanguage lang = *m_viewModel.language;
    const auto t = [lang](const char* en, const char* tr) { return toQString(zirnText(en, tr, lang)); };
    m_title->setText(t("Receipts & Subscriptions Analytics", "Fatura & Abonelik Analiz Merkezi"));
    m_header->setLanguage(lang);
    setWindowTitle(m_title->text());
    m_subtitle->setText(t(
        "100% offline extraction from your local mailbox cache", "Yerel posta önbelleğinizden %100 çevrimdışı analiz"));
    m_export->setLabel(t("Export CSV", "CSV Dışa Aktar"));
    setSheetHeadline(m_vendorHeading, t("By Vendor / Subscription", "Sağlayıcı / Abonelik Dağılımı"), "building.2.fill",
        Qt::white, true);
    setSheetHeadline(m_tableHeading, t("Detected Receipts", "Algılanan Faturalar"), "receipt.fill", Qt::white, true);
    m_filter->setPlaceholderText(t("Filter vendor or #ID…", "Firma veya #No filtrele…"));
}

void MailReceiptsAnalyticsView::refresh()
{
    const ZirnLanguage lang = *m_viewModel.language;
    m_rows = receipts::filtered(m_viewModel.allInvoiceMessages(), m_filterText);
    m_currencies = receipts::totalsByCurrency(m_rows);
    m_vendors = receipts::totalsByVendor(m_rows);
    m_tiles->set(m_currencies, toQString(zirnText(" receipt(s)", " fatura / makbuz", lang)),
        toQString(zirnText("No invoices or receipts detected yet.", "Henüz fatura veya makbuz algılanmadı.", lang)));
    m_vendorsView->set(m_vendors);
    m_table->set(&m_rows, lang);
    m_export->setEnabled(!m_rows.empty());
    m_export->setDisabledReason(toQString(zirnText("No receipts to export", "Dışa aktarılacak fatura yok", lang)));
}

QWidget* MailReceiptsAnalyticsView::table() const { return m_table; }

void MailReceiptsAnalyticsView::openRow(std::size_t index)
{
    if (index >= m_rows.size())
        return;
    const std::string threadID = m_rows[index].message->threadID;
    // Through selectMailbox, so that a label or server folder shown before gives way.
    m_viewModel.selectMailbox(MailMailboxKind::receipts);
    m_viewModel.selectedThreadID.set(threadID);
    m_viewModel.showReceiptsSheet.set(false);
}

} // namespace zevezazi
