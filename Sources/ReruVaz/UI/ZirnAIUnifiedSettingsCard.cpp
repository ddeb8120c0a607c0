#include "ReruVaz/UI/ZirnAIUnifiedSettingsCard.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "ReruVaz/Credits/ZirnCreditsUIFormatter.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ReruVaz/UI/ZirnAIModelSelection.h"
#include "ReruVaz/UI/ZirnAppBudgetEditorBlock.h"
#include "ReruVaz/UI/ZirnAppBudgetSummaryBlock.h"
#include "ReruVaz/UI/ZirnCreditsAuthBlock.h"
#include "ReruVaz/UI/ZirnStoreErrorBanner.h"
#include "ReruVaz/UI/ZirnToneColor.h"

namespace reruvaz {

using namespace ZirnViewParts;
namespace V = ZirnCreditsViewValues;

namespace {

// A selectable rounded box (provider tile, model row): surface3 and an accent outline when
// selected, else surface1 and borderSubtle.
class SelectableBox final : public QAbstractButton {
public:
    SelectableBox(bool selected, const QColor& accent, qreal radius, double accentOpacity)
        : m_selected(selected)
        , m_accent(accent)
        , m_radius(radius)
        , m_accentOpacity(accentOpacity)
    {
        setCursor(Qt::PointingHandCursor);
        setCheckable(false);
        setProperty("selected", selected);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        zirnPaintGlassShape(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius,
            m_selected ? ZirnGlassTokens::surface3() : ZirnGlassTokens::surface1(),
            m_selected ? withOpacity(m_accent, m_accentOpacity) : ZirnGlassTokens::borderSubtle());
    }

private:
    bool m_selected;
    QColor m_accent;
    qreal m_radius;
    double m_accentOpacity;
};

QColor ramFitColor(ZirnAIRamFit fit)
{
    switch (fit) {
    case ZirnAIRamFit::comfortable:
        return ZirnGlassTokens::success();
    case ZirnAIRamFit::tight:
        return ZirnGlassTokens::warning();
    case ZirnAIRamFit::exceeds:
        return ZirnGlassTokens::danger();
    case ZirnAIRamFit::cloud:
        return ZirnGlassTokens::textSecondary();
    }
    return ZirnGlassTokens::textSecondary();
}

constexpr std::size_t rowBatch = 6; // a little more than the list shows at its tallest
// Row widgets kept for reuse before the ones not shown are dropped: a few screens of typing,
// about a thousand widgets.
constexpr std::size_t maxKeptRowWidgets = 96;

QWidget* flowOf(qreal spacing, qreal lineSpacing, ZirnFlowLayout*& flow)
{
    auto* holder = new QWidget;
    flow = new ZirnFlowLayout(holder, spacing, lineSpacing);
    flow->setContentsMargins(0, 0, 0, 0);
    return holder;
}

} // namespace

ZirnAIUnifiedSettingsCard::ZirnAIUnifiedSettingsCard(
    Host host, ZirnCreditsAccountStore& creditsStore, ZirnAIModelCatalogStore& catalogStore, QWidget* parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_credits(creditsStore)
    , m_catalog(catalogStore)
{
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    for (auto** column : { &m_creditsColumn, &m_providerColumn, &m_modelColumn }) {
        auto* card = new ZirnGlassCard(16, 14);
        *column = card->contentLayout();
        (*column)->setSpacing(12);
        body->addWidget(card);
    }
    body->addStretch();
    m_creditsConnection = m_credits.published.connect([weak = QPointer(this)](ZirnCreditsAccountStore::Field) {
        if (weak) {
            weak->rebuildCredits();
            weak->rebuildProvider();
        }
    });
    m_catalogConnection = m_catalog.published.connect([weak = QPointer(this)](ZirnAIModelCatalogStore::Field) {
        if (weak) {
            weak->updateModelHeader();
            weak->rebuildModelList();
        }
    });
    connect(&m_uiState, &ZirnLanguageAwareUIState::changed, this, &ZirnAIUnifiedSettingsCard::rebuildAll);
    rebuildAll();
}

ZirnAIUnifiedSettingsCard::~ZirnAIUnifiedSettingsCard() = default;

ZirnLanguage ZirnAIUnifiedSettingsCard::language() const { return m_host.language.value_or(language::current()); }

void ZirnAIUnifiedSettingsCard::setConfig(const ZirnAIConfig& config)
{
    if (config == m_host.config)
        return;
    m_host.config = config;
    rebuildProvider();
    rebuildModelList();
    updateManualFields();
}

void ZirnAIUnifiedSettingsCard::setHasSavedAPIKey(bool saved)
{
    m_host.hasSavedAPIKey = saved;
    rebuildProvider();
}

void ZirnAIUnifiedSettingsCard::setSavedKeyHost(std::string host)
{
    m_host.savedKeyHost = std::move(host);
    rebuildProvider();
}

void ZirnAIUnifiedSettingsCard::writeConfig(const ZirnAIConfig& config)
{
    m_host.config = config;
    Q_EMIT configEdited(config);
    rebuildProvider();
    rebuildModelList();
    updateManualFields();
}

void ZirnAIUnifiedSettingsCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_credits.refreshIfStale(300, [weak = QPointer(this)] {
        if (weak)
            weak->m_catalog.refresh(false, true);
    });
}

void ZirnAIUnifiedSettingsCard::selectProvider(ZirnAIProvider provider)
{
    // A click on the tile already selected keeps hand edits of endpoint and model; only a real
    // change of provider resets them to the provider's defaults.
    if (provider != m_host.config.provider)
        writeConfig({ provider, defaultEndpoint(provider), defaultModel(provider) });
    m_uiState.apiKeyFeedback.reset();
    switch (provider) {
    case ZirnAIProvider::openAI:
        m_uiState.selectedCategory = ZirnAIModelFilterCategory::cloud;
        break;
    case ZirnAIProvider::davovavCredits:
        m_uiState.selectedCategory = ZirnAIModelFilterCategory::davovav;
        break;
    case ZirnAIProvider::ollamaLocal:
        m_uiState.selectedCategory = m_catalog.discoveredLocalModels().empty() ? ZirnAIModelFilterCategory::local
                                                                               : ZirnAIModelFilterCategory::installed;
        break;
    }
    rebuildProvider();
    rebuildModelList();
}

void ZirnAIUnifiedSettingsCard::applyModelSelection(const ZirnUnifiedModelRowItem& row)
{
    writeConfig(ZirnAIModelSelection::applyModelSelection(row, m_host.config, m_catalog.document()));
}

void ZirnAIUnifiedSettingsCard::saveKey()
{
    const std::string key = text::trimWhitespaceAndNewlines(m_uiState.apiKeyInput);
    if (key.empty() || !m_host.onSaveAPIKey)
        return;
    const auto error = m_host.onSaveAPIKey(key);
    if (error) {
        // The typed key stays for another try; the host's words say what failed.
        m_uiState.apiKeyFeedback = *error;
        m_uiState.apiKeyFeedbackIsError = true;
    } else {
        m_uiState.apiKeyInput.clear();
        m_uiState.apiKeyFeedback = zirnText("API key saved.", "API anahtarı kaydedildi.", language());
        m_uiState.apiKeyFeedbackIsError = false;
    }
    rebuildProvider();
}

void ZirnAIUnifiedSettingsCard::clearKey()
{
    if (!m_host.onClearAPIKey)
        return;
    const auto error = m_host.onClearAPIKey();
    if (error) {
        m_uiState.apiKeyFeedback = *error;
        m_uiState.apiKeyFeedbackIsError = true;
    } else {
        m_uiState.apiKeyInput.clear();
        m_uiState.apiKeyFeedback = zirnText("API key removed.", "API anahtarı silindi.", language());
        m_uiState.apiKeyFeedbackIsError = false;
    }
    rebuildProvider();
}

std::vector<ZirnUnifiedModelRowItem> ZirnAIUnifiedSettingsCard::shownRows() const
{
    std::vector<ZirnUnifiedModelRowItem> shown;
    for (const auto index : shownRowIndices())
        shown.push_back(m_rows[index]);
    return shown;
}

std::vector<std::size_t> ZirnAIUnifiedSettingsCard::shownRowIndices() const
{
    std::vector<std::size_t> shown;
    const std::string needle = searchNeedle(m_uiState.searchQuery);
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        if (matches(m_rows[index], m_uiState.selectedCategory, needle, m_rowSearchText[index]))
            shown.push_back(index);
    }
    return shown;
}

void ZirnAIUnifiedSettingsCard::rebuildAll()
{
    const ZirnLanguage lang = language();
    if (m_builtFor != lang) {
        delete m_editor;
        delete m_auth;
        m_editor = new ZirnAppBudgetEditorBlock(m_credits, lang, this);
        m_auth = new ZirnCreditsAuthBlock(m_credits, m_host.accentColor, lang, false, this);
        m_editor->hide();
        m_auth->hide();
        m_builtFor = lang;
    }
    rebuildCredits();
    rebuildProvider();

    const auto t = [lang](std::string_view en, std::string_view tr) { return zirnText(en, tr, lang); };
    discardRowWidgets();
    clearLayout(m_modelColumn);
    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(symbol("square.stack.3d.up.fill", ZirnGlassTokens::textPrimary(), 13));
    titleRow->addWidget(label(
        t("Davovav AI Model Catalog", "Davovav AI Model Kataloğu"), 13.5, QFont::Bold, ZirnGlassTokens::textPrimary()));
    titleRow->addStretch();
    titles->addLayout(titleRow);
    m_catalogCaption = label("", 10.5, QFont::Normal, ZirnGlassTokens::textMuted());
    m_catalogCaption->setObjectName(QStringLiteral("catalogCaption"));
    titles->addWidget(m_catalogCaption);
    header->addLayout(titles, 1);
    m_updateCatalog = new ZirnGlassButton(qs(t("Update Catalog", "Kataloğu Güncelle")));
    m_updateCatalog->setObjectName(QStringLiteral("updateCatalog"));
    m_updateCatalog->setSymbol("arrow.triangle.2.circlepath");
    connect(m_updateCatalog, &QAbstractButton::clicked, this, [this] { m_catalog.refresh(true, true); });
    header->addWidget(m_updateCatalog);
    m_modelColumn->addLayout(header);
    // An update the person asked for that brought nothing says so; the list alone would look
    // the same as before the click.
    m_catalogFailure = label("", 11, QFont::Normal, ZirnGlassTokens::warning(), true);
    m_catalogFailure->setObjectName(QStringLiteral("catalogUpdateFailure"));
    m_catalogFailure->setVisible(false);
    m_modelColumn->addWidget(m_catalogFailure);

    // Search.
    auto* searchBox = new QWidget;
    auto* search = new QHBoxLayout(searchBox);
    search->setContentsMargins(0, 0, 0, 0);
    search->setSpacing(6);
    m_search = new QLineEdit(qs(m_uiState.searchQuery));
    m_search->setObjectName(QStringLiteral("modelSearch"));
    m_search->setPlaceholderText(qs(t("Search models (davovav-auto, Claude, GPT, Gemini, Qwen, Llama…)",
        "Model ara (davovav-auto, Claude, GPT, Gemini, Qwen, Llama…)")));
    zirnGlassInputField(m_search, 9, 10, 7);
    m_search->addAction(
        ZirnSymbols::icon("magnifyingglass", ZirnGlassTokens::textMuted(), 12), QLineEdit::LeadingPosition);
    auto* clear = new QToolButton;
    clear->setObjectName(QStringLiteral("clearSearch"));
    // A bare symbol: it says what it does on hover, and a screen reader says it.
    clear->setToolTip(qs(t("Clear Search", "Aramayı Temizle")));
    clear->setAccessibleName(clear->toolTip());
    clear->setAutoRaise(true);
    clear->setIcon(ZirnSymbols::icon("xmark.circle.fill", ZirnGlassTokens::textMuted(), 12));
    m_searchClear = clear;
    connect(clear, &QToolButton::clicked, this, [this] {
        m_uiState.searchQuery.clear();
        m_search->clear();
        m_searchClear->setVisible(false);
        rebuildRows();
    });
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_uiState.searchQuery = text.toStdString();
        m_searchClear->setVisible(!text.isEmpty());
        rebuildRows();
    });
    search->addWidget(m_search, 1);
    search->addWidget(clear);
    clear->setVisible(!m_uiState.searchQuery.empty());
    m_modelColumn->addWidget(searchBox);

    ZirnFlowLayout* chipFlow = nullptr;
    m_chips = flowOf(6, 6, chipFlow);
    m_modelColumn->addWidget(m_chips);

    m_list = new QScrollArea;
    m_list->setObjectName(QStringLiteral("modelList"));
    zirnMakeScrollPane(m_list);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMinimumHeight(160);
    m_list->setMaximumHeight(260);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget;
    m_rowColumn = new QVBoxLayout(content);
    m_rowColumn->setContentsMargins(0, 2, 0, 2);
    m_rowColumn->setSpacing(6);
    m_rowColumn->addStretch();
    m_list->setWidget(content);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_placingRows && value >= m_list->verticalScrollBar()->maximum() - 200 && m_builtRows < m_shown.size())
            appendRows(m_builtRows + rowBatch);
    });
    m_modelColumn->addWidget(m_list);
    m_emptyText = label(t("No models match this filter.", "Bu filtreyle eşleşen model bulunamadı."), 11.5,
        QFont::Normal, ZirnGlassTokens::textMuted());
    m_emptyText->setObjectName(QStringLiteral("noModels"));
    m_emptyText->setContentsMargins(0, 12, 0, 12);
    m_modelColumn->addWidget(m_emptyText);
    m_modelColumn->addWidget(divider());

    // Manual override.
    m_modelColumn->addWidget(label(t("Manual Endpoint & Model Override", "Manuel Uç Nokta & Model Ayarı"), 11,
        QFont::DemiBold, ZirnGlassTokens::textSecondary()));
    // Both captions share one column as wide as the longer one: a fixed width cut the Turkish
    // "Model Kimliği" short.
    std::vector<QLabel*> captions;
    const auto manualRow = [&](const std::string& caption, QLineEdit*& field, const char* name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* text = label(caption, 11.5, QFont::Medium, ZirnGlassTokens::textSecondary());
        captions.push_back(text);
        row->addWidget(text);
        field = new QLineEdit;
        // Named by its caption, not by the address or model it holds.
        text->setBuddy(field);
        field->setObjectName(QString::fromLatin1(name));
        zirnGlassInputField(field, 8, 9, 6);
        field->setFont(zirnFont(12, QFont::Normal, true));
        row->addWidget(field, 1);
        m_modelColumn->addLayout(row);
    };
    manualRow(t("Endpoint", "Uç Nokta"), m_endpointField, "endpointField");
    manualRow(t("Model ID", "Model Kimliği"), m_modelField, "modelField");
    int captionWidth = 72;
    for (auto* caption : captions)
        captionWidth = std::max(captionWidth, caption->sizeHint().width());
    for (auto* caption : captions)
        caption->setFixedWidth(captionWidth);
    connect(m_endpointField, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto config = m_host.config;
        config.endpointURL = text.toStdString();
        m_host.config = config;
        Q_EMIT configEdited(config);
        rebuildProvider();
    });
    connect(m_modelField, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto config = m_host.config;
        config.model = text.toStdString();
        m_host.config = config;
        Q_EMIT configEdited(config);
        rebuildModelList();
    });
    updateManualFields();
    updateModelHeader();
    rebuildModelList();
    if (isVisible())
        showLaidOutWidgets(m_modelColumn);
}

void ZirnAIUnifiedSettingsCard::rebuildCredits()
{
    const ZirnLanguage lang = language();
    const auto t = [lang](std::string_view en, std::string_view tr) { return zirnText(en, tr, lang); };
    clearLayout(m_creditsColumn, [this](QWidget* widget) { return widget == m_editor || widget == m_auth; });
    const std::string host(cloud::portalHost);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(dot(toneColor(V::healthTone(m_credits.healthStatus())), 9));
    header->addWidget(label(host + t(" Shared Credits & App Budget", " Ortak Kredi & Uygulama Bütçesi"), 13.5,
        QFont::Bold, ZirnGlassTokens::textPrimary()));
    header->addStretch();
    if (m_credits.isSignedIn()) {
        auto* refresh = new ZirnGlassButton(qs(m_credits.isRefreshing() ? "…" : t("Refresh", "Yenile")));
        refresh->setObjectName(QStringLiteral("creditsRefresh"));
        if (!m_credits.isRefreshing())
            refresh->setSymbol("arrow.clockwise");
        refresh->setEnabled(!m_credits.isRefreshing());
        connect(refresh, &QAbstractButton::clicked, this, [this] { m_credits.refresh(); });
        header->addWidget(refresh);
    }
    m_creditsColumn->addLayout(header);

    const auto& profile = m_credits.profile();
    if (m_credits.isSignedIn() && profile) {
        auto* balanceRow = new QHBoxLayout;
        balanceRow->setSpacing(12);
        auto* figures = new QVBoxLayout;
        figures->setSpacing(3);
        auto* amounts = new QHBoxLayout;
        amounts->setSpacing(8);
        auto* balance
            = label(V::balanceText(*profile, lang), 21, QFont::Bold, ZirnGlassTokens::textPrimary(), false, true);
        balance->setObjectName(QStringLiteral("balance"));
        amounts->addWidget(balance, 0, Qt::AlignBaseline);
        auto* dollars
            = label(V::dollarText(*profile), 12, QFont::Normal, ZirnGlassTokens::textSecondary(), false, true);
        dollars->setObjectName(QStringLiteral("dollars"));
        amounts->addWidget(dollars, 0, Qt::AlignBaseline);
        amounts->addStretch();
        figures->addLayout(amounts);
        if (profile->email && !profile->email->empty()) {
            auto* email = label(*profile->email, 11.5, QFont::Normal, ZirnGlassTokens::textSecondary());
            email->setObjectName(QStringLiteral("email"));
            figures->addWidget(email);
        }
        balanceRow->addLayout(figures, 1);
        ZirnFlowLayout* flow = nullptr;
        auto* buttons = flowOf(6, 6, flow);
        auto* topUp = new ZirnPrimaryButton(qs(t("Top Up ↗", "Kredi Yükle ↗")));
        topUp->setObjectName(QStringLiteral("topUp"));
        connect(topUp, &QAbstractButton::clicked, this, [this] { m_credits.openTopUpPage(language()); });
        flow->addWidget(topUp);
        auto* portal = new ZirnGlassButton(qs(t("Portal ↗", "Portalda Yönet ↗")));
        portal->setObjectName(QStringLiteral("portal"));
        connect(portal, &QAbstractButton::clicked, this, [this] { m_credits.openBudgetsPage(language()); });
        flow->addWidget(portal);
        auto* signOut = new ZirnGlassButton(qs(t("Sign Out", "Çıkış")));
        signOut->setObjectName(QStringLiteral("signOut"));
        connect(signOut, &QAbstractButton::clicked, this, [this] { m_credits.signOut(); });
        flow->addWidget(signOut);
        balanceRow->addWidget(buttons, 1);
        m_creditsColumn->addLayout(balanceRow);
        m_creditsColumn->addWidget(divider());
        m_creditsColumn->addWidget(new ZirnAppBudgetSummaryBlock(
            m_credits.currentAppName(), m_credits.currentAppBudget(), m_credits.budgetWarnings(), lang));
        m_editor->show();
        m_creditsColumn->addWidget(m_editor);
    } else {
        auto* connectText = label(t("Connect once with " + host
                                          + " to use Davovav Auto & frontier cloud models across all Davovav apps with "
                                            "per-app daily/monthly caps.",
                                      host
                                          + " hesabınızı tek tıkla bağlayın; tüm Davovav uygulamalarında ortak kredi "
                                            "ve uygulama bazlı günlük/aylık harcama limiti kullanın."),
            12, QFont::Normal, ZirnGlassTokens::textSecondary(), true);
        connectText->setObjectName(QStringLiteral("connectText"));
        m_creditsColumn->addWidget(connectText);
        m_auth->show();
        m_creditsColumn->addWidget(m_auth);
    }
    ZirnStoreErrorBanner::addIfError(m_creditsColumn, m_credits.lastError(), 11.5, 9);
    if (isVisible())
        showLaidOutWidgets(m_creditsColumn);
}

void ZirnAIUnifiedSettingsCard::rebuildProvider()
{
    const ZirnLanguage lang = language();
    const auto t = [lang](std::string_view en, std::string_view tr) { return zirnText(en, tr, lang); };
    clearLayout(m_providerColumn);
    m_keyField = nullptr;
    const QColor accent = m_host.accentColor;

    auto* header = new QHBoxLayout;
    header->addWidget(symbol("cpu", ZirnGlassTokens::textPrimary(), 13));
    header->addWidget(label(t("AI Provider", "AI Sağlayıcı"), 13.5, QFont::Bold, ZirnGlassTokens::textPrimary()));
    header->addStretch();
    if (m_host.onConnectRezuZive) {
        auto* connectButton = new ZirnGlassButton(qs(t("Connect RezuZive", "RezuZive Bağla")));
        connectButton->setObjectName(QStringLiteral("connectRezuZive"));
        connectButton->setSymbol("bolt.fill");
        connect(connectButton, &QAbstractButton::clicked, this, [this] {
            if (m_host.onConnectRezuZive)
                m_host.onConnectRezuZive();
        });
        header->addWidget(connectButton);
    }
    m_providerColumn->addLayout(header);

    struct Tile {
        ZirnAIProvider provider;
        std::string title;
        std::string subtitle;
        const char* icon;
        const char* name;
    };
    const Tile tiles[] = {
        { ZirnAIProvider::ollamaLocal, t("Local Ollama", "Yerel Ollama"), t("100% Offline", "%100 Çevrimdışı"),
            "desktopcomputer", "tileLocal" },
        { ZirnAIProvider::openAI, "OpenAI / BYO Key", t("Your API key", "Kendi anahtarın"), "key.fill", "tileOpenAI" },
        { ZirnAIProvider::davovavCredits, t("Davovav Credits", "Davovav Kredisi"), std::string(cloud::portalHost),
            "sparkles", "tileCredits" },
    };
    auto* tileRow = new QHBoxLayout;
    tileRow->setSpacing(8);
    for (const auto& tile : tiles) {
        const bool selected = m_host.config.provider == tile.provider;
        auto* box = new SelectableBox(selected, accent, 10, 0.85);
        box->setObjectName(QString::fromLatin1(tile.name));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        top->addWidget(symbol(tile.icon, selected ? accent : ZirnGlassTokens::textSecondary(), 12));
        top->addStretch();
        if (selected)
            top->addWidget(symbol("checkmark.circle.fill", accent, 12));
        column->addLayout(top);
        column->addWidget(label(tile.title, 12, QFont::DemiBold, ZirnGlassTokens::textPrimary()));
        column->addWidget(label(tile.subtitle, 10.5, QFont::Normal, ZirnGlassTokens::textSecondary()));
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        const auto provider = tile.provider;
        connect(box, &QAbstractButton::clicked, this, [this, provider] { selectProvider(provider); });
        tileRow->addWidget(box, 1);
    }
    m_providerColumn->addLayout(tileRow);

    switch (m_host.config.provider) {
    case ZirnAIProvider::openAI: {
        m_providerColumn->addWidget(divider());
        auto* keyBlock = new QVBoxLayout;
        keyBlock->setSpacing(6);
        auto* captionRow = new QHBoxLayout;
        captionRow->addWidget(label(t("API Key (system keyring)", "API Anahtarı (sistem anahtarlığı)"), 11.5,
            QFont::DemiBold, ZirnGlassTokens::textSecondary()));
        captionRow->addStretch();
        if (m_host.hasSavedAPIKey) {
            captionRow->addWidget(symbol("checkmark.shield.fill", ZirnGlassTokens::success(), 11));
            auto* saved = label(t("Saved securely", "Güvenle kayıtlı"), 11, QFont::Medium, ZirnGlassTokens::success());
            saved->setObjectName(QStringLiteral("savedBadge"));
            captionRow->addWidget(saved);
        }
        keyBlock->addLayout(captionRow);
        auto* fieldRow = new QHBoxLayout;
        fieldRow->setSpacing(8);
        m_keyField = new QLineEdit(qs(m_uiState.apiKeyInput));
        m_keyField->setObjectName(QStringLiteral("apiKeyField"));
        m_keyField->setEchoMode(QLineEdit::Password);
        m_keyField->setPlaceholderText(m_host.hasSavedAPIKey ? qs(t("Saved in keyring — enter a new key to replace…",
                                           "Anahtarlıkta kayıtlı — değiştirmek için yeni anahtar girin…"))
                                                             : QStringLiteral("sk-…"));
        zirnGlassInputField(m_keyField, 9, 10, 7);
        fieldRow->addWidget(m_keyField, 1);
        auto* save = new ZirnPrimaryButton(qs(t("Save Key", "Kaydet")));
        save->setObjectName(QStringLiteral("saveKey"));
        save->setEnabled(!text::trimWhitespaceAndNewlines(m_uiState.apiKeyInput).empty());
        connect(m_keyField, &QLineEdit::textEdited, this, [this, save](const QString& text) {
            m_uiState.apiKeyInput = text.toStdString();
            save->setEnabled(!text::trimWhitespaceAndNewlines(m_uiState.apiKeyInput).empty());
        });
        connect(save, &QAbstractButton::clicked, this, &ZirnAIUnifiedSettingsCard::saveKey);
        fieldRow->addWidget(save);
        if (m_host.hasSavedAPIKey && m_host.onClearAPIKey) {
            auto* clear = new ZirnGlassButton(qs(t("Clear", "Temizle")));
            clear->setObjectName(QStringLiteral("clearKey"));
            connect(clear, &QAbstractButton::clicked, this, &ZirnAIUnifiedSettingsCard::clearKey);
            fieldRow->addWidget(clear);
        }
        keyBlock->addLayout(fieldRow);
        if (m_uiState.apiKeyFeedback) {
            auto* feedback = label(*m_uiState.apiKeyFeedback, 11, QFont::Normal,
                m_uiState.apiKeyFeedbackIsError ? ZirnGlassTokens::danger() : ZirnGlassTokens::success(), true);
            feedback->setObjectName(QStringLiteral("keyFeedback"));
            keyBlock->addWidget(feedback);
        }
        if (m_host.hasSavedAPIKey) {
            if (const auto warning = ZirnAIModelSelection::keyHostWarning(m_host.config, m_host.savedKeyHost, lang)) {
                auto* text = label(*warning, 11, QFont::Normal, ZirnGlassTokens::warning(), true);
                text->setObjectName(QStringLiteral("keyHostWarning"));
                keyBlock->addWidget(text);
                const std::string endpointHost = ZirnAIModelSelection::hostOf(m_host.config.endpointURL);
                if (m_host.onConfirmKeyHost && !endpointHost.empty()
                    && ZirnCreditsAuthBlock::isOfferablePage(m_host.config.endpointURL)) {
                    auto* confirm = new ZirnGlassButton(
                        qs(t("Use Key with " + endpointHost, "Anahtarı " + endpointHost + " ile Kullan")));
                    confirm->setObjectName(QStringLiteral("confirmKeyHost"));
                    connect(confirm, &QAbstractButton::clicked, this, [this, endpointHost] {
                        if (m_host.onConfirmKeyHost)
                            m_host.onConfirmKeyHost(endpointHost);
                    });
                    keyBlock->addWidget(confirm, 0, Qt::AlignLeft);
                }
            }
        }
        m_providerColumn->addLayout(keyBlock);
        break;
    }
    case ZirnAIProvider::davovavCredits: {
        const std::string host(cloud::portalHost);
        const bool signedIn = m_credits.isSignedIn();
        auto* note = new QHBoxLayout;
        note->setSpacing(6);
        note->addWidget(symbol(
            signedIn ? "checkmark.seal.fill" : "info.circle", signedIn ? ZirnGlassTokens::success() : accent, 12));
        auto* text = label(signedIn ? t("Automatically authenticated with your shared " + host + " session token.",
                               "Ortak " + host + " oturum jetonunuzla otomatik olarak yetkilendirilir.")
                                    : t("Connect your " + host + " account above — no separate API key needed.",
                                        "Yukarıdan " + host + " hesabınızı bağlayın — ayrıca API anahtarı gerekmez."),
            11.5, QFont::Normal, ZirnGlassTokens::textSecondary(), true);
        text->setObjectName(QStringLiteral("creditsNote"));
        note->addWidget(text, 1);
        m_providerColumn->addLayout(note);
        break;
    }
    case ZirnAIProvider::ollamaLocal:
        break;
    }
    if (isVisible())
        showLaidOutWidgets(m_providerColumn);
}

void ZirnAIUnifiedSettingsCard::updateModelHeader()
{
    const ZirnLanguage lang = language();
    m_rows = ZirnUnifiedCatalogBuilder::buildRows(m_catalog.document(), m_catalog.discoveredLocalModels(), lang);
    m_rowSearchText.clear();
    for (const auto& row : m_rows)
        m_rowSearchText.push_back(searchText(row));
    discardRowWidgets();
    m_catalogCaption->setText(qs(m_catalog.document().catalogVersion() + " · " + std::to_string(m_rows.size()) + " "
        + zirnText("models", "model", lang) + " · " + std::to_string(m_catalog.discoveredLocalModels().size()) + " "
        + zirnText("local installed", "yerel yüklü", lang)));
    const auto& failure = m_catalog.updateFailure();
    m_catalogFailure->setText(failure ? qs(failure->description(lang)) : QString());
    m_catalogFailure->setVisible(failure.has_value());
    m_updateCatalog->setEnabled(!m_catalog.isSyncing());
    m_updateCatalog->setSymbol(m_catalog.isSyncing() ? "" : "arrow.triangle.2.circlepath");
}

void ZirnAIUnifiedSettingsCard::updateManualFields()
{
    if (!m_endpointField)
        return;
    const auto provider = m_host.config.provider;
    if (m_endpointField->text().toStdString() != m_host.config.endpointURL)
        m_endpointField->setText(qs(m_host.config.endpointURL));
    if (m_modelField->text().toStdString() != m_host.config.model)
        m_modelField->setText(qs(m_host.config.model));
    m_endpointField->setPlaceholderText(qs(defaultEndpoint(provider)));
    m_modelField->setPlaceholderText(qs(defaultModel(provider)));
}

void ZirnAIUnifiedSettingsCard::rebuildModelList()
{
    if (!m_chips)
        return;
    const ZirnLanguage lang = language();
    const QColor accent = m_host.accentColor;
    // Filter chips.
    clearLayout(m_chips->layout());
    auto* chipFlow = static_cast<ZirnFlowLayout*>(m_chips->layout());
    for (const auto category : allModelFilterCategories()) {
        const bool selected = category == m_uiState.selectedCategory;
        auto* button = new QPushButton(qs(title(category, lang)).replace(QLatin1Char('&'), QStringLiteral("&&")));
        button->setObjectName(QStringLiteral("chip-") + qs(toRaw(category)));
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(zirnFont(11, selected ? QFont::DemiBold : QFont::Medium));
        const QColor fill = selected ? accent : ZirnGlassTokens::surface2();
        const QColor textColor = selected ? QColor(0, 0, 0, 230) : ZirnGlassTokens::textPrimary();
        const QColor outline = selected ? QColor(Qt::transparent) : ZirnGlassTokens::borderSubtle();
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: rgba(%1,%2,%3,%4); background: rgba(%5,%6,%7,%8); "
                           "border: 1px solid rgba(%9,%10,%11,%12); border-radius: 11px; padding: 4px 10px; }")
                .arg(textColor.red())
                .arg(textColor.green())
                .arg(textColor.blue())
                .arg(textColor.alphaF())
                .arg(fill.red())
                .arg(fill.green())
                .arg(fill.blue())
                .arg(fill.alphaF())
                .arg(outline.red())
                .arg(outline.green())
                .arg(outline.blue())
                .arg(outline.alphaF()));
        connect(button, &QPushButton::clicked, this, [this, category] {
            m_uiState.selectedCategory = category;
            rebuildModelList();
        });
        chipFlow->addWidget(button);
    }

    discardRowWidgets(); // a row shows whether it is the one chosen
    rebuildRows();
    if (isVisible())
        showLaidOutWidgets(chipFlow);
}

void ZirnAIUnifiedSettingsCard::rebuildRows()
{
    // Rows: built in batches as the list scrolls, so a catalog of thousands of models costs a
    // keystroke only the rows on screen. A keystroke mostly shows rows it showed a moment ago
    // (the same top rows under a longer query, or again after a backspace): those are kept and
    // moved rather than built again, and the rows already in the right place are not touched.
    m_shown = shownRowIndices();
    std::size_t same = 0;
    const auto placed = static_cast<std::size_t>(m_rowColumn->count() - 1); // the stretch is last
    while (same < placed && same < m_shown.size() && same < rowBatch
        && m_rowColumn->itemAt(static_cast<int>(same))->widget() == m_rowWidgets[m_shown[same]])
        ++same;
    for (auto position = placed; position > same; --position) {
        QLayoutItem* item = m_rowColumn->takeAt(static_cast<int>(position - 1));
        item->widget()->hide();
        delete item;
    }
    m_builtRows = same;
    m_placingRows = true;
    m_list->verticalScrollBar()->setValue(0); // a new filter starts at its first row
    m_placingRows = false;
    appendRows(rowBatch);
    if (m_keptRowWidgets > maxKeptRowWidgets) {
        std::vector<bool> isPlaced(m_rowWidgets.size(), false);
        for (std::size_t position = 0; position < m_builtRows; ++position)
            isPlaced[m_shown[position]] = true;
        for (std::size_t index = 0; index < m_rowWidgets.size(); ++index) {
            if (m_rowWidgets[index] && !isPlaced[index]) {
                delete m_rowWidgets[index];
                m_rowWidgets[index] = nullptr;
                --m_keptRowWidgets;
            }
        }
    }
    m_list->setVisible(!m_shown.empty());
    m_emptyText->setVisible(m_shown.empty());
}

void ZirnAIUnifiedSettingsCard::discardRowWidgets()
{
    // Deleted at once, so a lookup by name never finds a row of the list before.
    for (auto*& widget : m_rowWidgets) {
        delete widget;
        widget = nullptr;
    }
    m_rowWidgets.assign(m_rows.size(), nullptr);
    m_keptRowWidgets = 0;
}

void ZirnAIUnifiedSettingsCard::appendRows(std::size_t upTo)
{
    const std::size_t end = std::min(m_shown.size(), upTo);
    for (; m_builtRows < end; ++m_builtRows) {
        const std::size_t index = m_shown[m_builtRows];
        QWidget* box = m_rowWidgets[index];
        const bool kept = box != nullptr;
        if (!kept) {
            box = makeRowWidget(m_rows[index]);
            m_rowWidgets[index] = box;
            ++m_keptRowWidgets;
        }
        m_rowColumn->insertWidget(static_cast<int>(m_builtRows), box);
        // Tab follows the rows as they stand; a kept row sits in the focus chain where it was built.
        if (m_builtRows > 0)
            QWidget::setTabOrder(m_rowColumn->itemAt(static_cast<int>(m_builtRows) - 1)->widget(), box);
        if (kept || isVisible())
            box->show();
    }
}

QWidget* ZirnAIUnifiedSettingsCard::makeRowWidget(const ZirnUnifiedModelRowItem& row)
{
    const ZirnLanguage lang = language();
    const QColor accent = m_host.accentColor;
    const bool selected = ZirnAIModelSelection::isRowSelected(row, m_host.config);
    auto* box = new SelectableBox(selected, accent, 9, 0.8);
    box->setObjectName(QStringLiteral("row-") + qs(row.id));
    auto* rowColumn = new QVBoxLayout(box);
    rowColumn->setContentsMargins(10, 8, 10, 8);
    rowColumn->setSpacing(5);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(label(row.displayName, 12, QFont::DemiBold, ZirnGlassTokens::textPrimary()));
    if (row.isManagedAutoRouter)
        titleRow->addWidget(chip(zirnText("Recommended", "Önerilen", lang), accent));
    if (row.isInstalledLocally)
        titleRow->addWidget(chip(zirnText("Installed", "Yüklü", lang), ZirnGlassTokens::success()));
    titleRow->addStretch();
    titleRow->addSpacing(4);
    titleRow->addWidget(label(row.vendor, 10.5, QFont::Medium, ZirnGlassTokens::textMuted()));
    if (selected)
        titleRow->addWidget(symbol("checkmark.circle.fill", accent, 13));
    rowColumn->addLayout(titleRow);
    if (!row.summaryText.empty()) {
        auto* summary = label(row.summaryText, 11, QFont::Normal, ZirnGlassTokens::textSecondary(), true);
        summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 2);
        rowColumn->addWidget(summary);
    }
    ZirnFlowLayout* chips = nullptr;
    auto* chipHolder = flowOf(5, 4, chips);
    if (const auto context = ZirnCreditsUIFormatter::formatContextWindow(row.contextWindow); !context.empty())
        chips->addWidget(chip(context, ZirnGlassTokens::textSecondary()));
    chips->addWidget(chip(ZirnAIModelSelection::priceText(row, lang),
        row.isLocal ? ZirnGlassTokens::success() : ZirnGlassTokens::textSecondary()));
    if (const auto memory = ZirnAIModelSelection::memoryChipText(row)) {
        const bool fromCatalog = row.minRamGb && *row.minRamGb > 0;
        chips->addWidget(chip(*memory, fromCatalog ? ramFitColor(row.ramFit) : ZirnGlassTokens::success()));
    }
    if (row.supportsReasoning)
        chips->addWidget(chip(zirnText("Reasoning", "Akıl Yürütme", lang), accent));
    if (row.supportsVision)
        chips->addWidget(chip(zirnText("Vision", "Görsel", lang), ZirnGlassTokens::textSecondary()));
    if (row.supportsTools)
        chips->addWidget(chip(zirnText("Tools", "Araç", lang), ZirnGlassTokens::textSecondary()));
    rowColumn->addWidget(chipHolder);
    connect(box, &QAbstractButton::clicked, this, [this, row] { applyModelSelection(row); });
    return box;
}

} // namespace reruvaz
