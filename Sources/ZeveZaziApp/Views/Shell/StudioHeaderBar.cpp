#include "ZeveZaziApp/Views/Shell/StudioHeaderBar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>

#include <utility>

#include "ReruVaz/Design/Glass/ZirnBrandMark.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Sheets/ZirnVersionBadgeButton.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/UI/ZirnCreditsHeaderPill.h"
#include "ReruVaz/UI/ZirnCreditsWalletPopover.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"

namespace zevezazi {

namespace {

QString text(std::string_view en, std::string_view tr, reruvaz::ZirnLanguage language)
{
    return QString::fromStdString(reruvaz::zirnText(en, tr, language));
}

constexpr int kMinimumHeight = 52;
constexpr int kTrailingPadding = 14;
constexpr int kVerticalPadding = 8;

} // namespace

StudioHeaderBar::StudioHeaderBar(reruvaz::ZirnAppLogger* logger, reruvaz::ZirnLanguage language, QWidget* parent,
    reruvaz::ZirnCreditsAccountStore* credits)
    : QWidget(parent)
    , m_language(language)
{
    using reruvaz::ZirnGlassButton;
    setObjectName(QStringLiteral("StudioHeaderBar"));
    setMinimumHeight(kMinimumHeight);
    // Behind everything else: wherever no control is, the header moves the window.
    m_drag = new reruvaz::ZirnWindowDragArea(this);
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    const auto side = reruvaz::zirnDesktopTitlebarSide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, kVerticalPadding, kTrailingPadding, kVerticalPadding);
    row->setSpacing(10);
    m_windowControls = new reruvaz::ZirnWindowControls(side, this);
    if (side == reruvaz::ZirnTitlebarSide::leading)
        row->addWidget(m_windowControls);

    // Brand: the mark, the name at its natural width, the version badge.
    auto* brand = new QHBoxLayout;
    brand->setSpacing(8);
    brand->addWidget(
        new reruvaz::ZirnBrandMark(24, reruvaz::ZirnBrandMark::Style::app(reruvaz::ZirnAppIdentity::zeveZazi), this));
    auto* name = new QLabel(QStringLiteral("ZeveZazi"), this);
    QFont nameFont = name->font();
    nameFont.setPixelSize(15);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setStyleSheet(QStringLiteral("color: white;"));
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    brand->addWidget(name);
    const auto version = reruvaz::ZirnAppVersion::current(reruvaz::ZirnBundle::main(), "1.0.0", "100");
    m_badge = new reruvaz::ZirnVersionBadgeButton(
        "ZeveZazi", version, logger, reruvaz::ZirnProductPalette::deepCobalt, language, false, true, this);
    brand->addWidget(m_badge);
    row->addLayout(brand);

    // The sync indicator, only while a sync runs.
    m_syncIndicator = new QWidget(this);
    auto* syncRow = new QHBoxLayout(m_syncIndicator);
    syncRow->setContentsMargins(0, 0, 0, 0);
    syncRow->setSpacing(6);
    auto* spinner = new QProgressBar(m_syncIndicator);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 6);
    syncRow->addWidget(spinner);
    m_syncText = new QLabel(m_syncIndicator);
    m_syncText->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(accent.name()));
    syncRow->addWidget(m_syncText);
    m_syncIndicator->hide();
    row->addWidget(m_syncIndicator);

    // At least 12 between the brand and the buttons, which sit at the trailing edge.
    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(7);
    m_sync = new ZirnGlassButton(QString(), this);
    m_sync->setSymbol("arrow.triangle.2.circlepath");
    m_import = new ZirnGlassButton(QString(), this);
    m_import->setSymbol("tray.and.arrow.down");
    m_hub = new ZirnGlassButton(QString(), this);
    m_hub->setSymbol("puzzlepiece.extension.fill");
    m_trackerDot = new QWidget(m_hub);
    m_trackerDot->setFixedSize(6, 6);
    m_trackerDot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 3px;").arg(reruvaz::ZirnGlassTokens::success().name()));
    m_trackerDot->hide();
    // The hub button gets its size only when the bar is laid out, which may come after the beacon
    // was reported running: the dot follows each resize of the button.
    m_hub->installEventFilter(this);
    m_palette = new ZirnGlassButton(QStringLiteral("Ctrl+K"), this);
    m_credits = new reruvaz::ZirnCreditsHeaderPill(
        credits ? *credits : reruvaz::ZirnCreditsAccountStore::shared(), accent, language, this);
    m_credits->setObjectName(QStringLiteral("creditsHeaderPill"));
    m_settings = new ZirnGlassButton(QString(), this);
    m_settings->setSymbol("gearshape.fill");
    applyTexts();
    for (auto* button : { m_sync, m_import, m_hub, m_palette })
        buttons->addWidget(button);
    // The pill keeps its own capsule height, centred on the buttons' row.
    buttons->addWidget(m_credits, 0, Qt::AlignVCenter);
    buttons->addWidget(m_settings);
    row->addLayout(buttons);
    if (side == reruvaz::ZirnTitlebarSide::trailing)
        row->addWidget(m_windowControls);

    connect(m_sync, &QAbstractButton::clicked, this, &StudioHeaderBar::syncRequested);
    connect(m_import, &QAbstractButton::clicked, this, &StudioHeaderBar::importRequested);
    connect(m_hub, &QAbstractButton::clicked, this, &StudioHeaderBar::pluginsHubRequested);
    connect(m_palette, &QAbstractButton::clicked, this, &StudioHeaderBar::commandPaletteRequested);
    connect(m_settings, &QAbstractButton::clicked, this, &StudioHeaderBar::settingsRequested);
}

void StudioHeaderBar::applyTexts()
{
    m_sync->setLabel(text("Sync", "Eşitle", m_language));
    m_import->setLabel(text("Import", "İçe Aktar", m_language));
    m_hub->setToolTip(
        text("Plugins & ViveDozev Hub (Ctrl+Shift+P)", "Eklentiler & ViveDozev Merkezi (Ctrl+Shift+P)", m_language));
    m_palette->setToolTip(text("Command Palette (Ctrl+K)", "Komut Paleti (Ctrl+K)", m_language));
    m_settings->setToolTip(text("Settings (Ctrl+,)", "Ayarlar (Ctrl+,)", m_language));
    // The window's own buttons show only a glyph: their names come on hover, as on every other
    // icon of the header, and a screen reader says them in the person's language.
    const std::pair<QAbstractButton*, QString> windowButtons[] = {
        { m_windowControls->closeButton(), text("Close", "Kapat", m_language) },
        { m_windowControls->minimizeButton(), text("Minimize", "Küçült", m_language) },
        { m_windowControls->zoomButton(), text("Maximize", "Büyüt", m_language) },
    };
    for (const auto& [button, name] : windowButtons) {
        button->setToolTip(name);
        button->setAccessibleName(name);
    }
}

void StudioHeaderBar::setLanguage(reruvaz::ZirnLanguage language)
{
    m_language = language;
    applyTexts();
    showProgress();
    m_badge->setLanguage(language);
    m_credits->setLanguage(language);
}

void StudioHeaderBar::setSyncing(bool syncing, const QString& statusText)
{
    m_syncing = syncing;
    m_syncStatus = statusText;
    m_sync->setEnabled(!syncing);
    m_sync->setDisabledReason(text("A sync is already running", "Bir eşitleme zaten sürüyor", m_language));
    showProgress();
}

void StudioHeaderBar::setReadingStoredMail(std::optional<std::size_t> messagesRead)
{
    m_messagesRead = messagesRead;
    showProgress();
}

void StudioHeaderBar::showProgress()
{
    m_syncIndicator->setVisible(m_syncing || m_messagesRead);
    if (m_syncing) {
        m_syncText->setText(m_syncStatus.isEmpty() ? text("Syncing…", "Eşitleniyor…", m_language) : m_syncStatus);
    } else if (m_messagesRead) {
        // Counts and lists are not whole yet: said, with the count so far, so that a mailbox
        // still filling in is not taken for mail gone missing.
        const QLocale locale(m_language == reruvaz::ZirnLanguage::tr ? QLocale::Turkish : QLocale::English);
        m_syncText->setText(
            text("Reading stored mail… %1 messages", "Kayıtlı e-postalar okunuyor… %1 ileti", m_language)
                .arg(locale.toString(static_cast<qulonglong>(*m_messagesRead))));
    }
}

void StudioHeaderBar::setTrackerRunning(bool running)
{
    placeTrackerDot();
    m_trackerDot->setVisible(running);
}

void StudioHeaderBar::placeTrackerDot()
{
    // The dot sits in the hub button's top right corner.
    m_trackerDot->move(m_hub->width() - 10, 4);
}

bool StudioHeaderBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_hub && event->type() == QEvent::Resize)
        placeTrackerDot();
    return QWidget::eventFilter(watched, event);
}

void StudioHeaderBar::setPluginsHubShown(bool shown) { m_hub->setActive(shown); }

void StudioHeaderBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_drag->setGeometry(rect());
    m_drag->lower();
}

void StudioHeaderBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.22 * 255)));
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_StudioHeaderBar.cpp"
