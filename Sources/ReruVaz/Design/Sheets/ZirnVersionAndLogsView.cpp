#include "ReruVaz/Design/Sheets/ZirnVersionAndLogsView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ReruVaz/Design/Emblems/ZirnAppIdentity.h"
#include "ReruVaz/Design/Glass/ZirnBrandMark.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Glass/ZirnToastBanner.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Glass/ZirnWrapRow.h"
#include "ReruVaz/Design/Sheets/ZirnFeedbackButton.h"
#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"
#include "ReruVaz/Design/Sheets/ZirnVersionBadge.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"

namespace reruvaz {

namespace {

using ZirnViewParts::qs;

QColor levelColour(ZirnLogLevel level)
{
    switch (level) {
    case ZirnLogLevel::debug:
        return ZirnGlassTokens::textMuted();
    case ZirnLogLevel::info:
        return ZirnGlassTokens::success();
    case ZirnLogLevel::warn:
        return ZirnGlassTokens::warning();
    case ZirnLogLevel::error:
        return ZirnGlassTokens::danger();
    }
    return ZirnGlassTokens::textMuted();
}

void clearRows(QVBoxLayout* rows)
{
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// The log list, painted row by row: 120 rows of four wrapped labels each would cost more to lay
// out than everything else on the screen. Texts are drawn as plain text.
class LogRowsView final : public QWidget {
public:
    LogRowsView(const std::vector<ZirnLogEntry>& entries, QColor categoryColour)
        : m_entries(entries)
        , m_category(categoryColour)
        , m_timeFont(zirnFont(10, QFont::Normal, true))
        , m_levelFont(zirnFont(9.5, QFont::Bold, true))
        , m_messageFont(zirnFont(11))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        for (const auto& entry : m_entries) {
            m_times.push_back(zirnLogTimeColumn(entry.timestamp));
            m_categories.push_back(QStringLiteral("[") + qs(entry.category) + QStringLiteral("]"));
            m_messages.push_back(qs(entry.message));
        }
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        int height = 0;
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            height += rowHeight(i, width) + (i ? kSpacing : 0);
        return height;
    }
    // Every layout here asks heightForWidth for the real height; wrapping all the messages a
    // second time at a width never shown would double the cost of opening the sheet.
    QSize sizeHint() const override
    {
        const int line = std::max(QFontMetrics(m_messageFont).height(), QFontMetrics(m_timeFont).height());
        const int rows = static_cast<int>(m_entries.size());
        return { 400, rows * (line + 2 * kPaddingY) + std::max(0, rows - 1) * kSpacing };
    }
    QSize minimumSizeHint() const override { return { kMessageX + 60, 0 }; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill = withOpacity(ZirnGlassTokens::surface1(), 0.65);
        int y = 0;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const int height = rowHeight(i, width());
            const QRect row(0, y, width(), height);
            if (row.intersects(event->rect())) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawRoundedRect(row, 6, 6);
                const int top = y + kPaddingY;
                painter.setFont(m_timeFont);
                painter.setPen(ZirnGlassTokens::textMuted());
                painter.drawText(
                    QRect(kPaddingX, top, 66, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_times[i]);
                painter.setFont(m_levelFont);
                painter.setPen(levelColour(m_entries[i].level));
                const auto level = label(m_entries[i].level);
                painter.drawText(QRect(kPaddingX + 74, top, 42, height),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    QString::fromLatin1(level.data(), static_cast<qsizetype>(level.size())));
                painter.setFont(m_timeFont);
                painter.setPen(m_category);
                painter.drawText(QRect(kPaddingX + 124, top, 82, height),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    QFontMetrics(m_timeFont).elidedText(m_categories[i], Qt::ElideRight, 82));
                painter.setFont(m_messageFont);
                painter.setPen(ZirnGlassTokens::textPrimary());
                painter.drawText(QRect(kMessageX, top, messageWidth(width()), height),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, m_messages[i]);
            }
            y += height + kSpacing;
        }
    }

private:
    static constexpr int kPaddingX = 6;
    static constexpr int kPaddingY = 3;
    static constexpr int kSpacing = 4;
    // Time 66, level 42, category 82, 8 between the columns.
    static constexpr int kMessageX = kPaddingX + 66 + 8 + 42 + 8 + 82 + 8;

    static int messageWidth(int width) { return std::max(40, width - kMessageX - kPaddingX); }
    // Layout asks for the same width many times: the heights are kept for the last width.
    int rowHeight(std::size_t index, int width) const
    {
        if (width != m_heightsWidth) {
            const QFontMetrics metrics(m_messageFont);
            const int line = std::max(QFontMetrics(m_timeFont).height(), QFontMetrics(m_levelFont).height());
            m_heights.clear();
            for (const QString& message : m_messages) {
                const int height = metrics
                                       .boundingRect(QRect(0, 0, messageWidth(width), 100000),
                                           Qt::AlignLeft | Qt::TextWrapAnywhere, message)
                                       .height();
                m_heights.push_back(std::max(height, line) + 2 * kPaddingY);
            }
            m_heightsWidth = width;
        }
        return m_heights[index];
    }

    std::vector<ZirnLogEntry> m_entries;
    QColor m_category;
    QFont m_timeFont;
    QFont m_levelFont;
    QFont m_messageFont;
    std::vector<QString> m_times;
    std::vector<QString> m_categories;
    std::vector<QString> m_messages;
    mutable std::vector<int> m_heights;
    mutable int m_heightsWidth = -1;
};

// The release history, painted row by row for the same reason as the log list.
class ReleaseRowsView final : public QWidget {
public:
    ReleaseRowsView(const std::vector<ZirnReleaseLogRecord>& records, ZirnLanguage language, QColor accent)
        : m_accent(accent)
        , m_versionFont(zirnFont(ZirnTextStyle::subheadline, QFont::Bold, true))
        , m_infoFont(zirnFont(ZirnTextStyle::caption2, QFont::Normal, true))
        , m_summaryFont(zirnFont(ZirnTextStyle::caption, QFont::Medium))
        , m_detailFont(zirnFont(ZirnTextStyle::caption2))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        for (const auto& record : records) {
            Row row;
            row.version = QStringLiteral("v") + qs(record.toVersion);
            row.info = QStringLiteral("Build %1 · ").arg(record.toBuild) + qs(record.bumpKind) + QStringLiteral("/")
                + qs(record.section);
            row.date = qs(record.timestamp).left(10);
            row.summary = qs(record.localizedSummary(language));
            for (const auto& line : record.localizedDetails(language))
                row.details.push_back(QStringLiteral("• ") + qs(line));
            m_rows.push_back(std::move(row));
        }
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        layOut(width);
        int height = 0;
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            height += m_rows[i].height + (i ? kSpacing : 0);
        return height;
    }
    // One line per text; heightForWidth gives the wrapped height (see the log list).
    QSize sizeHint() const override
    {
        int height = 0;
        for (const Row& row : m_rows) {
            const int texts = (row.summary.isEmpty() ? 0 : 1) + static_cast<int>(row.details.size());
            height += 2 * kPadding + QFontMetrics(m_versionFont).height()
                + texts * (5 + QFontMetrics(m_detailFont).height());
        }
        return { 400, height + std::max(0, static_cast<int>(m_rows.size()) - 1) * kSpacing };
    }
    QSize minimumSizeHint() const override { return { 200, 0 }; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        layOut(width());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        int y = 0;
        const int inner = std::max(40, width() - 2 * kPadding);
        for (const Row& row : m_rows) {
            const QRect box(0, y, width(), row.height);
            if (box.intersects(event->rect())) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(ZirnGlassTokens::surface1());
                painter.drawRoundedRect(box, 10, 10);
                int top = y + kPadding;
                const int line = QFontMetrics(m_versionFont).height();
                painter.setFont(m_versionFont);
                painter.setPen(m_accent);
                const int versionWidth = QFontMetrics(m_versionFont).horizontalAdvance(row.version);
                painter.drawText(
                    QRect(kPadding, top, versionWidth, line), Qt::AlignLeft | Qt::AlignVCenter, row.version);
                painter.setFont(m_infoFont);
                painter.setPen(ZirnGlassTokens::textMuted());
                const int dateWidth = QFontMetrics(m_infoFont).horizontalAdvance(row.date);
                painter.drawText(QRect(width() - kPadding - dateWidth, top, dateWidth, line),
                    Qt::AlignRight | Qt::AlignVCenter, row.date);
                painter.setPen(ZirnGlassTokens::textSecondary());
                const int infoX = kPadding + versionWidth + 8;
                painter.drawText(QRect(infoX, top, std::max(0, width() - kPadding - dateWidth - 8 - infoX), line),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(m_infoFont)
                        .elidedText(row.info, Qt::ElideRight, std::max(0, width() - kPadding - dateWidth - 8 - infoX)));
                top += line + 5;
                if (!row.summary.isEmpty()) {
                    painter.setFont(m_summaryFont);
                    painter.setPen(ZirnGlassTokens::textPrimary());
                    painter.drawText(QRect(kPadding, top, inner, row.summaryHeight),
                        Qt::AlignLeft | Qt::TextWrapAnywhere, row.summary);
                    top += row.summaryHeight + 5;
                }
                painter.setFont(m_detailFont);
                painter.setPen(ZirnGlassTokens::textSecondary());
                for (std::size_t d = 0; d < row.details.size(); ++d) {
                    painter.drawText(QRect(kPadding, top, inner, row.detailHeights[d]),
                        Qt::AlignLeft | Qt::TextWrapAnywhere, row.details[d]);
                    top += row.detailHeights[d] + 5;
                }
            }
            y += row.height + kSpacing;
        }
    }

private:
    static constexpr int kPadding = 10;
    static constexpr int kSpacing = 12;

    struct Row {
        QString version, info, date, summary;
        std::vector<QString> details;
        int summaryHeight = 0;
        std::vector<int> detailHeights;
        int height = 0;
    };

    void layOut(int width) const
    {
        if (width == m_laidOutWidth)
            return;
        const int inner = std::max(40, width - 2 * kPadding);
        const auto wrapped = [inner](const QFont& font, const QString& text) {
            return QFontMetrics(font)
                .boundingRect(QRect(0, 0, inner, 100000), Qt::AlignLeft | Qt::TextWrapAnywhere, text)
                .height();
        };
        for (Row& row : m_rows) {
            int height = kPadding + QFontMetrics(m_versionFont).height();
            row.summaryHeight = row.summary.isEmpty() ? 0 : wrapped(m_summaryFont, row.summary);
            if (!row.summary.isEmpty())
                height += 5 + row.summaryHeight;
            row.detailHeights.clear();
            for (const QString& detail : row.details) {
                row.detailHeights.push_back(wrapped(m_detailFont, detail));
                height += 5 + row.detailHeights.back();
            }
            row.height = height + kPadding;
        }
        m_laidOutWidth = width;
    }

    QColor m_accent;
    QFont m_versionFont;
    QFont m_infoFont;
    QFont m_summaryFont;
    QFont m_detailFont;
    mutable std::vector<Row> m_rows;
    mutable int m_laidOutWidth = -1;
};
} // namespace

QString zirnLogTimeColumn(const std::string& timestamp)
{
    const QString full = qs(timestamp);
    const qsizetype t = full.indexOf(QLatin1Char('T'));
    QString cut = t >= 0 ? full.mid(t + 1, 8) : full.left(8);
    // Never end on half of a surrogate pair.
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

ZirnVersionAndLogsView::ZirnVersionAndLogsView(std::string appName, ZirnAppVersion version, ZirnAppLogger& logger,
    ZirnProductPalette palette, ZirnLanguage language, std::vector<ZirnReleaseLogRecord> fallbackReleases,
    std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_appName(std::move(appName))
    , m_version(std::move(version))
    , m_logger(logger)
    , m_palette(palette)
    , m_language(language)
    , m_fallbackReleases(std::move(fallbackReleases))
    , m_onClose(std::move(onClose))
{
    m_confirm = [this](const QString& question) {
        QMessageBox box(
            QMessageBox::Warning, text("Clear Logs", "Logları Temizle"), question, QMessageBox::NoButton, this);
        box.setTextFormat(Qt::PlainText);
        QPushButton* remove = box.addButton(text("Clear", "Temizle"), QMessageBox::DestructiveRole);
        QPushButton* keep = box.addButton(text("Cancel", "Vazgeç"), QMessageBox::RejectRole);
        box.setDefaultButton(keep);
        box.exec();
        return box.clickedButton() == remove;
    };

    QPalette colours = QWidget::palette();
    colours.setColor(QPalette::WindowText, ZirnGlassTokens::textPrimary());
    colours.setColor(QPalette::Text, ZirnGlassTokens::textPrimary());
    setPalette(colours);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    zirnMakeScrollPane(scroll);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(16);
    if (m_onClose)
        column->addWidget(buildHeader());
    column->addWidget(buildSummaryCard());
    column->addWidget(buildReleaseCard());
    column->addWidget(buildLogsCard());
    m_problem = new ZirnToastBanner(QString(), true);
    m_problem->hide();
    column->addWidget(m_problem);
    column->addStretch(1);
    scroll->setWidget(content);
    // setWidget turns the background on; the ground (or the host) shows through instead.
    content->setAutoFillBackground(false);
    root->addWidget(scroll);

    if (m_onClose) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, [this] { m_onClose(); });
    }
}

QString ZirnVersionAndLogsView::text(const char* en, const char* tr) const { return qs(zirnText(en, tr, m_language)); }

QString ZirnVersionAndLogsView::problem() const { return m_problem->isHidden() ? QString() : m_problem->message(); }

QWidget* ZirnVersionAndLogsView::buildHeader()
{
    const auto identity = appIdentity::resolve(m_appName);
    auto* header = new ZirnSheetHeader(
        new ZirnBrandMark(24, identity ? ZirnBrandMark::Style::app(*identity) : ZirnBrandMark::Style::currentApp()),
        { .margins = {},
            .spacing = 10,
            .titleFont = zirnFont(16, QFont::Bold),
            .closeLook = ZirnSheetHeader::CloseLook::bare },
        m_language);
    header->title()->setText(qs(m_appName) + QStringLiteral(" · ") + text("Version & Logs", "Sürüm & Loglar"));
    header->addStretch();
    header->addCloseButton([this] { m_onClose(); })->setObjectName(QStringLiteral("closeButton"));
    return header;
}

QWidget* ZirnVersionAndLogsView::buildSummaryCard()
{
    auto* card = new ZirnGlassCard(16, 14);
    auto* column = card->contentLayout();
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(zirnSymbolLabel(text("Version & Release Info", "Sürüm Bilgileri"), "tag.fill",
        zirnFont(ZirnTextStyle::headline), palette::accentColor(m_palette)));
    top->addStretch(1);
    top->addWidget(new ZirnVersionBadge(m_version, true));
    column->addLayout(top);

    column->addWidget(zirnPlainLabel(
        text("Application version details, full release changelog from initial release to latest, and runtime logs.",
            "Uygulama sürüm bilgileri, ilk sürümden son sürüme kadar tüm değişiklik geçmişi ve çalışma logları."),
        zirnFont(ZirnTextStyle::caption), ZirnGlassTokens::textSecondary(), true));

    auto* chips = new QHBoxLayout;
    chips->setSpacing(12);
    const auto chip = [](const QString& title, const QString& value) {
        auto* panel = new ZirnRoundedFill(ZirnGlassTokens::surface2(), 6);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        row->addWidget(zirnPlainLabel(
            title + QStringLiteral(":"), zirnFont(ZirnTextStyle::caption2), ZirnGlassTokens::textMuted()));
        row->addWidget(zirnPlainLabel(
            value, zirnFont(ZirnTextStyle::caption2, QFont::Bold, true), ZirnGlassTokens::textPrimary()));
        return panel;
    };
    chips->addWidget(chip(text("Version", "Sürüm"), QStringLiteral("v") + qs(m_version.shortVersion)));
    chips->addWidget(chip(QStringLiteral("Build"), QStringLiteral("#") + qs(m_version.buildNumber)));
    chips->addStretch(1);
    chips->addWidget(new ZirnFeedbackButton(
        m_appName, m_version, ZirnFeedbackKind::feature, m_language, ZirnFeedbackButtonStyle::labeledPill));
    auto* fileName = zirnPlainLabel(qs(m_logger.currentLogFileURL().filename().string()),
        zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), ZirnGlassTokens::textMuted());
    fileName->setObjectName(QStringLiteral("logFileName"));
    chips->addWidget(fileName);
    column->addLayout(chips);
    return card;
}

QWidget* ZirnVersionAndLogsView::buildReleaseCard()
{
    auto* card = new ZirnGlassCard(16, 14);
    card->contentLayout()->setSpacing(12);
    card->contentLayout()->addWidget(
        zirnSymbolLabel(text("Release History (CHANGELOG)", "Sürüm Geçmişi (Değişiklik Logu)"),
            "clock.arrow.circlepath", zirnFont(ZirnTextStyle::headline), ZirnGlassTokens::textPrimary()));
    m_releaseRows = new QVBoxLayout;
    m_releaseRows->setSpacing(12);
    card->contentLayout()->addLayout(m_releaseRows);
    return card;
}

QWidget* ZirnVersionAndLogsView::buildLogsCard()
{
    auto* card = new ZirnGlassCard(16, 14);
    card->contentLayout()->setSpacing(12);
    // The title and the controls share a line while the whole title fits beside them; in a
    // narrow sheet the controls go under it.
    auto* bar = new ZirnWrapRow;
    bar->setObjectName(QStringLiteral("logsToolbar"));
    bar->row()->setContentsMargins(0, 0, 0, 0);
    bar->row()->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* title = zirnSymbolLabel(text("Rotating Runtime Logs", "Uygulama Çalışma Logları"), "doc.text.magnifyingglass",
        zirnFont(ZirnTextStyle::headline), ZirnGlassTokens::textPrimary());
    title->setObjectName(QStringLiteral("logsTitle"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);

    auto* filter = new QWidget;
    filter->setFixedWidth(230);
    auto* segments = new QHBoxLayout(filter);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(2);
    const std::pair<QString, ZirnLogLevel> levels[] = {
        { text("All", "Tümü"), ZirnLogLevel::debug },
        { QStringLiteral("INFO+"), ZirnLogLevel::info },
        { QStringLiteral("WARN+"), ZirnLogLevel::warn },
        { QStringLiteral("ERROR"), ZirnLogLevel::error },
    };
    for (const auto& [caption, level] : levels) {
        auto* segment = new ZirnGlassButton(caption);
        segment->setLabelFont(zirnFont(ZirnTextStyle::caption, QFont::Medium));
        segment->setActive(level == m_minimumLevel);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(segment, &QAbstractButton::clicked, this, [this, level = level] { setMinimumLevel(level); });
        segments->addWidget(segment);
        m_levelButtons.push_back(segment);
    }
    toolbar->addWidget(filter);

    const auto action = [&](const QString& caption, std::string_view symbol, auto handler) {
        auto* button = new ZirnGlassButton(caption);
        button->setSymbol(std::string(symbol));
        button->setLabelFont(zirnFont(ZirnTextStyle::caption, QFont::Medium));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(button, &QAbstractButton::clicked, this, handler);
        toolbar->addWidget(button);
        return button;
    };
    auto* refresh = action(QString(), "arrow.clockwise", [this] { reloadEntries(); });
    refresh->setToolTip(text("Refresh logs", "Logları yenile"));
    refresh->setAccessibleName(refresh->toolTip());
    m_copyButton = action(text("Copy", "Kopyala"), "doc.on.doc", [this] { copyToClipboard(); });
    action(text("Folder", "Klasör"), "folder", [this] { revealFolder(); });
    action(text("Clear", "Temizle"), "trash", [this] { clearLogs(); });
    bar->setParts(titleRow, toolbar, title->sizeHint().width(), Qt::AlignVCenter);
    card->contentLayout()->addWidget(bar);

    m_logRows = new QVBoxLayout;
    m_logRows->setSpacing(4);
    card->contentLayout()->addLayout(m_logRows);
    return card;
}

void ZirnVersionAndLogsView::showEvent(QShowEvent* event)
{
    reloadAll();
    QWidget::showEvent(event);
}

void ZirnVersionAndLogsView::paintEvent(QPaintEvent*)
{
    if (!m_onClose)
        return;
    QPainter painter(this);
    ZirnGroundBackground::paint(painter, rect(), m_palette);
}

void ZirnVersionAndLogsView::reloadAll()
{
    m_releases = ZirnReleaseLogReader::loadBundled(std::string_view(m_appName));
    if (m_releases.empty())
        m_releases = m_fallbackReleases;
    showReleases();
    reloadEntries();
}

void ZirnVersionAndLogsView::reloadEntries()
{
    m_entries = m_logger.recentEntries(maxListedEntries, m_minimumLevel);
    showEntries();
}

void ZirnVersionAndLogsView::setMinimumLevel(ZirnLogLevel level)
{
    m_minimumLevel = level;
    for (std::size_t i = 0; i < m_levelButtons.size(); ++i)
        m_levelButtons[i]->setActive(allLogLevels[i] == level);
    reloadEntries();
}

void ZirnVersionAndLogsView::showReleases()
{
    clearRows(m_releaseRows);
    if (m_releases.empty()) {
        m_releaseRows->addWidget(zirnPlainLabel(
            text("No release log records found for this build.", "Bu derleme için sürüm geçmişi kaydı bulunamadı."),
            zirnFont(ZirnTextStyle::caption), ZirnGlassTokens::textSecondary(), true));
        return;
    }
    m_releaseRows->addWidget(new ReleaseRowsView(m_releases, m_language, palette::accentColor(m_palette)));
}

void ZirnVersionAndLogsView::showEntries()
{
    clearRows(m_logRows);
    if (m_entries.empty()) {
        auto* empty = zirnPlainLabel(
            text("No runtime log entries match the filter yet.", "Filtreye uyan çalışma logu henüz yok."),
            zirnFont(ZirnTextStyle::caption), ZirnGlassTokens::textSecondary(), true);
        empty->setContentsMargins(0, 8, 0, 8);
        m_logRows->addWidget(empty);
        return;
    }
    m_logRows->addWidget(new LogRowsView(m_entries, withOpacity(palette::accentColor(m_palette), 0.9)));
}

void ZirnVersionAndLogsView::showProblem(const QString& message)
{
    m_problem->setMessage(message, true);
    m_problem->show();
}

void ZirnVersionAndLogsView::copyToClipboard()
{
    const QString exported = qs(m_logger.exportPlainText(maxCopiedEntries, m_minimumLevel));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(exported);
    // "Copied" only once the clipboard reads back what was put there.
    if (clipboard->text() != exported) {
        showProblem(text("The log could not be copied: the clipboard did not take it. Try Copy again.",
            "Log kopyalanamadı: pano metni almadı. Kopyala'yı yeniden deneyin."));
        return;
    }
    m_copied = true;
    m_problem->hide();
    m_copyButton->setLabel(text("Copied", "Kopyalandı"));
}

void ZirnVersionAndLogsView::revealFolder() { m_logger.revealInFileManager(); }

void ZirnVersionAndLogsView::clearLogs()
{
    const QString question = qs(zirnText("All log files of " + m_appName + " will be removed. This cannot be undone.",
        m_appName + " uygulamasının tüm log dosyaları silinecek. Bu işlem geri alınamaz.", m_language));
    if (!m_confirm || !m_confirm(question))
        return;
    m_logger.clear();
    QStringList left;
    std::vector<std::filesystem::path> files { m_logger.currentLogFileURL() };
    for (int number = 1; number <= m_logger.maxRotatedFiles(); ++number)
        files.push_back(m_logger.rotatedLogFileURL(number));
    for (const auto& file : files) {
        std::error_code error;
        if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found && !error)
            left << qs(file.filename().string());
    }
    if (!left.isEmpty()) {
        const std::string names = left.join(QStringLiteral(", ")).toStdString();
        const std::string folder = m_logger.logDirectoryURL().string();
        showProblem(qs(zirnText("Some log files could not be removed: " + names + ". Check that the folder " + folder
                + " can be written to, then try Clear again.",
            "Bazı log dosyaları silinemedi: " + names + ". " + folder
                + " klasörüne yazılabildiğini kontrol edip Temizle'yi yeniden deneyin.",
            m_language)));
    } else {
        m_problem->hide();
    }
    reloadEntries();
}

} // namespace reruvaz
