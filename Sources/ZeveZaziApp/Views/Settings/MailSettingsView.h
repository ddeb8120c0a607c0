#pragma once

#include <QColor>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziCore/Models/MailRule.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace reruvaz {
class ZirnAIUnifiedSettingsCard;
class ZirnGlassButton;
class ZirnLanguagePicker;
class ZirnPrimaryButton;
class ZirnSheetHeader;
} // namespace reruvaz

namespace zevezazi {

class DuruVuvezoViewModel;
class MailSettingsTemplatesContactsTab;
class MailSidewaysStrip;

// The tabs of the settings window, in the tab bar's order; the raw value is the case name.
enum class MailSettingsTab { accounts, templatesAndContacts, privacyAndRules, localAI, general, logs };
std::string_view toRaw(MailSettingsTab tab);
std::span<const MailSettingsTab> allMailSettingsTabs();

// What the settings window keeps while it is open: the tab, the login-item switch, whether an AI
// key is stored, and the rule being typed.
struct MailSettingsUIState {
    MailSettingsTab selectedTab = MailSettingsTab::accounts;
    bool launchAtLogin = false;
    bool hasSavedAIAPIKey = false;
    std::string newRuleName;
    MailRuleMatchField newRuleField = MailRuleMatchField::sender;
    std::string newRuleQuery;
    MailRuleAction newRuleAction = MailRuleAction::archive;
};

// The six-tab settings window: accounts, templates and contacts, privacy and rules, AI and
// credits, general behaviour, version and logs. Every change is saved the moment it is made,
// through the view model. A window-modal dialog; Escape and the close symbol run `onClose`.
class MailSettingsView final : public MailSheetDialog {
public:
    MailSettingsView(
        DuruVuvezoViewModel& viewModel, std::function<void()> onClose, QColor accent, QWidget* parent = nullptr);
    ~MailSettingsView() override;

    const MailSettingsUIState& uiState() const { return m_state; }
    void selectTab(MailSettingsTab tab);

    // Steps of the general tab's steppers: one write and one save per press, within the range.
    void stepUndoSendSeconds(int delta);
    void stepSyncIntervalMinutes(int delta);
    // The login item: registers or removes the autostart entry, then shows the real state (a
    // refusal is toasted).
    void setLaunchAtLogin(bool enabled);
    void addRule();
    // Whether the desktop has a system tray: without one, starting in the tray only and hiding
    // the taskbar icon would leave the program out of reach, so both are turned off with the
    // reason under them. Asked of Qt when the window is made.
    void setTrayAvailable(bool available);

    // ---- parts, for tests ----
    const std::vector<reruvaz::ZirnGlassButton*>& tabPills() const { return m_pills; }
    MailSidewaysStrip* tabStrip() const { return m_pillStrip; }
    QWidget* currentPage() const;
    QLabel* titleLabel() const { return m_title; }
    QAbstractButton* closeButton() const { return m_close; }
    reruvaz::ZirnPrimaryButton* addAccountButton() const { return m_addAccount; }
    reruvaz::ZirnGlassButton* restoreButton() const { return m_restore; }
    // One row per account, in order: its edit button (none for the demo) and its remove button.
    struct AccountRow {
        QWidget* row;
        reruvaz::ZirnGlassButton* edit;
        reruvaz::ZirnGlassButton* remove;
        QString serverLine;
    };
    const std::vector<AccountRow>& accountRows() const { return m_accountRows; }
    QLabel* emptyAccountsLabel() const { return m_noAccounts; }
    const std::vector<QCheckBox*>& privacySwitches() const { return m_privacy; }
    QLineEdit* ruleNameField() const { return m_ruleName; }
    QLineEdit* ruleQueryField() const { return m_ruleQuery; }
    MailPickerSlot* ruleFieldPicker() const { return m_ruleField; }
    MailPickerSlot* ruleActionPicker() const { return m_ruleAction; }
    reruvaz::ZirnPrimaryButton* addRuleButton() const { return m_addRule; }
    struct RuleRow {
        QCheckBox* enabled;
        QLabel* description;
        reruvaz::ZirnGlassButton* remove;
    };
    const std::vector<RuleRow>& ruleRows() const { return m_ruleRows; }
    QLabel* emptyRulesLabel() const { return m_noRules; }
    reruvaz::ZirnAIUnifiedSettingsCard* aiCard() const { return m_aiCard; }
    MailSettingsTemplatesContactsTab* templatesTab() const { return m_templatesTab; }
    QLabel* undoSendLabel() const { return m_undoLabel; }
    QLabel* syncIntervalLabel() const { return m_syncLabel; }
    QCheckBox* launchAtLoginSwitch() const { return m_login; }
    QCheckBox* startInTraySwitch() const { return m_trayOnly; }
    QCheckBox* hideTaskbarIconSwitch() const { return m_hideIcon; }
    QLabel* noTrayNote() const { return m_noTray; }
    QCheckBox* singleKeySwitch() const { return m_singleKey; }
    reruvaz::ZirnLanguagePicker* languagePicker() const { return m_languagePicker; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    QWidget* scrolled(QWidget* content);
    QWidget* buildAccountsPage();
    QWidget* buildPrivacyPage();
    QWidget* buildAIPage();
    QWidget* buildGeneralPage();
    QWidget* buildLogsPage();
    void rebuildLanguageDependentPages();
    void retranslate();
    void refreshPills();
    void refreshAccounts();
    void refreshSettings();
    void refreshRules();
    void refreshSavedKeyFlag();

    DuruVuvezoViewModel& m_viewModel;
    QColor m_accent;
    MailSettingsUIState m_state;

    QLabel* m_title = nullptr;
    reruvaz::ZirnSheetHeader* m_header = nullptr;
    QAbstractButton* m_close = nullptr;
    std::vector<reruvaz::ZirnGlassButton*> m_pills;
    MailSidewaysStrip* m_pillStrip = nullptr;
    QStackedWidget* m_pages = nullptr;

    // Each card's headline (symbol and text) lives in a slot of its own, filled by retranslate:
    // accounts, privacy, rules, general.
    std::vector<QWidget*> m_headlines;
    QLabel* m_undoTitle = nullptr;
    QLabel* m_syncTitle = nullptr;
    QLabel* m_languageTitle = nullptr;
    // accounts
    reruvaz::ZirnPrimaryButton* m_addAccount = nullptr;
    QVBoxLayout* m_accountList = nullptr;
    QLabel* m_noAccounts = nullptr;
    std::vector<AccountRow> m_accountRows;
    reruvaz::ZirnGlassButton* m_restore = nullptr;
    QLabel* m_keyringFooter = nullptr;
    // privacy and rules
    std::vector<QCheckBox*> m_privacy;
    QLineEdit* m_ruleName = nullptr;
    QLineEdit* m_ruleQuery = nullptr;
    MailPickerSlot* m_ruleField = nullptr;
    MailPickerSlot* m_ruleAction = nullptr;
    reruvaz::ZirnPrimaryButton* m_addRule = nullptr;
    QVBoxLayout* m_ruleList = nullptr;
    QLabel* m_noRules = nullptr;
    std::vector<RuleRow> m_ruleRows;
    MailSettingsTemplatesContactsTab* m_templatesTab = nullptr;
    // AI and logs are rebuilt when the language changes
    QWidget* m_aiPage = nullptr;
    reruvaz::ZirnAIUnifiedSettingsCard* m_aiCard = nullptr;
    QWidget* m_logsPage = nullptr;
    // general
    QLabel* m_undoLabel = nullptr;
    QLabel* m_syncLabel = nullptr;
    std::vector<reruvaz::ZirnGlassButton*> m_stepButtons; // undo −, +, sync −, +
    QCheckBox* m_singleKey = nullptr;
    QCheckBox* m_login = nullptr;
    QCheckBox* m_trayOnly = nullptr;
    QCheckBox* m_hideIcon = nullptr;
    QLabel* m_noTray = nullptr;
    bool m_trayAvailable = true;
    reruvaz::ZirnLanguagePicker* m_languagePicker = nullptr;

    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
