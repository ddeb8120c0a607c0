#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <map>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailSidewaysStrip.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginDeveloperSDKTab.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginSettingsForm.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubParts.h"
#include "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginSandbox.h"

namespace zevezazi {

using hubparts::elided;
using hubparts::elidedWithTip;
using hubparts::symbolImage;
using reruvaz::withOpacity;
using reruvaz::ZirnLanguage;
using reruvaz::zirnText;
namespace tokens = reruvaz::ZirnGlassTokens;

namespace {

struct TabLook {
    const char* symbol;
    const char* en;
    const char* tr;
};

constexpr std::array<TabLook, 3> kTabs { {
    { "puzzlepiece.extension.fill", "Installed & Built-in", "Eklentiler" },
    { "eye.circle.fill", "ViveDozev Live", "ViveDozev Canlı Takip" },
    { "hammer.fill", "Developer SDK & Install", "Geliştirici SDK & Kurulum" },
} };

// A capsule's text is padded so far from its sides and from its top and bottom.
constexpr int kCapsuleSide = 6;
constexpr int kCapsuleTop = 2;

// The plugin list's margins and the space between cards.
constexpr int kListSide = 18;
constexpr int kListBottom = 18;
constexpr int kCardSpacing = 10;
// Where a card is not built yet its place is about a typical card's height, so that the scroll
// range is about right before the card exists.
constexpr int kPlaceHeight = 120;

int heightAtWidth(QWidget* card, int width)
{
    const int forWidth = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
    return forWidth > 0 ? forWidth : card->sizeHint().height();
}

} // namespace

// ---- the capsule ----

MailHubCapsule::MailHubCapsule(const QFont& font, QWidget* parent)
    : QLabel(parent)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    setContentsMargins(kCapsuleSide, kCapsuleTop, kCapsuleSide, kCapsuleTop);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MailHubCapsule::setLeadingSymbol(std::string_view symbol, int spacing)
{
    m_symbol = symbol;
    // As tall as the words' line, as the kit's symbol labels draw theirs: a smaller one read as a
    // faint speck beside the words.
    m_symbolSize = QFontMetrics(font()).height();
    // The text moves right by the symbol and its spacing; the symbol is drawn in that room.
    setContentsMargins(kCapsuleSide + m_symbolSize + spacing, kCapsuleTop, kCapsuleSide, kCapsuleTop);
    update();
}

void MailHubCapsule::setLook(const QString& text, const QColor& textColour, const QColor& fill)
{
    m_text = textColour;
    m_fill = fill;
    setText(text);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, textColour);
    setPalette(palette);
    update();
}

void MailHubCapsule::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        if (m_symbolSize > 0) {
            // On whole pixels: at a half pixel the symbol's strokes were smeared over two rows.
            painter.drawPixmap(QPoint(kCapsuleSide, (height() - m_symbolSize) / 2),
                reruvaz::ZirnSymbols::pixmap(m_symbol, m_text, m_symbolSize, devicePixelRatioF()));
        }
    }
    QLabel::paintEvent(event);
}

// ---- the card ----

MailPluginCardView::MailPluginCardView(const MailPluginSnapshot& snapshot, DuruVuvezoViewModel& viewModel,
    const QColor& accent, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_snapshot(snapshot)
    , m_hooks(std::move(hooks))
{
    const bool expanded = m_hooks.expanded;
    using namespace reruvaz;
    const ZirnLanguage lang = *viewModel.language;
    const auto t = [lang](const char* en, const char* tr) { return toQString(zirnText(en, tr, lang)); };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* glass = new ZirnGlassCard(14, 12, this);
    outer->addWidget(glass);
    QVBoxLayout* column = glass->contentLayout();
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    column->addLayout(header);

    auto* iconGround = new ZirnRoundedFill(snapshot.isEnabled ? withOpacity(accent, 0.16) : tokens::surface2(), 9);
    iconGround->setFixedSize(38, 38);
    auto* iconLayout = new QHBoxLayout(iconGround);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(
        symbolImage(snapshot.symbolName, snapshot.isEnabled ? accent : tokens::textMuted(), 20), 0, Qt::AlignCenter);
    header->addWidget(iconGround, 0, Qt::AlignTop);

    auto* info = new QVBoxLayout;
    info->setSpacing(4);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(7);
    const QFont nameFont = zirnFont(14, QFont::Bold);
    const QFont pillFont = zirnFont(9.5, QFont::DemiBold);
    // The name and the status pill share one budget, so the row is never wider than with both at
    // their longest: a short status leaves its room to the name ("ViveDozev — Mail Açılma & Okunma
    // Takipçisi" was cut beside "Aktif"), a long one keeps the name at 300.
    constexpr int healthBudget = 220;
    const int healthWidth
        = QFontMetrics(pillFont).horizontalAdvance(elided(snapshot.health.statusText(), pillFont, healthBudget));
    m_name = zirnPlainLabel({}, nameFont, Qt::white);
    m_name->setText(elidedWithTip(m_name, snapshot.name, nameFont, 300 + std::max(0, healthBudget - healthWidth)));
    nameLine->addWidget(m_name);
    const QFont versionFont = zirnFont(ZirnTextStyle::caption2, QFont::Normal, true);
    nameLine->addWidget(
        zirnPlainLabel(elided("v" + snapshot.version, versionFont, 90), versionFont, tokens::textMuted()));
    const QFont badgeFont = zirnFont(9.5, QFont::Bold);
    m_kind = new MailHubCapsule(badgeFont);
    const QColor kindColour = snapshot.isBuiltIn ? accent : tokens::warning();
    m_kind->setLook(snapshot.isBuiltIn ? t("Built-in", "Yerleşik") : t("External", "Harici"), kindColour,
        withOpacity(kindColour, 0.16));
    nameLine->addWidget(m_kind);
    QColor healthColour = accent;
    switch (snapshot.health.kind) {
    case MailPluginHealthState::Kind::active:
        healthColour = tokens::success();
        break;
    case MailPluginHealthState::Kind::warning:
        healthColour = tokens::warning();
        break;
    case MailPluginHealthState::Kind::error:
        healthColour = tokens::danger();
        break;
    case MailPluginHealthState::Kind::disabled:
        healthColour = tokens::textMuted();
        break;
    case MailPluginHealthState::Kind::idle:
        healthColour = accent;
        break;
    }
    m_health = new MailHubCapsule(pillFont);
    // A start failure of a built-in plugin's server says what to do after the reason: the whole
    // of it is the pill's tooltip.
    m_health->setLook(elidedWithTip(m_health, snapshot.health.statusText(), pillFont, healthBudget), healthColour,
        withOpacity(healthColour, 0.15));
    nameLine->addWidget(m_health);
    nameLine->addStretch(1);
    info->addLayout(nameLine);

    QString description = plainSingleLine(snapshot.description(lang));
    m_description = zirnPlainLabel(description, zirnFont(ZirnTextStyle::caption), tokens::textSecondary(), true);
    info->addWidget(m_description);

    auto* chipArea = new QWidget;
    auto* chips = new ZirnFlowLayout(chipArea, 5, 4);
    chips->setContentsMargins(0, 2, 0, 0);
    const QFont chipFont = zirnFont(9.5, QFont::Medium);
    for (const MailPluginPermission permission : snapshot.permissions) {
        auto* chip = new MailHubCapsule(chipFont);
        // The permission's own words, also for a screen reader: its symbol's name is no text to
        // show a person.
        const QString words = toQString(title(permission, lang));
        chip->setLook(words, tokens::textSecondary(), tokens::surface1());
        chip->setLeadingSymbol(symbolName(permission), 3);
        chip->setToolTip(words);
        chip->setAccessibleDescription(words);
        chips->addWidget(chip);
        m_chips.push_back(chip);
    }
    const QFont hookFont = zirnFont(9.5, QFont::DemiBold, true);
    for (const MailPluginHook hook : snapshot.hooks) {
        auto* chip = new MailHubCapsule(hookFont);
        chip->setLook(toQString(toRaw(hook)), withOpacity(accent, 0.9), withOpacity(accent, 0.12));
        chips->addWidget(chip);
        m_chips.push_back(chip);
    }
    info->addWidget(chipArea);
    if (snapshot.runsUnconfined) {
        // Said on the card itself, not only in the approval, for as long as it holds.
        m_unconfinedNote
            = zirnPlainLabel(t("Runs with all of your rights: bubblewrap cannot start a sandbox on this computer",
                                 "Tüm haklarınızla çalışır: bubblewrap bu bilgisayarda yalıtım başlatamıyor"),
                zirnFont(ZirnTextStyle::caption2, QFont::DemiBold), tokens::danger(), true);
        m_unconfinedNote->setObjectName(QStringLiteral("pluginUnconfined"));
        info->addWidget(m_unconfinedNote);
    }
    if (snapshot.runsWithoutNetwork) {
        m_withoutNetworkNote
            = zirnPlainLabel(t("No network: user-mode networking (pasta) cannot start on this computer",
                                 "Ağ yok: kullanıcı kipi ağ (pasta) bu bilgisayarda başlatılamıyor"),
                zirnFont(ZirnTextStyle::caption2, QFont::DemiBold), tokens::warning(), true);
        m_withoutNetworkNote->setObjectName(QStringLiteral("pluginWithoutNetwork"));
        info->addWidget(m_withoutNetworkNote);
    }
    if (snapshot.runMemoryBound != MailPluginRunMemoryBound::wholeRun) {
        const std::string processes
            = reruvaz::number::formatInteger(static_cast<std::int64_t>(MailPluginSandbox::processLimit));
        const std::string gibibytes = reruvaz::number::formatInteger(
            static_cast<std::int64_t>(MailPluginSandbox::addressSpaceBytes / (1024ULL * 1024 * 1024)));
        const bool withoutCgroup = snapshot.runMemoryBound == MailPluginRunMemoryBound::perProcessWithoutCgroup;
        const std::string english = std::string(withoutCgroup ? "Memory: no cgroup on this computer"
                                                              : "Memory: cgroups do not limit memory on this computer")
            + ", so a run is held to " + processes + " processes of " + gibibytes + " GiB address space each";
        const std::string turkish = std::string(withoutCgroup ? "Bellek: bu bilgisayarda cgroup yok"
                                                              : "Bellek: bu bilgisayarda cgroup belleği sınırlamıyor")
            + "; bir çalıştırma her biri " + gibibytes + " GiB adres alanlı " + processes + " işlemle sınırlı";
        m_memoryBoundNote = zirnPlainLabel(
            toQString(zirnText(english, turkish, lang)), zirnFont(ZirnTextStyle::caption2), tokens::textMuted(), true);
        m_memoryBoundNote->setObjectName(QStringLiteral("pluginMemoryBound"));
        info->addWidget(m_memoryBoundNote);
    }
    header->addLayout(info, 1);
    header->addSpacing(8);

    // Trust is approved from the banner below; the switch and Test act through the view model.
    auto* controls = new QVBoxLayout;
    controls->setSpacing(8);
    m_switch = new QCheckBox;
    m_switch->setChecked(snapshot.isEnabled);
    m_switch->setObjectName(QStringLiteral("pluginSwitch"));
    // A switch without a text: screen readers name it after its plugin.
    m_switch->setAccessibleName(QString::fromStdString(snapshot.name));
    connect(m_switch, &QCheckBox::toggled, this,
        [this, id = snapshot.id](bool enabled) { m_viewModel.togglePlugin(id, enabled); });
    controls->addWidget(m_switch, 0, Qt::AlignRight);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    const QFont buttonFont = zirnFont(ZirnTextStyle::caption2, QFont::DemiBold);
    m_test = new ZirnGlassButton(t("Test", "Test Et"));
    m_test->setSymbol("play.fill");
    m_test->setLabelFont(buttonFont);
    m_test->setObjectName(QStringLiteral("pluginTest"));
    connect(m_test, &QAbstractButton::clicked, this, [this, id = snapshot.id] { m_viewModel.testPlugin(id); });
    buttons->addWidget(m_test);
    m_settings = new ZirnGlassButton(t("Settings", "Ayarlar"));
    m_settings->setSymbol(expanded ? "chevron.up" : "slider.horizontal.3");
    m_settings->setLabelFont(buttonFont);
    m_settings->setActive(expanded);
    m_settings->setObjectName(QStringLiteral("pluginSettings"));
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.toggleExpanded)
            m_hooks.toggleExpanded();
    });
    buttons->addWidget(m_settings);
    controls->addLayout(buttons);
    controls->addStretch(1);
    header->addLayout(controls);

    const bool needsTrust
        = snapshot.requiresExecutionTrust && (!snapshot.isExecutionTrusted || snapshot.scriptModifiedSinceTrust);
    if (needsTrust) {
        m_banner = buildTrustBanner(snapshot);
        column->addWidget(m_banner);
    }
    if (snapshot.lastTestedMessage) {
        auto* row = new ZirnRoundedFill(tokens::surface1(), 7);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(9, 5, 9, 5);
        rowLayout->setSpacing(6);
        rowLayout->addWidget(symbolImage("checkmark.seal.fill", tokens::success(), 11));
        const QFont testFont = zirnFont(ZirnTextStyle::caption2, QFont::Normal, true);
        m_lastTest = zirnPlainLabel({}, testFont, tokens::textPrimary());
        m_lastTest->setText(elidedWithTip(m_lastTest, *snapshot.lastTestedMessage, testFont, 600));
        m_lastTest->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rowLayout->addWidget(m_lastTest, 1);
        column->addWidget(row);
    }
    if (expanded && m_hooks.buildForm) {
        auto* divider = new ZirnRoundedFill(withOpacity(tokens::borderSubtle(), 0.6), 0);
        divider->setFixedHeight(1);
        column->addWidget(divider);
        m_form = m_hooks.buildForm();
        column->addWidget(m_form);
    }
}

void MailPluginCardView::resetSwitch()
{
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(m_snapshot.isEnabled);
}

QWidget* MailPluginCardView::buildTrustBanner(const MailPluginSnapshot& snapshot)
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    const auto t = [lang](const std::string& en, const std::string& tr) { return toQString(zirnText(en, tr, lang)); };
    const bool again = snapshot.scriptModifiedSinceTrust;
    const QColor tint = again ? tokens::danger() : tokens::warning();

    auto* banner = new ZirnRoundedFill(withOpacity(tint, 0.12), 9);
    banner->setObjectName(again ? QStringLiteral("reapprovalBanner") : QStringLiteral("approvalBanner"));
    auto* layout = new QHBoxLayout(banner);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(symbolImage(again ? "exclamationmark.shield.fill" : "lock.shield.fill", tint, 16));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_bannerTitle
        = zirnPlainLabel(again ? t("Script Modified on Disk — Re-Approval Required",
                             "Betik Diskte Değiştirildi — Yeniden Güven Onayı Gerekli")
                               : t("SHA-256 Execution Trust Required", "SHA-256 Çalıştırma Güven Onayı Gerekli"),
            zirnFont(ZirnTextStyle::caption, QFont::Bold), tint);
    texts->addWidget(m_bannerTitle);
    const std::string prefix = snapshot.scriptSHA256Short.value_or("—");
    m_bannerText
        = zirnPlainLabel(t("Pin SHA-256 (" + prefix + "…) to allow this third-party script to execute.",
                             "Bu üçüncü parti betiğin çalışabilmesi için SHA-256 özetini (" + prefix + "…) onaylayın."),
            zirnFont(ZirnTextStyle::caption2), tokens::textSecondary(), true);
    texts->addWidget(m_bannerText);
    if (snapshot.runsUnconfined) {
        m_bannerUnconfined = zirnPlainLabel(
            t("Bubblewrap cannot start a sandbox on this computer, so once approved this script runs with all of your "
              "rights: it can read and change your files, use the network and reach your keyring.",
                "Bubblewrap bu bilgisayarda yalıtım başlatamıyor; onaylanırsa bu betik tüm haklarınızla çalışır: "
                "dosyalarınızı okuyup değiştirebilir, ağı kullanabilir ve anahtarlığınıza erişebilir."),
            zirnFont(ZirnTextStyle::caption2, QFont::DemiBold), tokens::danger(), true);
        m_bannerUnconfined->setObjectName(QStringLiteral("trustUnconfined"));
        texts->addWidget(m_bannerUnconfined);
    }
    if (snapshot.runsWithoutNetwork) {
        m_bannerWithoutNetwork = zirnPlainLabel(
            t("User-mode networking (pasta) cannot start on this computer, so this script runs without the network it "
              "asks for. Install Debian's passt package to give it network access.",
                "Kullanıcı kipi ağ (pasta) bu bilgisayarda başlatılamıyor; bu betik istediği ağ erişimi olmadan "
                "çalışır. Ağ erişimi için Debian'ın passt paketini kurun."),
            zirnFont(ZirnTextStyle::caption2, QFont::DemiBold), tokens::warning(), true);
        m_bannerWithoutNetwork->setObjectName(QStringLiteral("trustWithoutNetwork"));
        texts->addWidget(m_bannerWithoutNetwork);
    }
    // The whole digest of the script now on disk, to compare with the author's before approving;
    // approval pins exactly this digest and nothing else.
    const std::string digest = snapshot.scriptSHA256.value_or("");
    m_digest = zirnPlainLabel(toQString(digest.empty() ? std::string("—") : digest),
        zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), tokens::textPrimary());
    m_digest->setObjectName(QStringLiteral("trustDigest"));
    m_digest->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_digest->setCursor(Qt::IBeamCursor);
    texts->addWidget(m_digest);
    layout->addLayout(texts, 1);
    m_approve = new ZirnPrimaryButton(
        again ? t("Re-Approve SHA-256", "Yeniden Onayla") : t("Approve Trust", "Güveni Onayla"));
    m_approve->setObjectName(QStringLiteral("pluginApprove"));
    // Without a digest (the script cannot be read) there is nothing to approve.
    m_approve->setEnabled(!digest.empty());
    connect(m_approve, &QAbstractButton::clicked, this, [this, digest] {
        if (m_hooks.approve)
            m_hooks.approve(digest);
    });
    layout->addWidget(m_approve);
    return banner;
}

// ---- the hub ----

MailPluginsHubView::MailPluginsHubView(DuruVuvezoViewModel& viewModel, std::int64_t initialTab,
    std::function<void()> onClose, QColor accent, QWidget* parent)
    : MailSheetDialog(viewModel.showPluginsHubSheet, std::move(onClose), parent)
    , m_viewModel(viewModel)
    , m_accent(accent)
{
    m_state.selectedTab = initialTab;
    setMinimumSize(880, 620);
    resize(960, 710);
    buildLayout();
    retranslate();
    refreshHeader();
    refreshPills();
    rebuildList();
    m_connections.push_back(m_viewModel.pluginSnapshots.changed().connect([this] {
        refreshHeader();
        refreshPills();
        rebuildList();
    }));
    m_connections.push_back(m_viewModel.trackedEmails.changed().connect([this] { refreshPills(); }));
    m_connections.push_back(m_viewModel.trackerServerStatus.changed().connect([this] { refreshHeader(); }));
    m_connections.push_back(m_viewModel.activePluginsCount.changed().connect([this] { refreshHeader(); }));
    m_connections.push_back(m_viewModel.pendingPluginTrustReview.changed().connect([this] { answerTrustReview(); }));
    m_connections.push_back(m_viewModel.language.changed().connect([this] {
        retranslate();
        refreshHeader();
        refreshPills();
        rebuildList(false);
        syncTabPages(true);
    }));
}

MailPluginsHubView::~MailPluginsHubView() = default;

void MailPluginsHubView::buildLayout()
{
    using namespace reruvaz;
    QWidget* ground = this->ground();
    m_header = addHeader(*m_viewModel.language, 6);
    m_title = m_header->title();
    ZirnSheetHeader* header = m_header;
    m_activeCount = new MailHubCapsule(zirnFont(ZirnTextStyle::caption2, QFont::Bold, true), ground);
    header->addWidget(m_activeCount);
    header->addStretch();
    m_beacon = new MailHubCapsule(zirnFont(ZirnTextStyle::caption2, QFont::DemiBold, true), ground);
    m_beacon->setContentsMargins(9, 5, 9, 5);
    header->addWidget(m_beacon);
    m_folder = new ZirnGlassButton({}, ground);
    m_folder->setSymbol("folder");
    m_folder->setLabelFont(zirnFont(ZirnTextStyle::caption));
    m_folder->setObjectName(QStringLiteral("pluginsFolder"));
    connect(m_folder, &QAbstractButton::clicked, this, [this] { m_viewModel.openPluginsDirectoryInFinder(); });
    header->addWidget(m_folder);
    m_install = new ZirnPrimaryButton({}, ground);
    m_install->setObjectName(QStringLiteral("pluginsInstall"));
    connect(m_install, &QAbstractButton::clicked, this, [this] { m_viewModel.presentInstallPluginPanel(); });
    header->addWidget(m_install);
    if ((m_close = addHeaderClose(*header)))
        m_close->setObjectName(QStringLiteral("pluginsHubClose"));
    m_subtitle = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), tokens::textSecondary());
    m_subtitle->setContentsMargins(50, 0, 18, 12);
    column()->addWidget(m_subtitle);
    addDivider();

    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(18, 9, 18, 9);
    tabs->setSpacing(8);
    for (std::size_t i = 0; i < kTabs.size(); ++i) {
        auto* pill = new ZirnGlassButton({}, ground);
        pill->setChoiceRole(ZirnChoiceRole::tab);
        pill->setSymbol(kTabs[i].symbol);
        pill->setLabelFont(zirnFont(ZirnTextStyle::caption, QFont::DemiBold));
        connect(pill, &QAbstractButton::clicked, this, [this, i] { selectTab(static_cast<std::int64_t>(i)); });
        tabs->addWidget(pill);
        m_tabPills.push_back(pill);
        auto* badge = new MailHubCapsule(zirnFont(9.5, QFont::Bold, true), ground);
        tabs->addWidget(badge);
        m_tabBadges.push_back(badge);
    }
    tabs->addStretch(1);
    column()->addLayout(tabs);
    addDivider();

    m_pages = new QStackedWidget(ground);
    m_installedPage = buildInstalledPage();
    m_pages->addWidget(m_installedPage);
    // The dashboard and the developer tab are built into their pages only while selected.
    m_dashboardPage = new QWidget;
    m_developerPage = new QWidget;
    for (QWidget* page : { m_dashboardPage, m_developerPage }) {
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
    }
    m_pages->addWidget(m_dashboardPage);
    m_pages->addWidget(m_developerPage);
    column()->addWidget(m_pages, 1);
}

QWidget* MailPluginsHubView::buildInstalledPage()
{
    using namespace reruvaz;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* filterStrip = new QWidget;
    auto* filters = new QHBoxLayout(filterStrip);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(6);
    const auto addFilter = [&](std::optional<MailPluginCategory> category, std::string_view symbol) {
        auto* pill = new ZirnGlassButton({}, filterStrip);
        pill->setSymbol(std::string(symbol));
        pill->setLabelFont(zirnFont(ZirnTextStyle::caption2, QFont::DemiBold));
        connect(pill, &QAbstractButton::clicked, this, [this, category] { selectCategory(category); });
        filters->addWidget(pill);
        m_categoryPills.push_back(pill);
    };
    addFilter(std::nullopt, "square.grid.2x2.fill");
    for (const MailPluginCategory category : allMailPluginCategories())
        addFilter(category, symbolName(category));
    filters->addStretch(1);
    // The filters scroll sideways when the hub is narrower than they are; a cut edge shows it.
    m_filterStrip = new MailSidewaysStrip(filterStrip, *m_viewModel.language, QMargins(18, 10, 18, 10), page);
    layout->addWidget(m_filterStrip);

    QVBoxLayout* holder = nullptr;
    m_listScroll = makeSheetScrollArea(holder);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(0);
    m_canvas = new QWidget;
    m_canvas->setFixedHeight(0);
    m_canvas->installEventFilter(this);
    holder->addWidget(m_canvas);
    holder->addStretch(1);
    connect(m_listScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisibleCards(); });
    connect(m_listScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { buildVisibleCards(); });
    layout->addWidget(m_listScroll, 1);
    return page;
}

void MailPluginsHubView::retranslate()
{
    const ZirnLanguage lang = *m_viewModel.language;
    const auto t = [lang](const char* en, const char* tr) { return toQString(zirnText(en, tr, lang)); };
    m_title->setText(t("Plugins & ViveDozev Hub", "Eklentiler & ViveDozev Merkezi"));
    m_header->setLanguage(lang);
    m_filterStrip->setLanguage(lang);
    setWindowTitle(m_title->text());
    m_subtitle->setText(
        t("Plug-and-play extensions, real-time open/click tracking, and SHA-256 verified third-party scripts",
            "Tak-çalıştır eklentiler, canlı açılma/tıklama takibi ve SHA-256 korumalı üçüncü parti betikler"));
    m_folder->setLabel(t("Plugins Folder", "Eklenti Klasörü"));
    m_install->setLabel(t("Install…", "Kur…"));
    for (std::size_t i = 0; i < kTabs.size(); ++i)
        m_tabPills[i]->setLabel(t(kTabs[i].en, kTabs[i].tr));
    m_categoryPills[0]->setLabel(t("All", "Tümü"));
    const auto categories = allMailPluginCategories();
    for (std::size_t i = 0; i < categories.size(); ++i)
        m_categoryPills[i + 1]->setLabel(toQString(title(categories[i], lang)));
}

void MailPluginsHubView::refreshHeader()
{
    const ZirnLanguage lang = *m_viewModel.language;
    m_activeCount->setLook(QString::number(*m_viewModel.activePluginsCount) + QLatin1Char(' ')
            + toQString(zirnText("active", "aktif", lang)),
        Qt::black, m_accent);
    const MailTrackerServerStatus& status = *m_viewModel.trackerServerStatus;
    const QColor colour = status.isRunning ? tokens::success() : tokens::textMuted();
    const QString text = status.isRunning ? QStringLiteral("ViveDozev :") + QString::number(status.port)
                                          : toQString(zirnText("Beacon Off", "Sunucu Kapalı", lang));
    m_beacon->setLook(QStringLiteral("● ") + text, colour, tokens::surface2());
}

void MailPluginsHubView::refreshPills()
{
    for (std::size_t i = 0; i < m_tabPills.size(); ++i)
        m_tabPills[i]->setActive(static_cast<std::int64_t>(i) == m_state.selectedTab);
    const auto badge = [this](std::size_t index, std::optional<std::size_t> count) {
        MailHubCapsule* capsule = m_tabBadges[index];
        capsule->setVisible(count.has_value());
        if (count) {
            const bool selected = static_cast<std::int64_t>(index) == m_state.selectedTab;
            capsule->setLook(QString::number(*count), selected ? Qt::black : tokens::textPrimary(),
                selected ? QColor(255, 255, 255, 242) : tokens::surface3());
        }
    };
    badge(0, m_viewModel.pluginSnapshots->size());
    const std::size_t tracked = m_viewModel.trackedEmails->size();
    badge(1, tracked > 0 ? std::optional(tracked) : std::nullopt);
    badge(2, std::nullopt);
    m_categoryPills[0]->setActive(!m_state.selectedCategory);
    const auto categories = allMailPluginCategories();
    for (std::size_t i = 0; i < categories.size(); ++i)
        m_categoryPills[i + 1]->setActive(m_state.selectedCategory == categories[i]);
    syncTabPages(false);
}

void MailPluginsHubView::syncTabPages(bool rebuild)
{
    const int page = m_state.selectedTab == 1 ? 1 : m_state.selectedTab == 2 ? 2 : 0;
    // Each visit of the dashboard or the developer tab starts afresh, as does a change of language.
    if (m_dashboard && (page != 1 || rebuild)) {
        clearSheetRows(m_dashboardPage->layout());
        m_dashboard = nullptr;
    }
    if (m_developer && (page != 2 || rebuild)) {
        clearSheetRows(m_developerPage->layout());
        m_developer = nullptr;
    }
    if (page == 1 && !m_dashboard) {
        m_dashboard = new ViveDozevDashboardTab(m_viewModel, m_accent);
        m_dashboardPage->layout()->addWidget(m_dashboard);
    }
    if (page == 2 && !m_developer) {
        m_developer = new MailPluginDeveloperSDKTab(
            m_viewModel, [this] { selectTab(0); }, m_accent);
        m_developerPage->layout()->addWidget(m_developer);
    }
    m_pages->setCurrentIndex(page);
}

QWidget* MailPluginsHubView::currentPage() const { return m_pages->currentWidget(); }

void MailPluginsHubView::selectTab(std::int64_t tab)
{
    m_state.selectedTab = tab;
    refreshPills();
    buildVisibleCards();
}

void MailPluginsHubView::selectCategory(std::optional<MailPluginCategory> category)
{
    if (m_state.selectedCategory == category)
        return;
    m_state.selectedCategory = category;
    refreshPills();
    rebuildList();
}

void MailPluginsHubView::rebuildList(bool keepCards)
{
    struct Built {
        MailPluginCardView* card;
        int height;
    };
    std::map<std::string, Built> built;
    for (const Slot& slot : m_slots) {
        if (slot.card)
            built.emplace(slot.id, Built { slot.card, slot.height });
    }
    m_slots.clear();
    m_listedIDs.clear();
    for (const MailPluginSnapshot& snapshot : *m_viewModel.pluginSnapshots) {
        if (m_state.selectedCategory && *m_state.selectedCategory != snapshot.category)
            continue;
        Slot slot { snapshot.id };
        if (const auto found = built.find(snapshot.id); found != built.end()) {
            MailPluginCardView* card = found->second.card;
            if (keepCards && card->snapshot() == snapshot
                && card->isExpanded() == (m_state.expandedPluginID == snapshot.id)) {
                card->resetSwitch();
                slot.card = card;
                slot.height = found->second.height;
                built.erase(found);
            }
        }
        m_slots.push_back(std::move(slot));
        m_listedIDs.push_back(snapshot.id);
    }
    for (const auto& [id, gone] : built)
        discardCard(gone.card);
    buildVisibleCards();
}

void MailPluginsHubView::discardCard(MailPluginCardView* card)
{
    // Out of the list at once; deleted later, as the button pressed may be one of its own.
    card->hide();
    card->setParent(nullptr);
    card->deleteLater();
}

MailPluginCardView* MailPluginsHubView::buildCard(const MailPluginSnapshot& snapshot)
{
    MailPluginCardView::Hooks hooks;
    hooks.expanded = m_state.expandedPluginID == snapshot.id;
    hooks.toggleExpanded = [this, snapshot] { toggleExpanded(snapshot); };
    hooks.approve = [this, id = snapshot.id](const std::string& digest) { approveTrust(id, digest); };
    hooks.buildForm = [this, snapshot]() -> QWidget* {
        MailPluginSettingsForm::Actions actions;
        actions.save = [this, snapshot] { saveSettings(snapshot); };
        actions.openDashboard = [this] { selectTab(1); };
        auto* form = new MailPluginSettingsForm(snapshot, m_viewModel, m_state, std::move(actions));
        m_openForm = form;
        return form;
    };
    auto* card = new MailPluginCardView(snapshot, m_viewModel, m_accent, std::move(hooks), m_canvas);
    // The layout requests of its building are settled now; a later one means its height changed.
    QCoreApplication::sendPostedEvents(card, QEvent::LayoutRequest);
    card->installEventFilter(this);
    return card;
}

void MailPluginsHubView::buildVisibleCards()
{
    if (!m_listScroll || !isVisible() || m_pages->currentWidget() != m_installedPage)
        return;
    // Building a card or moving the range may ask for another pass while this one runs.
    if (m_layingOut) {
        m_relayoutWanted = true;
        return;
    }
    m_layingOut = true;
    QScrollBar* bar = m_listScroll->verticalScrollBar();
    for (int pass = 0; pass < 4; ++pass) {
        m_relayoutWanted = false;
        const int width = std::max(1, m_listScroll->viewport()->width() - 2 * kListSide);
        if (width != m_cardWidth) {
            m_cardWidth = width;
            for (Slot& slot : m_slots)
                slot.height = 0;
        }
        const int viewTop = bar->value() - m_canvas->y();
        const int viewBottom = viewTop + m_listScroll->viewport()->height();
        const auto& snapshots = *m_viewModel.pluginSnapshots;
        int y = 0;
        for (Slot& slot : m_slots) {
            if (!slot.card && y < viewBottom && y + kPlaceHeight > viewTop) {
                const auto found
                    = std::find_if(snapshots.begin(), snapshots.end(), [&](const auto& s) { return s.id == slot.id; });
                if (found != snapshots.end())
                    slot.card = buildCard(*found);
            }
            if (slot.card) {
                if (slot.height == 0)
                    slot.height = heightAtWidth(slot.card, width);
                slot.card->setGeometry(kListSide, y, width, slot.height);
                if (slot.card->isHidden())
                    slot.card->show();
            }
            y += (slot.card ? slot.height : kPlaceHeight) + kCardSpacing;
        }
        m_canvas->setFixedHeight(m_slots.empty() ? 0 : y - kCardSpacing + kListBottom);
        if (!m_relayoutWanted)
            break;
    }
    m_layingOut = false;
}

bool MailPluginsHubView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_canvas && event->type() == QEvent::Resize) {
        // Its height is ours to set; a new width makes every card's height another.
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width())
            buildVisibleCards();
    } else if (event->type() == QEvent::LayoutRequest) {
        // A card that changed inside (a form row, a longer text) may need another height.
        for (Slot& slot : m_slots) {
            if (slot.card != watched || m_cardWidth <= 0)
                continue;
            const int height = heightAtWidth(slot.card, m_cardWidth);
            if (height != slot.height) {
                slot.height = height;
                buildVisibleCards();
            }
            break;
        }
    }
    return MailSheetDialog::eventFilter(watched, event);
}

MailPluginCardView* MailPluginsHubView::card(const std::string& pluginID) const
{
    for (const Slot& slot : m_slots) {
        if (slot.id == pluginID)
            return slot.card;
    }
    return nullptr;
}

void MailPluginsHubView::toggleExpanded(const MailPluginSnapshot& snapshot)
{
    if (m_state.expandedPluginID == snapshot.id) {
        m_state.expandedPluginID.reset();
    } else {
        m_state.expandedPluginID = snapshot.id;
        m_state.draftValues[snapshot.id] = snapshot.values;
    }
    rebuildList();
}

void MailPluginsHubView::approveTrust(const std::string& id, const std::string& shownSHA256)
{
    // The view model pins the digest of its trust review; the review is asked for first, and
    // compared with what this card showed before anything is pinned.
    m_awaitedReview = AwaitedReview { id, shownSHA256 };
    m_viewModel.reviewPluginTrust(id);
}

void MailPluginsHubView::answerTrustReview()
{
    const std::optional<MailPluginTrustReview> review = *m_viewModel.pendingPluginTrustReview;
    if (!review || !m_awaitedReview || review->manifest.id != m_awaitedReview->id)
        return;
    const AwaitedReview awaited = *m_awaitedReview;
    m_awaitedReview.reset();
    if (review->sha256 == awaited.shownSHA256) {
        // The host pins it only while the script still has this digest.
        m_viewModel.trustPluginExecution(awaited.id, true);
        return;
    }
    // The script changed after the card showed its digest: the person approved something else.
    m_viewModel.pendingPluginTrustReview.set(std::nullopt);
    m_viewModel.showToast(
        zirnText("The script changed on disk after its SHA-256 was shown; nothing was approved. Compare the "
                 "new SHA-256 and approve again.",
            "Betik, SHA-256 özeti gösterildikten sonra diskte değişti; hiçbir şey onaylanmadı. Yeni SHA-256 "
            "özetini karşılaştırıp yeniden onaylayın.",
            *m_viewModel.language),
        true);
    m_viewModel.refreshPluginState();
}

void MailPluginsHubView::saveSettings(const MailPluginSnapshot& snapshot)
{
    const std::string& id = snapshot.id;
    const auto draft = m_state.draftValues.find(id);
    const std::map<std::string, std::string> values
        = draft != m_state.draftValues.end() ? draft->second : snapshot.values;
    std::map<std::string, std::string> secrets;
    if (const auto typed = m_state.draftSecrets.find(id); typed != m_state.draftSecrets.end())
        secrets = typed->second;
    // The typed secrets leave the fields and the drafts at once; they travel only to the save.
    m_state.draftSecrets[id].clear();
    if (m_openForm)
        m_openForm->clearSecretFields();
    QPointer<MailPluginsHubView> self(this);
    m_viewModel.savePluginConfig(id, values, secrets, [self, id, secrets](bool saved) {
        if (saved || !self || secrets.empty())
            return;
        // The keyring refused: what was typed comes back (unless typed over since), so a retry
        // needs no retyping.
        auto& draft = self->m_state.draftSecrets[id];
        for (const auto& [field, value] : secrets)
            draft.try_emplace(field, value);
        self->rebuildList(false);
    });
}

MailPluginSettingsForm* MailPluginsHubView::settingsForm() const { return m_openForm; }

void MailPluginsHubView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_viewModel.refreshPluginState();
    buildVisibleCards();
}

void MailPluginsHubView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    buildVisibleCards();
}

} // namespace zevezazi
