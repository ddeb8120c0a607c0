#include "ReruVaz/UI/ZirnCreditsWalletPopover.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ReruVaz/Credits/ZirnCreditsUIFormatter.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ReruVaz/UI/ZirnAppBudgetEditorBlock.h"
#include "ReruVaz/UI/ZirnAppBudgetSummaryBlock.h"
#include "ReruVaz/UI/ZirnCreditsAuthBlock.h"
#include "ReruVaz/UI/ZirnStoreErrorBanner.h"
#include "ReruVaz/UI/ZirnToneColor.h"

namespace reruvaz {

using namespace ZirnViewParts;
namespace V = ZirnCreditsViewValues;

ZirnCreditsWalletPopover::ZirnCreditsWalletPopover(
    ZirnCreditsAccountStore& store, const QColor& accentColor, std::optional<ZirnLanguage> language, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_accentColor(accentColor)
    , m_languageOverride(language)
{
    setFixedWidth(352);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    m_storeConnection = m_store.published.connect([weak = QPointer(this)](ZirnCreditsAccountStore::Field) {
        if (weak)
            weak->rebuild();
    });
    connect(&m_uiState, &ZirnLanguageAwareUIState::changed, this, &ZirnCreditsWalletPopover::rebuild);
    rebuild();
}

ZirnCreditsWalletPopover::~ZirnCreditsWalletPopover() = default;

ZirnLanguage ZirnCreditsWalletPopover::language() const { return m_languageOverride.value_or(language::current()); }

void ZirnCreditsWalletPopover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_store.refreshIfStale(300);
}

void ZirnCreditsWalletPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(18 / 255.0f, 21 / 255.0f, 40 / 255.0f, 0.97f));
}

void ZirnCreditsWalletPopover::rebuild()
{
    const ZirnLanguage lang = language();
    const auto t = [lang](std::string_view en, std::string_view tr) { return zirnText(en, tr, lang); };
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The editor and the sign-in block keep their own state across redraws; only a new language
    // builds them anew.
    if (m_builtFor != lang) {
        delete m_editor;
        delete m_auth;
        m_editor = new ZirnAppBudgetEditorBlock(m_store, lang, this);
        m_auth = new ZirnCreditsAuthBlock(m_store, m_accentColor, lang, true, this);
        m_builtFor = lang;
    }
    clearLayout(column, [this](QWidget* widget) { return widget == m_editor || widget == m_auth; });

    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(dot(toneColor(V::healthTone(m_store.healthStatus())), 8));
    title->addWidget(label(t("Davovav Credits", "Davovav Kredisi"), 13.5, QFont::Bold, ZirnGlassTokens::textPrimary()));
    title->addStretch();
    auto* refreshIcon = new QToolButton;
    refreshIcon->setObjectName(QStringLiteral("refreshIcon"));
    refreshIcon->setAutoRaise(true);
    refreshIcon->setIcon(ZirnSymbols::icon("arrow.clockwise", ZirnGlassTokens::textSecondary(), 12));
    refreshIcon->setToolTip(qs(t("Refresh", "Yenile")).toHtmlEscaped());
    refreshIcon->setEnabled(!m_store.isRefreshing());
    connect(refreshIcon, &QToolButton::clicked, this, [this] { m_store.refresh(); });
    title->addWidget(refreshIcon);
    column->addLayout(title);

    const auto& profile = m_store.profile();
    const auto glass = [&](const std::string& text, const char* name) {
        auto* button = new ZirnGlassButton(qs(text));
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    auto* buttons = new QWidget;
    auto* flow = new ZirnFlowLayout(buttons, 7, 7);
    flow->setContentsMargins(0, 0, 0, 0);
    const auto topUpLabel = t("Top Up ↗", "Kredi Yükle ↗");
    const auto portalLabel = t("Manage in Portal ↗", "Portalda Yönet ↗");

    if (m_store.isSignedIn() && profile) {
        auto* card = surfacePanel();
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(10, 10, 10, 10);
        cardColumn->setSpacing(4);
        auto* first = new QHBoxLayout;
        first->setSpacing(8);
        auto* balance
            = label(V::balanceText(*profile, lang), 22, QFont::Bold, ZirnGlassTokens::textPrimary(), false, true);
        balance->setObjectName(QStringLiteral("balance"));
        first->addWidget(balance, 0, Qt::AlignBaseline);
        first->addWidget(
            label(V::dollarText(*profile), 11.5, QFont::Normal, ZirnGlassTokens::textSecondary(), false, true), 0,
            Qt::AlignBaseline);
        first->addStretch();
        cardColumn->addLayout(first);
        auto* second = new QHBoxLayout;
        second->setSpacing(6);
        if (profile->email && !profile->email->empty()) {
            auto* email = label(*profile->email, 11.5, QFont::Normal, ZirnGlassTokens::textSecondary());
            email->setObjectName(QStringLiteral("email"));
            second->addWidget(email);
        }
        if (profile->heldMicros >= 1) {
            auto* held = label(
                "· " + t("Held", "Bloke") + ": " + ZirnCreditsUIFormatter::formatCredits(profile->creditsHeld(), lang),
                10.5, QFont::Normal, ZirnGlassTokens::textMuted(), false, true);
            held->setObjectName(QStringLiteral("held"));
            second->addWidget(held);
        }
        second->addStretch();
        cardColumn->addLayout(second);
        column->addWidget(card);
        column->addWidget(new ZirnAppBudgetSummaryBlock(
            m_store.currentAppName(), m_store.currentAppBudget(), m_store.budgetWarnings(), lang));
        column->addWidget(divider());
        m_editor->show();
        column->addWidget(m_editor);
        column->addWidget(divider());
        auto* topUp = new ZirnPrimaryButton(qs(topUpLabel));
        topUp->setObjectName(QStringLiteral("topUp"));
        connect(topUp, &QAbstractButton::clicked, this, [this] { m_store.openTopUpPage(language()); });
        flow->addWidget(topUp);
        auto* portal = glass(portalLabel, "portal");
        connect(portal, &QAbstractButton::clicked, this, [this] { m_store.openBudgetsPage(language()); });
        flow->addWidget(portal);
        auto* refresh = glass(t("Refresh", "Yenile"), "refresh");
        refresh->setEnabled(!m_store.isRefreshing());
        connect(refresh, &QAbstractButton::clicked, this, [this] { m_store.refresh(); });
        flow->addWidget(refresh);
        auto* signOut = glass(t("Sign Out", "Çıkış"), "signOut");
        connect(signOut, &QAbstractButton::clicked, this, [this] { m_store.signOut(); });
        flow->addWidget(signOut);
        column->addWidget(buttons);
        m_auth->show();
        column->addWidget(m_auth);
    } else {
        const std::string host(cloud::portalHost);
        auto* connectText = label(
            t("Connect your " + host
                    + " account once to share Davovav AI credits and per-app spending limits across all Davovav apps.",
                "Tek seferde " + host
                    + " hesabınızı bağlayarak tüm Davovav uygulamalarında ortak AI kredisi ve uygulama bazlı harcama "
                      "limiti kullanın."),
            11.5, QFont::Normal, ZirnGlassTokens::textSecondary(), true);
        connectText->setObjectName(QStringLiteral("connectText"));
        column->addWidget(connectText);
        // The caps editor needs an account: out of the layout it would be drawn over the title.
        m_editor->hide();
        m_auth->show();
        column->addWidget(m_auth);
        column->addWidget(divider());
        auto* topUp = glass(topUpLabel, "topUp");
        connect(topUp, &QAbstractButton::clicked, this, [this] { m_store.openTopUpPage(language()); });
        flow->addWidget(topUp);
        auto* portal = glass(portalLabel, "portal");
        connect(portal, &QAbstractButton::clicked, this, [this] { m_store.openBudgetsPage(language()); });
        flow->addWidget(portal);
        column->addWidget(buttons);
    }
    ZirnStoreErrorBanner::addIfError(column, m_store.lastError(), 11, 8);
    if (isVisible())
        showLaidOutWidgets(column);
    // The whole wallet, however small the screen: adjustSize() would stop at two thirds of it.
    column->activate();
    resize(
        width(), column->hasHeightForWidth() ? column->totalHeightForWidth(width()) : column->totalSizeHint().height());
}

} // namespace reruvaz
