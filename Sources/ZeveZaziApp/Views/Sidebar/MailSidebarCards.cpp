// The two blocks at the foot of the sidebar: the privacy shield card (blocked trackers and the
// newest one-time code) and the hub-and-suite card (plugins, receipts, the local AI gateway and
// the reading sibling ZozoVoru).

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"

namespace zevezazi {

namespace {

namespace Tokens = reruvaz::ZirnGlassTokens;
using reruvaz::ZirnTextStyle;

} // namespace

void MailSidebarView::addPrivacyShield()
{
    const auto& vm = *m_viewModel;
    const auto language = *vm.language;
    auto* card = new reruvaz::ZirnGlassCard(11, 11, m_column);
    card->setObjectName(QStringLiteral("privacyShieldCard"));
    QVBoxLayout* layout = card->contentLayout();
    layout->setSpacing(6);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(mailSymbolLabel("shield.lefthalf.filled.badge.checkmark", Tokens::success(), 12, card));
    title->addWidget(reruvaz::zirnPlainLabel(zirnQText("Zero-Pixel Shield", "Sıfır Piksel Kalkanı", language),
        reruvaz::zirnFont(ZirnTextStyle::caption, QFont::Bold), Tokens::textPrimary()));
    title->addStretch(1);
    layout->addLayout(title);

    auto* counter = new QHBoxLayout;
    counter->setSpacing(6);
    auto* count = reruvaz::zirnPlainLabel(
        QString::number(vm.totalBlockedTrackersCount()), reruvaz::zirnFont(22, QFont::Bold, true), m_accent);
    count->setObjectName(QStringLiteral("blockedTrackersCount"));
    counter->addWidget(count, 0, Qt::AlignBaseline);
    counter->addWidget(reruvaz::zirnPlainLabel(zirnQText("trackers blocked", "izleyici engellendi", language),
                           reruvaz::zirnFont(ZirnTextStyle::caption2), Tokens::textSecondary()),
        0, Qt::AlignBaseline);
    counter->addStretch(1);
    layout->addLayout(counter);

    if (const auto otp = vm.latestActiveOTP()) {
        QColor fill = Tokens::warning();
        fill.setAlphaF(0.22f);
        auto* button = new MailSidebarButton(fill, 7, card);
        button->setObjectName(QStringLiteral("otpButton"));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(5);
        row->addWidget(mailSymbolLabel("key.fill", Tokens::warning(), 11, button));
        // The code is the same in every language.
        auto* code = reruvaz::zirnPlainLabel(QStringLiteral("OTP: ") + plainSingleLine(otp->code),
            reruvaz::zirnFont(ZirnTextStyle::caption2, QFont::Bold, true), Tokens::warning());
        code->setObjectName(QStringLiteral("otpCode"));
        row->addWidget(code);
        row->addStretch(1);
        row->addWidget(mailSymbolLabel("doc.on.doc", Tokens::warning(), 11, button));
        const std::string value = otp->code;
        connect(button, &QAbstractButton::clicked, this, [this, value] { m_viewModel->copyOTP(value); });
        layout->addWidget(button);
    }
    m_layout->addWidget(card);
}

QWidget* MailSidebarView::suiteCard()
{
    const auto& vm = *m_viewModel;
    const auto language = *vm.language;
    auto* section = new QWidget(m_column);
    section->setObjectName(QStringLiteral("suiteSynergyCard"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(sectionHeader(reruvaz::zirnText("HUB & SUITE", "MERKEZ & SUIT", language)));

    // A wide glass button: icon, title, a space, then whatever `trailing` adds.
    const auto wideButton = [&](const QString& name, std::string_view symbol, const QColor& iconColour,
                                const QString& title, QFont::Weight weight, bool active) {
        auto* button = new reruvaz::ZirnGlassButton(QString(), section);
        button->setObjectName(name);
        button->setActive(active);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(11, 6, 11, 6);
        row->setSpacing(7);
        row->addWidget(mailSymbolLabel(symbol, iconColour, 12, button));
        auto* caption
            = reruvaz::zirnPlainLabel(title, reruvaz::zirnFont(ZirnTextStyle::caption, weight), Tokens::textPrimary());
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(caption, 1);
        button->setMinimumHeight(row->sizeHint().height());
        layout->addWidget(button);
        return std::pair { button, row };
    };

    const bool beacon = vm.trackerServerStatus->isRunning;
    auto [plugins, pluginsRow] = wideButton(QStringLiteral("hubPlugins"), "puzzlepiece.extension.fill", m_accent,
        zirnQText("Plugins", "Eklentiler", language), QFont::DemiBold, beacon);
    if (beacon) {
        auto* dot = new QLabel(plugins);
        dot->setObjectName(QStringLiteral("beaconDot"));
        dot->setFixedSize(7, 7);
        dot->setToolTip(zirnQText("ViveDozev beacon active", "ViveDozev takip sunucusu aktif", language));
        dot->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 3px; }")
                               .arg(Tokens::success().name(QColor::HexArgb)));
        pluginsRow->addWidget(dot);
    }
    auto* badge = reruvaz::zirnPlainLabel(QString::number(*vm.activePluginsCount),
        reruvaz::zirnFont(ZirnTextStyle::caption2, QFont::Bold, true), Qt::black);
    badge->setObjectName(QStringLiteral("pluginsBadge"));
    badge->setContentsMargins(5, 1, 5, 1);
    badge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 7px; }").arg(m_accent.name(QColor::HexArgb)));
    pluginsRow->addWidget(badge);
    connect(plugins, &QAbstractButton::clicked, this, [this] { m_viewModel->openPluginsHub(0); });

    auto [receipts, receiptsRow] = wideButton(QStringLiteral("hubReceipts"), "chart.pie.fill", Tokens::success(),
        zirnQText("Receipts Analytics", "Fatura Analizi", language), QFont::Medium, false);
    auto* invoices = reruvaz::zirnPlainLabel(QString::number(vm.invoiceMessageCount()),
        reruvaz::zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), Tokens::textMuted());
    invoices->setObjectName(QStringLiteral("receiptsCount"));
    receiptsRow->addWidget(invoices);
    connect(receipts, &QAbstractButton::clicked, this, [this] { m_viewModel->showReceiptsSheet.set(true); });

    auto [rezuZive, rezuZiveRow] = wideButton(QStringLiteral("hubRezuZive"), "brain.head.profile", m_accent,
        zirnQText("Connect RezuZive AI", "RezuZive Yerel AI Bağla", language), QFont::Medium, false);
    (void)rezuZiveRow;
    connect(rezuZive, &QAbstractButton::clicked, this, [this] { m_viewModel->connectRezuZiveLocalAI(); });

    auto [zozoVoru, zozoVoruRow] = wideButton(QStringLiteral("hubZozoVoru"), "book.pages.fill",
        reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepAmber),
        zirnQText("Open ZozoVoru", "ZozoVoru'i Aç", language), QFont::Medium, false);
    (void)zozoVoruRow;
    connect(zozoVoru, &QAbstractButton::clicked, this, [this] {
        if (!reruvaz::suitepresence::launch(reruvaz::ZirnSuiteApp::zozoVoru)) {
            const auto lang = *m_viewModel->language;
            m_viewModel->showToast(reruvaz::zirnText("ZozoVoru is not installed on this computer",
                                       "ZozoVoru bu bilgisayarda bulunamadı", lang),
                true);
        }
    });
    return section;
}

} // namespace zevezazi
