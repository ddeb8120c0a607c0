#include "ZeveZaziApp/Views/Settings/MailSettingsView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Catalog/ZirnAIModelCatalogStore.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Menus/ZirnLanguagePicker.h"
#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"
#include "ReruVaz/Design/Sheets/ZirnVersionAndLogsView.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Desktop/ZirnLaunchAtLogin.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ReruVaz/UI/ZirnAIUnifiedSettingsCard.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/MailAIKeyHost.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziApp/Views/Common/MailSidewaysStrip.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/Settings/MailSettingsTemplatesContactsTab.h"

namespace zevezazi {

using reruvaz::ZirnLanguage;
using reruvaz::zirnText;
namespace tokens = reruvaz::ZirnGlassTokens;

namespace {

constexpr std::array kTabs { MailSettingsTab::accounts, MailSettingsTab::templatesAndContacts,
    MailSettingsTab::privacyAndRules, MailSettingsTab::localAI, MailSettingsTab::general, MailSettingsTab::logs };

struct TabLook {
    const char* en;
    const char* tr;
    const char* symbol;
};

TabLook look(MailSettingsTab tab)
{
    switch (tab) {
    case MailSettingsTab::accounts:
        return { "Accounts", "Hesaplar", "person.2.fill" };
    case MailSettingsTab::templatesAndContacts:
        return { "Templates & Contacts", "Şablonlar & Kişiler", "text.badge.plus" };
    case MailSettingsTab::privacyAndRules:
        return { "Privacy & Rules", "Gizlilik & Kurallar", "shield.lefthalf.filled" };
    case MailSettingsTab::localAI:
        return { "AI & Credits", "AI & Kredi", "sparkles" };
    case MailSettingsTab::general:
        return { "General", "Genel", "slider.horizontal.3" };
    case MailSettingsTab::logs:
        return { "Version & Logs", "Sürüm & Loglar", "doc.text.magnifyingglass" };
    }
    return { "", "", "" };
}

QCheckBox* settingSwitch(QWidget* parent)
{
    auto* box = new QCheckBox(parent);
    box->setFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::body));
    box->setStyleSheet(QStringLiteral("QCheckBox { color: white; }"));
    return box;
}

} // namespace

std::string_view toRaw(MailSettingsTab tab)
{
    switch (tab) {
    case MailSettingsTab::accounts:
        return "accounts";
    case MailSettingsTab::templatesAndContacts:
        return "templatesAndContacts";
    case MailSettingsTab::privacyAndRules:
        return "privacyAndRules";
    case MailSettingsTab::localAI:
        return "localAI";
    case MailSettingsTab::general:
        return "general";
    case MailSettingsTab::logs:
        return "logs";
    }
    return {};
}

std::span<const MailSettingsTab> allMailSettingsTabs() { return kTabs; }

namespace {

std::size_t tabIndex(MailSettingsTab tab)
{
    return static_cast<std::size_t>(std::find(kTabs.begin(), kTabs.end(), tab) - kTabs.begin());
}

} // namespace

MailSettingsView::MailSettingsView(
    DuruVuvezoViewModel& viewModel, std::function<void()> onClose, QColor accent, QWidget* parent)
    : MailSheetDialog(viewModel.showSettingsSheet, onClose, parent)
    , m_viewModel(viewModel)
    , m_accent(accent)
{
    setObjectName(QStringLiteral("MailSettingsSheet"));
    setMinimumSize(780, 580);
    resize(830, 650);
    m_state.launchAtLogin = reruvaz::ZirnLaunchAtLogin::isEnabled();
    buildLayout();
    setTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable());
    refreshAccounts();
    refreshSettings();
    refreshRules();
    // The chosen tab's pill takes the focus first; the dialog gave it to the header's close
    // button, where a key pressed at once closes the window.
    m_pills[tabIndex(m_state.selectedTab)]->setFocus();

    const auto watch = [this](reruvaz::Signal<>& changed, std::function<void()> slot) {
        m_connections.push_back(changed.connect(std::move(slot)));
    };
    watch(m_viewModel.accounts.changed(), [this] { refreshAccounts(); });
    watch(m_viewModel.rules.changed(), [this] { refreshRules(); });
    watch(m_viewModel.settings.changed(), [this] { refreshSettings(); });
    watch(m_viewModel.language.changed(), [this] {
        retranslate();
        rebuildLanguageDependentPages();
        refreshAccounts();
        refreshRules();
        refreshSettings();
    });
}

MailSettingsView::~MailSettingsView() = default;

void MailSettingsView::buildLayout()
{
    using namespace reruvaz;
    QWidget* ground = this->ground();
    m_header = addHeader(*m_viewModel.language, 10);
    m_title = m_header->title();
    m_header->addStretch();
    if ((m_close = addHeaderClose(*m_header)))
        m_close->setObjectName(QStringLiteral("settingsClose"));

    // The pills scroll sideways when the window is narrower than they are; a cut edge shows it.
    auto* pillStrip = new QWidget;
    pillStrip->setAutoFillBackground(false);
    auto* pills = new QHBoxLayout(pillStrip);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(6);
    for (const MailSettingsTab tab : kTabs) {
        auto* pill = new ZirnGlassButton({}, pillStrip);
        pill->setChoiceRole(ZirnChoiceRole::tab);
        pill->setSymbol(look(tab).symbol);
        pill->setLabelFont(zirnFont(ZirnTextStyle::caption, QFont::DemiBold));
        connect(pill, &QAbstractButton::clicked, this, [this, tab] { selectTab(tab); });
        pills->addWidget(pill);
        m_pills.push_back(pill);
    }
    pills->addStretch(1);
    m_pillStrip = new MailSidewaysStrip(pillStrip, *m_viewModel.language, QMargins(18, 0, 18, 10), ground);
    column()->addWidget(m_pillStrip);
    addDivider();

    m_pages = new QStackedWidget(ground);
    m_pages->addWidget(buildAccountsPage());
    m_templatesTab = new MailSettingsTemplatesContactsTab(m_viewModel, m_accent);
    m_pages->addWidget(scrolled(m_templatesTab));
    m_pages->addWidget(buildPrivacyPage());
    m_aiPage = buildAIPage();
    m_pages->addWidget(m_aiPage);
    m_pages->addWidget(buildGeneralPage());
    m_logsPage = buildLogsPage();
    m_pages->addWidget(m_logsPage);
    column()->addWidget(m_pages, 1);
    refreshPills();
}

QWidget* MailSettingsView::scrolled(QWidget* content)
{
    QVBoxLayout* column = nullptr;
    QScrollArea* scroll = makeSheetScrollArea(column);
    column->addWidget(content);
    column->addStretch(1);
    return scroll;
}

QWidget* MailSettingsView::buildAccountsPage()
{
    using namespace reruvaz;
    auto* card = new ZirnGlassCard(14, 12);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    m_headlines.push_back(sheetHeadlineSlot(card));
    titleRow->addWidget(m_headlines.back());
    titleRow->addStretch(1);
    m_addAccount = new ZirnPrimaryButton({}, card);
    connect(m_addAccount, &QAbstractButton::clicked, this, [this] {
        m_viewModel.editingAccount.set(std::nullopt);
        m_viewModel.showAccountSetupSheet.set(true);
    });
    titleRow->addWidget(m_addAccount);
    column->addLayout(titleRow);
    m_noAccounts = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), tokens::textSecondary());
    column->addWidget(m_noAccounts);
    m_accountList = new QVBoxLayout;
    m_accountList->setSpacing(8);
    column->addLayout(m_accountList);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_restore = new ZirnGlassButton({}, card);
    connect(m_restore, &QAbstractButton::clicked, this, [this] { m_viewModel.restoreSampleInbox(); });
    footer->addWidget(m_restore);
    footer->addStretch(1);
    m_keyringFooter = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption2), tokens::success());
    footer->addWidget(m_keyringFooter);
    column->addLayout(footer);
    return scrolled(card);
}

void MailSettingsView::refreshAccounts()
{
    using namespace reruvaz;
    clearSheetRows(m_accountList);
    m_accountRows.clear();
    const ZirnLanguage lang = *m_viewModel.language;
    m_noAccounts->setVisible(m_viewModel.accounts->empty());
    for (const MailAccount& account : *m_viewModel.accounts) {
        auto* row = new ZirnRoundedFill(tokens::surface1(), 9);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(10);
        auto* dot = new ZirnRoundedFill(mailcontrols::mailColor(account.accentHex), 4.5, row);
        dot->setFixedSize(9, 9);
        layout->addWidget(dot);
        auto* symbol = new QLabel(row);
        symbol->setFixedWidth(20);
        symbol->setPixmap(ZirnSymbols::pixmap(symbolName(account.provider), m_accent, 14, devicePixelRatioF()));
        layout->addWidget(symbol);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        nameRow->addWidget(zirnPlainLabel(
            plainSingleLine(account.displayName), zirnFont(ZirnTextStyle::subheadline, QFont::DemiBold), Qt::white));
        if (account.authMethod == MailAuthMethod::oauth2XOAUTH2) {
            QColor fill = tokens::success();
            fill.setAlphaF(0.16f);
            auto* badge = new ZirnRoundedFill(fill, 7, row);
            auto* badgeLayout = new QHBoxLayout(badge);
            badgeLayout->setContentsMargins(5, 1, 5, 1);
            badgeLayout->addWidget(
                zirnPlainLabel(QStringLiteral("XOAUTH2"), zirnFont(9, QFont::Bold, true), tokens::success()));
            nameRow->addWidget(badge);
        }
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        const QString server = plainSingleLine(account.emailAddress + " · IMAP " + account.imapHost + ":"
            + reruvaz::number::formatInteger(account.imapPort) + " · Limit "
            + reruvaz::number::formatInteger(account.syncLimit));
        texts->addWidget(
            zirnPlainLabel(server, zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), tokens::textSecondary()));
        layout->addLayout(texts, 1);
        ZirnGlassButton* edit = nullptr;
        if (!account.isSampleAccount()) {
            edit = new ZirnGlassButton(toQString(zirnText("Edit", "Düzenle", lang)), row);
            connect(edit, &QAbstractButton::clicked, this, [this, account] {
                m_viewModel.editingAccount.set(account);
                m_viewModel.showAccountSetupSheet.set(true);
            });
            layout->addWidget(edit);
        }
        auto* remove = new ZirnGlassButton({}, row);
        remove->setSymbol("trash");
        remove->setAccessibleName(toQString(zirnText("Remove", "Kaldır", lang)));
        connect(remove, &QAbstractButton::clicked, this, [this, account] { m_viewModel.removeAccount(account); });
        layout->addWidget(remove);
        m_accountList->addWidget(row);
        m_accountRows.push_back({ row, edit, remove, server });
    }
}

QWidget* MailSettingsView::buildPrivacyPage()
{
    using namespace reruvaz;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* privacy = new ZirnGlassCard(14, 12);
    privacy->contentLayout()->setSpacing(10);
    m_headlines.push_back(sheetHeadlineSlot(privacy));
    privacy->contentLayout()->addWidget(m_headlines.back());
    bool MailSettings::*fields[] = { &MailSettings::blockTrackingPixels, &MailSettings::blockExternalImagesByDefault,
        &MailSettings::splitInboxEnabled };
    for (bool MailSettings::*field : fields) {
        QCheckBox* box = settingSwitch(privacy);
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            if ((*m_viewModel.settings).*field == on)
                return;
            m_viewModel.settings.modify([&](MailSettings& value) { value.*field = on; });
            m_viewModel.persistAll();
        });
        privacy->contentLayout()->addWidget(box);
        m_privacy.push_back(box);
    }
    column->addWidget(privacy);

    auto* rules = new ZirnGlassCard(14, 12);
    rules->contentLayout()->setSpacing(10);
    m_headlines.push_back(sheetHeadlineSlot(rules));
    rules->contentLayout()->addWidget(m_headlines.back());
    auto* form = new QHBoxLayout;
    form->setSpacing(8);
    const auto formField = [&](std::string MailSettingsUIState::*member) {
        auto* field = new QLineEdit(rules);
        zirnGlassInputField(field, 7, 6, 6);
        connect(field, &QLineEdit::textChanged, this,
            [this, field, member] { m_state.*member = field->text().toStdString(); });
        return field;
    };
    m_ruleName = formField(&MailSettingsUIState::newRuleName);
    form->addWidget(m_ruleName, 1);
    m_ruleField = new MailPickerSlot(105, rules);
    m_ruleField->onChosen
        = [this](int index) { m_state.newRuleField = allMailRuleMatchFields()[static_cast<std::size_t>(index)]; };
    form->addWidget(m_ruleField);
    m_ruleQuery = formField(&MailSettingsUIState::newRuleQuery);
    form->addWidget(m_ruleQuery, 1);
    m_ruleAction = new MailPickerSlot(120, rules);
    m_ruleAction->onChosen
        = [this](int index) { m_state.newRuleAction = allMailRuleActions()[static_cast<std::size_t>(index)]; };
    form->addWidget(m_ruleAction);
    m_addRule = new ZirnPrimaryButton({}, rules);
    connect(m_addRule, &QAbstractButton::clicked, this, [this] { addRule(); });
    form->addWidget(m_addRule);
    rules->contentLayout()->addLayout(form);
    m_noRules = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), tokens::textMuted(), true);
    rules->contentLayout()->addWidget(m_noRules);
    m_ruleList = new QVBoxLayout;
    m_ruleList->setSpacing(6);
    rules->contentLayout()->addLayout(m_ruleList);
    column->addWidget(rules);
    return scrolled(page);
}

void MailSettingsView::addRule()
{
    const std::string query = reruvaz::text::trimWhitespaceAndNewlines(m_state.newRuleQuery);
    if (query.empty())
        return;
    const std::string name = reruvaz::text::trimWhitespaceAndNewlines(m_state.newRuleName);
    MailRule rule;
    rule.id = reruvaz::Uuid::random();
    rule.name = name.empty() ? std::string(toRaw(m_state.newRuleField)) + ": " + query : name;
    rule.isEnabled = true;
    rule.matchField = m_state.newRuleField;
    rule.matchQuery = query;
    rule.action = m_state.newRuleAction;
    m_viewModel.rules.modify([&](auto& list) { list.push_back(rule); });
    m_viewModel.persistAll();
    m_ruleName->clear();
    m_ruleQuery->clear();
}

void MailSettingsView::refreshRules()
{
    using namespace reruvaz;
    clearSheetRows(m_ruleList);
    m_ruleRows.clear();
    const ZirnLanguage lang = *m_viewModel.language;
    m_noRules->setVisible(m_viewModel.rules->empty());
    for (const MailRule& rule : *m_viewModel.rules) {
        auto* row = new ZirnRoundedFill(tokens::surface1(), 8);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(8);
        auto* enabled = new QCheckBox(row);
        enabled->setChecked(rule.isEnabled);
        const reruvaz::Uuid id = rule.id;
        connect(enabled, &QCheckBox::toggled, this, [this, id] { m_viewModel.toggleRule(id); });
        layout->addWidget(enabled);
        layout->addWidget(
            zirnPlainLabel(plainSingleLine(rule.name), zirnFont(ZirnTextStyle::caption, QFont::Bold), Qt::white));
        const std::string description
            = title(rule.matchField, lang) + " ∋ \"" + rule.matchQuery + "\" → " + title(rule.action, lang);
        QLabel* descriptionLabel = zirnPlainLabel(plainSingleLine(description),
            zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), tokens::textSecondary());
        layout->addWidget(descriptionLabel, 1);
        auto* remove = new ZirnGlassButton({}, row);
        remove->setObjectName(QStringLiteral("ruleDelete"));
        remove->setSymbol("trash");
        // A bare symbol: it names itself on hover (it deletes the rule at once).
        remove->setAccessibleName(toQString(zirnText("Delete Rule", "Kuralı Sil", lang)));
        connect(remove, &QAbstractButton::clicked, this, [this, id] { m_viewModel.deleteRule(id); });
        layout->addWidget(remove);
        m_ruleList->addWidget(row);
        m_ruleRows.push_back({ enabled, descriptionLabel, remove });
    }
}

QWidget* MailSettingsView::buildAIPage()
{
    using namespace reruvaz;
    ZirnAIUnifiedSettingsCard::Host host;
    host.config = m_viewModel.settings->aiConfig;
    host.hasSavedAPIKey = m_state.hasSavedAIAPIKey;
    QPointer<MailSettingsView> self(this);
    const auto keyFlag = [self](bool saved) {
        if (!self)
            return;
        self->m_state.hasSavedAIAPIKey = saved;
        if (self->m_aiCard) {
            // A key just saved is bound to the endpoint it was typed for.
            self->m_aiCard->setSavedKeyHost(MailAIKeyHost::bound());
            self->m_aiCard->setHasSavedAPIKey(saved);
        }
    };
    host.onSaveAPIKey = [this, keyFlag](const std::string& key) -> std::optional<std::string> {
        m_viewModel.saveAIAPIKey(key, keyFlag);
        return std::nullopt;
    };
    host.onClearAPIKey = [this, keyFlag]() -> std::optional<std::string> {
        m_viewModel.removeAIAPIKey(keyFlag);
        return std::nullopt;
    };
    host.onConnectRezuZive = [this] { m_viewModel.connectRezuZiveLocalAI(); };
    host.savedKeyHost = MailAIKeyHost::bound();
    host.onConfirmKeyHost = [self](const std::string& keyHost) {
        MailAIKeyHost::bind(keyHost);
        if (self && self->m_aiCard)
            self->m_aiCard->setSavedKeyHost(MailAIKeyHost::bound());
    };
    host.accentColor = m_accent;
    host.language = *m_viewModel.language;
    m_aiCard = new ZirnAIUnifiedSettingsCard(
        std::move(host), ZirnCreditsAccountStore::shared(), ZirnAIModelCatalogStore::shared());
    connect(m_aiCard, &ZirnAIUnifiedSettingsCard::configEdited, this, [this](const ZirnAIConfig& config) {
        m_viewModel.settings.modify([&](MailSettings& value) { value.aiConfig = config; });
        m_viewModel.persistAll();
    });
    return scrolled(m_aiCard);
}

QWidget* MailSettingsView::buildGeneralPage()
{
    using namespace reruvaz;
    auto* card = new ZirnGlassCard(14, 12);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(12);
    m_headlines.push_back(sheetHeadlineSlot(card));
    column->addWidget(m_headlines.back());
    const auto stepperRow = [&](QLabel*& titleLabel, QLabel*& valueLabel, std::function<void(int)> step) {
        auto* row = new QHBoxLayout;
        titleLabel = zirnPlainLabel({}, zirnFont(ZirnTextStyle::body), Qt::white);
        row->addWidget(titleLabel);
        row->addStretch(1);
        valueLabel = zirnPlainLabel({}, zirnFont(ZirnTextStyle::body, QFont::Normal, true), Qt::white);
        row->addWidget(valueLabel);
        for (const int delta : { -1, 1 }) {
            auto* button = new ZirnGlassButton(delta < 0 ? QStringLiteral("−") : QStringLiteral("+"), card);
            connect(button, &QAbstractButton::clicked, this, [step, delta] { step(delta); });
            row->addWidget(button);
            m_stepButtons.push_back(button);
        }
        column->addLayout(row);
    };
    stepperRow(m_undoTitle, m_undoLabel, [this](int delta) { stepUndoSendSeconds(delta); });
    stepperRow(m_syncTitle, m_syncLabel, [this](int delta) { stepSyncIntervalMinutes(delta); });
    const auto settingBox = [&](bool MailSettings::*field, std::function<void(bool)> after = {}) {
        QCheckBox* box = settingSwitch(card);
        connect(box, &QCheckBox::toggled, this, [this, field, after](bool on) {
            if ((*m_viewModel.settings).*field == on)
                return;
            m_viewModel.settings.modify([&](MailSettings& value) { value.*field = on; });
            m_viewModel.persistAll();
            if (after)
                after(on);
        });
        column->addWidget(box);
        return box;
    };
    m_singleKey = settingBox(&MailSettings::singleKeyShortcutsEnabled);
    auto* divider = new ZirnRoundedFill(tokens::borderSubtle(), 0, card);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    m_login = settingSwitch(card);
    connect(m_login, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_state.launchAtLogin)
            setLaunchAtLogin(on);
    });
    column->addWidget(m_login);
    m_trayOnly = settingBox(&MailSettings::startInMenuBarOnly);
    m_hideIcon = settingBox(&MailSettings::hideDockIcon, [this](bool on) {
        if (m_viewModel.onHideDockIconChanged)
            m_viewModel.onHideDockIconChanged(on);
    });
    m_noTray = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), tokens::textSecondary());
    m_noTray->setObjectName(QStringLiteral("settingsNoTrayNote"));
    m_noTray->setWordWrap(true);
    column->addWidget(m_noTray);
    auto* languageRow = new QHBoxLayout;
    m_languageTitle = zirnPlainLabel({}, zirnFont(ZirnTextStyle::body), Qt::white);
    languageRow->addWidget(m_languageTitle);
    languageRow->addStretch(1);
    m_languagePicker = new ZirnLanguagePicker(
        std::nullopt, *m_viewModel.language, false,
        [this](ZirnLanguage language) { m_viewModel.setLanguage(language); }, card);
    connect(m_languagePicker, &ZirnLanguagePicker::choiceNotKept, this,
        [this](const QString& message) { m_viewModel.showToast(message.toStdString(), true); });
    languageRow->addWidget(m_languagePicker);
    column->addLayout(languageRow);
    return scrolled(card);
}

QWidget* MailSettingsView::buildLogsPage()
{
    return new reruvaz::ZirnVersionAndLogsView("ZeveZazi", reruvaz::ZirnAppVersion::currentMain(), m_viewModel.logger(),
        reruvaz::ZirnProductPalette::deepCobalt, *m_viewModel.language, {}, {});
}

void MailSettingsView::rebuildLanguageDependentPages()
{
    // The AI card and the version view take their language when they are made.
    const int current = m_pages->currentIndex();
    const auto replace = [this](QWidget*& page, int index, QWidget* fresh) {
        m_pages->removeWidget(page);
        page->deleteLater();
        page = fresh;
        m_pages->insertWidget(index, page);
    };
    const auto indexOf = [](MailSettingsTab tab) { return static_cast<int>(tabIndex(tab)); };
    QWidget* ai = buildAIPage();
    replace(m_aiPage, indexOf(MailSettingsTab::localAI), ai);
    replace(m_logsPage, indexOf(MailSettingsTab::logs), buildLogsPage());
    m_pages->setCurrentIndex(current);
    if (m_languagePicker)
        m_languagePicker->setLanguage(*m_viewModel.language);
}

void MailSettingsView::retranslate()
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    const auto t = [lang](const char* en, const char* tr) { return toQString(zirnText(en, tr, lang)); };
    m_title->setText(QStringLiteral("ZeveZazi · ") + t("Settings", "Ayarlar"));
    m_header->setLanguage(lang);
    m_pillStrip->setLanguage(lang);
    setWindowTitle(m_title->text());
    for (std::size_t i = 0; i < kTabs.size(); ++i)
        m_pills[i]->setLabel(t(look(kTabs[i]).en, look(kTabs[i]).tr));

    setSheetHeadline(m_headlines[0], t("Connected Mail Accounts", "Bağlı Posta Hesapları"),
        "envelope.badge.shield.half.filled", Qt::white);
    setSheetHeadline(m_headlines[1], t("Zero-Pixel Privacy Shield", "Sıfır Piksel Gizlilik Kalkanı"),
        "shield.lefthalf.filled.badge.checkmark", tokens::success());
    setSheetHeadline(m_headlines[2], t("Offline Smart Mail Rules", "Çevrimdışı Akıllı Posta Kuralları"),
        "line.3.horizontal.decrease.circle.fill", m_accent);
    setSheetHeadline(m_headlines[3], t("Behavior, Shortcuts & Language", "Davranış, Kısayollar & Dil"),
        "gearshape.2.fill", Qt::white);
    m_addAccount->setLabel(t("Add Account", "Hesap Ekle"));
    m_noAccounts->setText(t("No mail accounts configured yet.", "Henüz yapılandırılmış posta hesabı yok."));
    m_restore->setLabel(t("Restore Sample Demo Inbox", "Örnek Demo Kutusunu Yükle"));
    m_keyringFooter->setText(t("Secrets stored in system keyring", "Şifreler sistem anahtarlığında saklanır"));

    const char* privacyTexts[][2] = {
        { "Block tracking pixels & 45+ spy-pixel domains",
            "Casus izleme piksellerini ve 45+ takip alan adını engelle" },
        { "Block remote images by default (click to load per message)",
            "Uzak görselleri varsayılan olarak engelle (mesaj bazlı yükle)" },
        { "Enable Smart Split Inbox tabs (Primary / Newsletters / Receipts / Alerts)",
            "Akıllı Bölünmüş Gelen Kutusu sekmelerini etkinleştir" },
    };
    for (std::size_t i = 0; i < m_privacy.size(); ++i)
        m_privacy[i]->setText(reruvaz::zirnEscapedMnemonic(t(privacyTexts[i][0], privacyTexts[i][1])));
    m_ruleName->setPlaceholderText(t("Rule name", "Kural adı"));
    m_ruleQuery->setPlaceholderText(t("Contains…", "İçeriyorsa…"));
    QStringList fields;
    for (const MailRuleMatchField field : allMailRuleMatchFields())
        fields << toQString(title(field, lang));
    m_ruleField->setOptions(fields);
    QStringList actions;
    for (const MailRuleAction action : allMailRuleActions())
        actions << toQString(title(action, lang));
    m_ruleAction->setOptions(actions);
    const auto fieldsList = allMailRuleMatchFields();
    const auto actionsList = allMailRuleActions();
    m_ruleField->setCurrentIndex(
        static_cast<int>(std::find(fieldsList.begin(), fieldsList.end(), m_state.newRuleField) - fieldsList.begin()));
    m_ruleAction->setCurrentIndex(static_cast<int>(
        std::find(actionsList.begin(), actionsList.end(), m_state.newRuleAction) - actionsList.begin()));
    m_addRule->setLabel(t("Add", "Ekle"));
    m_noRules->setText(t("No rules created yet. Rules automatically organize incoming synced emails.",
        "Henüz kural oluşturulmadı. Kurallar yeni senkronize edilen e-postaları otomatik düzenler."));

    m_singleKey->setText(reruvaz::zirnEscapedMnemonic(
        t("Enable Gmail-style single-key shortcuts (C, E, R, Shift+R, F, S, H, L, M, U, J, K)",
            "Tek tuşla klavye kısayollarını aç (C, E, R, Shift+R, F, S, H, L, M, U, J, K)")));
    m_login->setText(
        reruvaz::zirnEscapedMnemonic(t("Launch ZeveZazi at Login", "Oturum açılışında ZeveZazi'i başlat")));
    m_trayOnly->setText(reruvaz::zirnEscapedMnemonic(
        t("Start minimized in tray only", "Başlangıçta yalnızca sistem tepsisinde çalış")));
    m_hideIcon->setText(reruvaz::zirnEscapedMnemonic(
        t("Hide taskbar icon (tray mode)", "Görev çubuğu simgesini gizle (sistem tepsisi modu)")));
    const QString noTray = t("This desktop has no system tray, so the program cannot start or stay there.",
        "Bu masaüstünde sistem tepsisi yok; program orada başlayamaz ve kalamaz.");
    m_noTray->setText(noTray);
    for (QCheckBox* box : { m_trayOnly, m_hideIcon }) {
        box->setToolTip(m_trayAvailable ? QString() : noTray);
        box->setAccessibleDescription(m_trayAvailable ? QString() : noTray);
    }

    m_undoTitle->setText(t("Undo-Send Delay", "Geri Alma Süresi"));
    m_syncTitle->setText(t("Background Sync Interval", "Arka Plan Senkronizasyon Aralığı"));
    m_languageTitle->setText(t("Interface Language", "Arayüz Dili"));
    // Read alone, "−" and "+" do not say what they change.
    const QLabel* stepped[] = { m_undoTitle, m_undoTitle, m_syncTitle, m_syncTitle };
    for (std::size_t i = 0; i < m_stepButtons.size() && i < std::size(stepped); ++i)
        m_stepButtons[i]->setAccessibleName(
            (i % 2 == 0 ? t("Decrease", "Azalt") : t("Increase", "Artır")) + QStringLiteral(": ") + stepped[i]->text());
}

void MailSettingsView::setTrayAvailable(bool available)
{
    m_trayAvailable = available;
    m_trayOnly->setEnabled(available);
    m_hideIcon->setEnabled(available);
    m_noTray->setVisible(!available);
    retranslate();
}

void MailSettingsView::refreshPills()
{
    for (std::size_t i = 0; i < kTabs.size(); ++i)
        m_pills[i]->setActive(kTabs[i] == m_state.selectedTab);
}

QWidget* MailSettingsView::currentPage() const { return m_pages->currentWidget(); }

void MailSettingsView::selectTab(MailSettingsTab tab)
{
    // The templates and contacts tab starts afresh each time it is chosen: typed texts go.
    if (tab == MailSettingsTab::templatesAndContacts && m_state.selectedTab != tab) {
        QWidget* old = m_pages->widget(1);
        m_pages->removeWidget(old);
        old->deleteLater();
        m_templatesTab = new MailSettingsTemplatesContactsTab(m_viewModel, m_accent);
        m_pages->insertWidget(1, scrolled(m_templatesTab));
    }
    m_state.selectedTab = tab;
    m_pages->setCurrentIndex(static_cast<int>(tabIndex(tab)));
    refreshPills();
    // A tab chosen for the window (opened on Version & Logs) takes the focus from the pill that had it.
    if (std::find(m_pills.begin(), m_pills.end(), focusWidget()) != m_pills.end())
        m_pills[tabIndex(tab)]->setFocus();
}

void MailSettingsView::refreshSettings()
{
    const MailSettings& settings = *m_viewModel.settings;
    const ZirnLanguage lang = *m_viewModel.language;
    bool MailSettings::*privacyFields[] = { &MailSettings::blockTrackingPixels,
        &MailSettings::blockExternalImagesByDefault, &MailSettings::splitInboxEnabled };
    for (std::size_t i = 0; i < m_privacy.size(); ++i) {
        const QSignalBlocker quiet(m_privacy[i]);
        m_privacy[i]->setChecked(settings.*privacyFields[i]);
    }
    m_undoLabel->setText(
        toQString(reruvaz::number::formatInteger(settings.undoSendSeconds) + " " + zirnText("sec", "sn", lang)));
    m_syncLabel->setText(
        toQString(reruvaz::number::formatInteger(settings.syncIntervalMinutes) + " " + zirnText("min", "dk", lang)));
    for (std::size_t i = 0; i < m_stepButtons.size(); ++i)
        m_stepButtons[i]->setAccessibleDescription((i < 2 ? m_undoLabel : m_syncLabel)->text());
    m_stepButtons[0]->setEnabled(settings.undoSendSeconds > 0);
    m_stepButtons[1]->setEnabled(settings.undoSendSeconds < 30);
    m_stepButtons[2]->setEnabled(settings.syncIntervalMinutes > 1);
    m_stepButtons[3]->setEnabled(settings.syncIntervalMinutes < 60);
    for (const auto& [box, value] : { std::pair { m_singleKey, settings.singleKeyShortcutsEnabled },
             std::pair { m_trayOnly, settings.startInMenuBarOnly }, std::pair { m_hideIcon, settings.hideDockIcon },
             std::pair { m_login, m_state.launchAtLogin } }) {
        const QSignalBlocker quiet(box);
        box->setChecked(value);
    }
    if (m_aiCard && !(m_aiCard->config() == settings.aiConfig))
        m_aiCard->setConfig(settings.aiConfig);
}

void MailSettingsView::stepUndoSendSeconds(int delta)
{
    const std::int64_t value = std::clamp<std::int64_t>(m_viewModel.settings->undoSendSeconds + delta, 0, 30);
    if (value == m_viewModel.settings->undoSendSeconds)
        return;
    m_viewModel.settings.modify([value](MailSettings& s) { s.undoSendSeconds = value; });
    m_viewModel.persistAll();
}

void MailSettingsView::stepSyncIntervalMinutes(int delta)
{
    const std::int64_t value = std::clamp<std::int64_t>(m_viewModel.settings->syncIntervalMinutes + delta, 1, 60);
    if (value == m_viewModel.settings->syncIntervalMinutes)
        return;
    m_viewModel.settings.modify([value](MailSettings& s) { s.syncIntervalMinutes = value; });
    m_viewModel.persistAll();
}

void MailSettingsView::setLaunchAtLogin(bool enabled)
{
    reruvaz::ZirnLaunchAtLogin::setEnabled(enabled);
    // Whatever the call said, the switch shows what the desktop will do at the next login.
    m_state.launchAtLogin = reruvaz::ZirnLaunchAtLogin::isEnabled();
    if (m_state.launchAtLogin != enabled) {
        const std::string entry = reruvaz::ZirnLaunchAtLogin::entryPath().string();
        m_viewModel.showToast(
            zirnText("Could not change the login item: " + entry
                    + " could not be written or removed. Check that folder's permissions and try again.",
                "Oturum açılışı ayarı değiştirilemedi: " + entry
                    + " yazılamadı ya da silinemedi. Klasörün izinlerini denetleyip yeniden deneyin.",
                *m_viewModel.language),
            true);
    }
    refreshSettings();
}

void MailSettingsView::refreshSavedKeyFlag()
{
    QPointer<MailSettingsView> self(this);
    m_viewModel.loadSavedAIKeyState([self](bool saved) {
        if (!self)
            return;
        self->m_state.hasSavedAIAPIKey = saved;
        if (self->m_aiCard)
            self->m_aiCard->setHasSavedAPIKey(saved);
    });
}

void MailSettingsView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_state.launchAtLogin = reruvaz::ZirnLaunchAtLogin::isEnabled();
    refreshSettings();
    refreshSavedKeyFlag();
}

} // namespace zevezazi
