#include "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnElidedLabel.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnWrapRow.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/LocalDateFormat.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubParts.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.h"
#include "ZeveZaziCore/PluginEngines/ViveDozevEngine.h"

namespace zevezazi {

using hubparts::elided;
using hubparts::symbolImage;
using reruvaz::withOpacity;
using reruvaz::ZirnLanguage;
namespace tokens = reruvaz::ZirnGlassTokens;

namespace {

QString decimal(std::int64_t value) { return QString::number(value); }

QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

reruvaz::ZirnGlassButton* glassButton(const QString& label, std::string_view symbol, bool active = false)
{
    auto* button = new reruvaz::ZirnGlassButton(label);
    button->setSymbol(std::string(symbol));
    button->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::DemiBold));
    button->setActive(active);
    return button;
}

} // namespace

ViveDozevDashboardTab::ViveDozevDashboardTab(DuruVuvezoViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_accent(accent)
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    const auto t = [lang](const char* en, const char* tr) { return zirnQText(en, tr, lang); };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    m_scroll = makeSheetScrollArea(column);
    outer->addWidget(m_scroll);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(buildServerCard(), 1, Qt::AlignTop);
    cards->addWidget(buildRelayCard(), 1, Qt::AlignTop);
    column->addLayout(cards);

    auto* section = new QVBoxLayout;
    section->setSpacing(9);
    auto* header = new QHBoxLayout;
    QFont headingFont = zirnFont(10.5, QFont::Bold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_heading = zirnPlainLabel(
        t("TRACKED SENT EMAILS", "TAKİP EDİLEN GÖNDERİLEN E-POSTALAR"), headingFont, tokens::textMuted());
    header->addWidget(m_heading);
    header->addStretch(1);
    m_compose = glassButton(t("Compose Tracked Email", "Takipli E-Posta Yaz"), "square.and.pencil");
    m_compose->setObjectName(QStringLiteral("composeTracked"));
    connect(m_compose, &QAbstractButton::clicked, this, [this] {
        // The hub closes first; the new draft then carries open tracking, as the button promises.
        m_viewModel.showPluginsHubSheet.set(false);
        m_viewModel.openNewComposer("", "", "", "", "");
        m_viewModel.activeComposeDraft.modify([](std::optional<MailDraft>& draft) {
            if (draft)
                draft->trackOpens = true;
        });
    });
    header->addWidget(m_compose);
    section->addLayout(header);
    m_list = new QVBoxLayout;
    m_list->setSpacing(9);
    section->addLayout(m_list);
    m_canvas = new QWidget;
    m_canvas->installEventFilter(this);
    section->addWidget(m_canvas);
    column->addLayout(section);
    column->addStretch(1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutRows(); });

    refreshServer();
    rebuildRows();
    m_connections.push_back(m_viewModel.trackerServerStatus.changed().connect([this] { refreshServer(); }));
    m_connections.push_back(m_viewModel.trackedEmails.changed().connect([this] {
        refreshServer();
        rebuildRows();
    }));
    m_connections.push_back(m_viewModel.isPollingRemoteTracker.changed().connect([this] { refreshServer(); }));
}

ViveDozevDashboardTab::~ViveDozevDashboardTab() = default;

QWidget* ViveDozevDashboardTab::buildServerCard()
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    auto* card = new ZirnGlassCard(14, 12);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    m_dot = new MailHubCapsule(zirnFont(9));
    m_dot->setFixedSize(9, 9);
    top->addWidget(m_dot);
    m_serverTitle = zirnPlainLabel(zirnQText("Local HTTP Beacon Server", "Yerel HTTP Takip Sunucusu", lang),
        zirnFont(ZirnTextStyle::subheadline, QFont::Bold), Qt::white);
    top->addWidget(m_serverTitle);
    top->addStretch(1);
    m_server = glassButton({}, "play.fill");
    m_server->setObjectName(QStringLiteral("beaconToggle"));
    connect(m_server, &QAbstractButton::clicked, this, [this] { m_viewModel.toggleTrackerServer(); });
    top->addWidget(m_server);
    column->addLayout(top);

    auto* counters = new QHBoxLayout;
    counters->setSpacing(14);
    const char* labels[4][2]
        = { { "Port", "Port" }, { "Tracked", "Takipli" }, { "Opened", "Açılan" }, { "Clicks", "Tıklama" } };
    for (const auto& label : labels) {
        auto* stat = new QVBoxLayout;
        stat->setSpacing(1);
        QLabel* value = zirnPlainLabel({}, zirnFont(16, QFont::Bold, true), Qt::white);
        stat->addWidget(value);
        QLabel* caption = zirnPlainLabel(zirnQText(label[0], label[1], lang), zirnFont(10), tokens::textMuted());
        stat->addWidget(caption);
        counters->addLayout(stat);
        m_counterValues.push_back(value);
        m_counterLabels.push_back(caption);
    }
    counters->addStretch(1);
    column->addLayout(counters);
    m_routes = selectable(zirnPlainLabel({}, zirnFont(10.5, QFont::Normal, true), tokens::textSecondary()));
    column->addWidget(m_routes);
    // Why a beacon that should run does not (its port taken, say) and what to do; "OFF" alone
    // reads the same as a beacon the person stopped.
    m_serverError = selectable(zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption2), tokens::danger(), true));
    m_serverError->setObjectName(QStringLiteral("beaconError"));
    m_serverError->setVisible(false);
    column->addWidget(m_serverError);
    column->addStretch(1);
    return card;
}

QWidget* ViveDozevDashboardTab::buildRelayCard()
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    const auto t = [lang](const char* en, const char* tr) { return zirnQText(en, tr, lang); };
    auto* card = new ZirnGlassCard(14, 12);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(9);
    auto* top = new QHBoxLayout;
    top->setSpacing(7);
    top->addWidget(symbolImage("globe.europe.africa.fill", m_accent, 14));
    m_relayTitle = zirnPlainLabel(t("Global HTTPS Relay (Internet Opens)", "Global HTTPS Aktarıcı (İnternet Takibi)"),
        zirnFont(ZirnTextStyle::subheadline, QFont::Bold), Qt::white);
    top->addWidget(m_relayTitle, 1);
    column->addLayout(top);
    m_relayText
        = zirnPlainLabel(t("To receive real opens from external recipients (Gmail/iCloud/Outlook), expose your local "
                           "beacon with Cloudflare Tunnel or deploy our 40-line free Cloudflare Worker.",
                             "Dış alıcılardan (Gmail/iCloud/Outlook) gerçek açılma bildirimleri almak için Cloudflare "
                             "Tunnel kullanın veya 40 satırlık ücretsiz Cloudflare Worker betiğimizi yayınlayın."),
            zirnFont(ZirnTextStyle::caption2), tokens::textSecondary(), true);
    column->addWidget(m_relayText);
    auto* tunnelGround = new ZirnRoundedFill(tokens::surface1(), 6);
    auto* tunnelLayout = new QHBoxLayout(tunnelGround);
    tunnelLayout->setContentsMargins(8, 4, 8, 4);
    m_tunnel = selectable(zirnPlainLabel({}, zirnFont(10.5, QFont::Normal, true), m_accent));
    tunnelLayout->addWidget(m_tunnel, 1);
    column->addWidget(tunnelGround);
    // The two buttons stand side by side while both fit whole; in a narrow card (and in Turkish)
    // Poll goes under Copy instead of both being cut.
    auto* buttons = new ZirnWrapRow;
    buttons->row()->setContentsMargins(0, 0, 0, 0);
    buttons->row()->setSpacing(7);
    auto* copyPart = new QHBoxLayout;
    m_copyWorker = new ZirnPrimaryButton(t("Copy Cloudflare Worker JS", "Cloudflare Worker Kodunu Kopyala"));
    m_copyWorker->setObjectName(QStringLiteral("copyWorker"));
    connect(m_copyWorker, &QAbstractButton::clicked, this, [this] { m_viewModel.copyCloudflareWorkerTemplate(); });
    copyPart->addWidget(m_copyWorker);
    copyPart->addStretch(1);
    auto* pollPart = new QHBoxLayout;
    m_poll = glassButton(t("Poll Remote Server", "Uzak Sunucudan Çek"), "arrow.down.circle.fill");
    m_poll->setObjectName(QStringLiteral("pollRelay"));
    m_poll->setDisabledReason(
        t("A poll of the remote server is already running", "Uzak sunucudan çekme zaten sürüyor"));
    connect(m_poll, &QAbstractButton::clicked, this, [this] { m_viewModel.pollRemoteTrackerEvents(); });
    pollPart->addWidget(m_poll);
    buttons->setParts(copyPart, pollPart, m_copyWorker->sizeHint().width(), Qt::AlignVCenter);
    column->addWidget(buttons);
    return card;
}

void ViveDozevDashboardTab::refreshServer()
{
    const ZirnLanguage lang = *m_viewModel.language;
    const MailTrackerServerStatus& status = *m_viewModel.trackerServerStatus;
    m_dotColour = status.isRunning ? tokens::success() : tokens::danger();
    m_dot->setLook({}, m_dotColour, m_dotColour);
    m_server->setLabel(status.isRunning ? zirnQText("Stop", "Durdur", lang) : zirnQText("Start", "Başlat", lang));
    m_server->setSymbol(status.isRunning ? "stop.fill" : "play.fill");
    m_server->setActive(status.isRunning);
    const bool failed = !status.isRunning && status.errorMessage && !status.errorMessage->empty();
    m_serverError->setText(failed ? toQString(*status.errorMessage) : QString());
    m_serverError->setVisible(failed);

    const auto& tracked = *m_viewModel.trackedEmails;
    const auto opened
        = std::count_if(tracked.begin(), tracked.end(), [](const MailTrackedEmailRecord& r) { return r.isOpened(); });
    std::int64_t clicks = 0;
    for (const MailTrackedEmailRecord& record : tracked)
        clicks += record.clickCount;
    const auto setCounter = [this](std::size_t index, const QString& value, const QColor& colour) {
        QLabel* label = m_counterValues[index];
        label->setText(value);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    };
    setCounter(0, status.isRunning ? QStringLiteral(":") + decimal(status.port) : QStringLiteral("OFF"),
        status.isRunning ? tokens::success() : tokens::textMuted());
    setCounter(1, decimal(static_cast<std::int64_t>(tracked.size())), m_accent);
    setCounter(2, decimal(opened), tokens::success());
    setCounter(3, decimal(clicks), tokens::warning());
    const QString port = decimal(status.port);
    m_routes->setText(QStringLiteral("GET http://127.0.0.1:") + port
        + QStringLiteral("/t/<token>.gif  ·  /c/<token>?u=…  ·  /health"));
    m_tunnel->setText(QStringLiteral("cloudflared tunnel --url http://127.0.0.1:") + port);

    const bool polling = *m_viewModel.isPollingRemoteTracker;
    m_poll->setEnabled(!polling);
    m_poll->setBusy(polling);
}

void ViveDozevDashboardTab::discard(const Row& row)
{
    // Hidden now, deleted later: its own button may be the one pressed.
    row.card->hide();
    row.card->deleteLater();
    m_shownRecords.erase(row.token);
}

void ViveDozevDashboardTab::rebuildRows()
{
    using namespace reruvaz;
    // A row whose e-mail is unchanged stays; the others are built again from the new copies, only
    // those in view. A beacon hit so redraws one row, not the screen.
    const auto& tracked = *m_viewModel.trackedEmails;
    std::vector<Row> kept;
    for (Row& row : m_rows) {
        const auto shown = m_shownRecords.find(row.token);
        const auto current = std::find_if(
            tracked.begin(), tracked.end(), [&](const MailTrackedEmailRecord& r) { return r.token == row.token; });
        if (shown != m_shownRecords.end() && current != tracked.end() && shown->second == *current)
            kept.push_back(row);
        else
            discard(row);
    }
    m_rows = std::move(kept);
    clearSheetRows(m_list);
    m_empty = nullptr;
    const ZirnLanguage lang = *m_viewModel.language;
    m_canvas->setVisible(!tracked.empty());
    if (!tracked.empty()) {
        layoutRows();
        return;
    }
    auto* card = new ZirnGlassCard(22, 12);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(8);
    column->addWidget(symbolImage("eye.circle", withOpacity(m_accent, 0.8), 32), 0, Qt::AlignHCenter);
    column->addWidget(zirnPlainLabel(zirnQText("No Tracked Emails Yet", "Henüz Takipli E-Posta Yok", lang),
                          zirnFont(ZirnTextStyle::headline), Qt::white),
        0, Qt::AlignHCenter);
    QLabel* hint
        = zirnPlainLabel(zirnQText("Send any email (even in Demo mode!) with '👁 Open Tracking' toggled on "
                                   "in the Composer to watch live opens "
                                   "and test beacon pings right here.",
                             "Düzenleyicide '👁 Açılma Takibi' açıkken bir e-posta gönderin (Demo modunda "
                             "bile!); canlı açılma geçmişini ve "
                             "test pinglerini buradan izleyin.",
                             lang),
            zirnFont(ZirnTextStyle::caption), tokens::textSecondary(), true);
    hint->setAlignment(Qt::AlignHCenter);
    // The hint spans the card, its text centred: a centred column or item would lay it out at its
    // preferred width, narrower than the card, while the card's height was asked for the card's
    // width, and the wrapped text's last line was cut off.
    column->addWidget(hint);
    m_empty = card;
    m_list->addWidget(card);
}

void ViveDozevDashboardTab::layoutRows()
{
    const auto& tracked = *m_viewModel.trackedEmails;
    if (tracked.empty())
        return;
    constexpr int spacing = 9;
    const int width = std::max(m_canvas->width(), 200);
    const auto heightOf = [width](const Row& row) {
        row.card->setFixedWidth(width);
        return std::max(row.card->sizeHint().height(), row.card->minimumSizeHint().height());
    };
    std::vector<Row> built = std::move(m_rows);
    m_rows.clear();
    const auto rowFor = [&](std::size_t index) {
        const MailTrackedEmailRecord& record = tracked[index];
        const auto found
            = std::find_if(built.begin(), built.end(), [&](const Row& row) { return row.token == record.token; });
        if (found != built.end()) {
            Row row = *found;
            built.erase(found);
            return row;
        }
        return buildRow(record, m_canvas);
    };
    if (!m_collapsedHeight) {
        // Every collapsed row has the same parts: the first one gives the height of all.
        std::size_t probe = 0;
        while (probe + 1 < tracked.size() && m_expandedToken == tracked[probe].token)
            ++probe;
        Row row = rowFor(probe);
        m_collapsedHeight = heightOf(row);
        built.push_back(row);
    }
    const int collapsed = *m_collapsedHeight;
    std::optional<std::size_t> expandedIndex;
    int expandedHeight = collapsed;
    if (m_expandedToken) {
        for (std::size_t i = 0; i < tracked.size(); ++i) {
            if (tracked[i].token == *m_expandedToken) {
                expandedIndex = i;
                Row row = rowFor(i);
                expandedHeight = heightOf(row);
                built.push_back(row);
                break;
            }
        }
    }
    const auto top = [&](std::size_t index) {
        int y = static_cast<int>(index) * (collapsed + spacing);
        if (expandedIndex && index > *expandedIndex)
            y += expandedHeight - collapsed;
        return y;
    };
    const std::size_t count = tracked.size();
    m_canvas->setFixedHeight(top(count - 1) + (expandedIndex == count - 1 ? expandedHeight : collapsed));

    // What of the canvas the viewport shows, with a screen's margin either way.
    const int viewTop = m_scroll->verticalScrollBar()->value() - m_canvas->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
    const int viewHeight = m_scroll->viewport()->height();
    const int from = viewTop - viewHeight / 2;
    const int to = viewTop + viewHeight + viewHeight / 2;
    std::size_t first = 0;
    if (from > 0)
        first = std::min<std::size_t>(count - 1, static_cast<std::size_t>(from / (collapsed + spacing)));
    while (first > 0 && top(first) > from)
        --first;
    for (std::size_t i = first; i < count && top(i) <= to; ++i) {
        Row row = rowFor(i);
        const bool isExpanded = expandedIndex == i;
        row.card->setFixedWidth(width);
        row.card->setGeometry(0, top(i), width, isExpanded ? expandedHeight : collapsed);
        row.card->show();
        m_rows.push_back(row);
    }
    for (Row& row : built)
        discard(row);
}

bool ViveDozevDashboardTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_canvas && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) {
            for (Row& row : m_rows)
                discard(row);
            m_rows.clear();
            m_collapsedHeight.reset();
            layoutRows();
        }
    }
    return QWidget::eventFilter(watched, event);
}

ViveDozevDashboardTab::Row ViveDozevDashboardTab::buildRow(const MailTrackedEmailRecord& record, QWidget* parent)
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    const auto t = [lang](const char* en, const char* tr) { return zirnQText(en, tr, lang); };
    Row row;
    row.token = record.token;
    m_shownRecords.insert_or_assign(record.token, record);
    auto* card = new ZirnGlassCard(12, 11, parent);
    row.card = card;
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(8);

    auto* summary = new QHBoxLayout;
    summary->setSpacing(10);
    const bool opened = record.isOpened();
    const QFont pillFont = zirnFont(ZirnTextStyle::caption2, QFont::Bold);
    const QColor pillText = opened ? QColor(Qt::black) : m_accent;
    auto* pill = new ZirnRoundedFill(opened ? tokens::success() : withOpacity(m_accent, 0.16), 9);
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(8, 3, 8, 3);
    pillLayout->setSpacing(4);
    pillLayout->addWidget(symbolImage(opened ? "eye.fill" : "checkmark", pillText, 10));
    row.pill = zirnPlainLabel(opened ? t("Opened (", "Açıldı (") + decimal(record.openCount()) + QStringLiteral("×)")
                                     : t("Waiting", "Bekliyor"),
        pillFont, pillText);
    pillLayout->addWidget(row.pill);
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    summary->addWidget(pill);

    auto* info = new QVBoxLayout;
    info->setSpacing(2);
    const QFont subjectFont = zirnFont(13, QFont::DemiBold);
    row.subject = zirnPlainLabel(
        record.subject.empty() ? t("(No Subject)", "(Konu Yok)") : elided(record.subject, subjectFont, 420),
        subjectFont, Qt::white);
    info->addWidget(row.subject);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    const QFont metaFont = zirnFont(ZirnTextStyle::caption2);
    meta->addWidget(zirnPlainLabel(elided(record.recipient, metaFont, 260), metaFont, m_accent));
    meta->addWidget(zirnPlainLabel(
        QStringLiteral("· ") + toQString(text::formatLocalDateTime(record.sentAt, reruvaz::locale(lang), "", true)),
        zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), tokens::textMuted()));
    if (record.clickCount >= 1) {
        row.clicks = zirnPlainLabel(QStringLiteral("· 🔗 ") + decimal(record.clickCount),
            zirnFont(ZirnTextStyle::caption2, QFont::Bold), tokens::warning());
        meta->addWidget(row.clicks);
    }
    // The Sent card's words, on one line that gives way to the rest (the whole text in its
    // tooltip and in the open row): every closed row keeps the same height.
    const bool reportable = ViveDozevEngine::canReportOpens(record);
    if (!reportable) {
        auto* reason = new ZirnElidedLabel(toQString(ViveDozevEngine::trackingNeedsPublicBeaconText(lang)));
        reason->setFont(zirnFont(ZirnTextStyle::caption2, QFont::DemiBold));
        QPalette colours = reason->palette();
        colours.setColor(QPalette::WindowText, tokens::warning());
        reason->setPalette(colours);
        row.cannotReport = reason;
        meta->addWidget(zirnPlainLabel(QStringLiteral("·"), metaFont, tokens::textMuted()));
        meta->addWidget(reason, 1);
    } else {
        meta->addStretch(1);
    }
    info->addLayout(meta);
    summary->addLayout(info, 1);
    summary->addSpacing(6);

    const std::string token = record.token;
    row.ping = glassButton(t("Send Test Ping", "Test Açılma Pingi Gönder"), "antenna.radiowaves.left.and.right", true);
    connect(row.ping, &QAbstractButton::clicked, this, [this, token] { m_viewModel.simulateOpenPing(token); });
    summary->addWidget(row.ping);
    const bool expanded = m_expandedToken == record.token;
    row.expand = glassButton({}, expanded ? "chevron.up" : "chevron.down");
    row.expand->setFixedSize(28, 24);
    connect(row.expand, &QAbstractButton::clicked, this, [this, token] {
        if (m_expandedToken == token)
            m_expandedToken.reset();
        else
            m_expandedToken = token;
        // The rows change shape: built again, the one pressed included (it goes later).
        for (Row& row : m_rows)
            discard(row);
        m_rows.clear();
        m_collapsedHeight.reset();
        layoutRows();
    });
    summary->addWidget(row.expand);
    row.remove = glassButton({}, "trash");
    row.remove->setContentColour(tokens::danger());
    row.remove->setFixedSize(28, 24);
    connect(row.remove, &QAbstractButton::clicked, this, [this, token] { m_viewModel.deleteTrackedEmail(token); });
    summary->addWidget(row.remove);
    column->addLayout(summary);

    if (!expanded)
        return row;
    auto* divider = new ZirnRoundedFill(withOpacity(tokens::borderSubtle(), 0.5), 0);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    auto* pixel = new QHBoxLayout;
    pixel->setSpacing(6);
    pixel->addWidget(zirnPlainLabel(
        t("Pixel URL:", "Piksel URL:"), zirnFont(ZirnTextStyle::caption2, QFont::Bold), tokens::textMuted()));
    const QFont urlFont = zirnFont(ZirnTextStyle::caption2, QFont::Normal, true);
    row.pixelURL
        = selectable(zirnPlainLabel(elided(record.trackingPixelURL, urlFont, 520), urlFont, tokens::textSecondary()));
    pixel->addWidget(row.pixelURL);
    pixel->addStretch(1);
    row.copyPixel = glassButton({}, "doc.on.doc");
    row.copyPixel->setObjectName(QStringLiteral("copyPixel"));
    connect(
        row.copyPixel, &QAbstractButton::clicked, this, [this, url = record.trackingPixelURL] { copyPixelURL(url); });
    pixel->addWidget(row.copyPixel);
    column->addLayout(pixel);

    if (record.events.empty()) {
        row.noEvents = reportable
            ? zirnPlainLabel(
                t("No open or click events recorded yet. Click 'Send Test Ping' to verify live HTTP tracking.",
                    "Henüz açılma veya tıklama olayı kaydedilmedi. Canlı HTTP takibini doğrulamak için 'Test "
                    "Açılma Pingi Gönder'e tıklayın."),
                zirnFont(ZirnTextStyle::caption2), tokens::textMuted(), true)
            : zirnPlainLabel(toQString(ViveDozevEngine::trackingNeedsPublicBeaconText(lang)),
                zirnFont(ZirnTextStyle::caption2, QFont::DemiBold), tokens::warning(), true);
        column->addWidget(row.noEvents);
        return row;
    }
    auto* events = new QVBoxLayout;
    events->setSpacing(5);
    for (auto it = record.events.rbegin(); it != record.events.rend(); ++it) {
        const MailOpenEvent& event = *it;
        auto* line = new ZirnRoundedFill(tokens::surface1(), 6);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(8, 4, 8, 4);
        lineLayout->setSpacing(8);
        const bool click = event.kind == MailOpenEventKind::click;
        lineLayout->addWidget(
            symbolImage(click ? "cursorarrow.click.2" : "eye.fill", click ? tokens::warning() : tokens::success(), 11));
        QLabel* time = zirnPlainLabel(
            toQString(text::formatLocalDateTimeWithSeconds(event.timestamp, reruvaz::locale(lang), "")),
            zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), tokens::textMuted());
        lineLayout->addWidget(time);
        row.eventTimes.push_back(time);
        const QFont clientFont = zirnFont(ZirnTextStyle::caption2, QFont::Bold);
        lineLayout->addWidget(zirnPlainLabel(elided(event.clientName, clientFont, 160), clientFont, Qt::white));
        lineLayout->addWidget(
            zirnPlainLabel(elided(event.remoteAddress, urlFont, 160), urlFont, tokens::textSecondary()));
        if (event.clickedURL)
            lineLayout->addWidget(
                zirnPlainLabel(QStringLiteral("→ ") + elided(*event.clickedURL, urlFont, 300), urlFont, m_accent));
        lineLayout->addStretch(1);
        events->addWidget(line);
    }
    column->addLayout(events);
    return row;
}

void ViveDozevDashboardTab::copyPixelURL(const std::string& url)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(toQString(url));
    m_viewModel.showToast(reruvaz::zirnText("Pixel URL copied", "Piksel URL kopyalandı", *m_viewModel.language), false);
}

} // namespace zevezazi
