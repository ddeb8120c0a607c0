#pragma once

#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailConnectionTestResult.h"

class QAbstractButton;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace reruvaz {
class ZirnGlassButton;
class ZirnGlassCard;
class ZirnPrimaryButton;
class ZirnSheetHeader;
} // namespace reruvaz

namespace zevezazi {

class DuruVuvezoViewModel;

// What is typed into the account setup sheet, kept until Save. Ports stay text so that the fields
// take whatever is typed; they are read when a test or a save needs an account.
struct MailAccountSetupUIState {
    explicit MailAccountSetupUIState(const std::optional<MailAccount>& existingAccount);

    MailProviderPreset provider = MailProviderPreset::gmail;
    std::string displayName;
    std::string emailAddress;
    std::string username;
    MailAuthMethod authMethod = MailAuthMethod::password;
    std::string password; // the OAuth2 access token in XOAUTH2 mode; never loaded from the keyring
    std::string imapHost;
    std::string imapPort = "993";
    MailTLSMode imapTLS = MailTLSMode::implicitTLS;
    std::string smtpHost;
    std::string smtpPort = "465";
    MailTLSMode smtpTLS = MailTLSMode::implicitTLS;
    std::string signature;
    std::int64_t syncLimit = 50;
    bool appendSentCopyToIMAP = true;
    std::string accentHex = "#5CC4FF";

    bool isTesting = false;
    std::optional<MailConnectionTestResult> imapTestResult;
    std::optional<MailConnectionTestResult> smtpTestResult;

    // The preset's hosts, ports and TLS modes over whatever is typed; `custom` only selects.
    void applyPreset(MailProviderPreset preset);
};

// The account the form describes, or why it cannot be used.
struct MailAccountCandidate {
    std::optional<MailAccount> account; // none while a port is unusable
    std::optional<std::string> imapPortError;
    std::optional<std::string> smtpPortError;
};

// A port field: trimmed; empty takes `presetDefault`; otherwise digits (an optional leading "+")
// with a value in 1...65535. None for anything else.
std::optional<std::int64_t> readMailPortText(std::string_view text, std::int64_t presetDefault);

// The account a test or a save works with. Folders come only from a successful IMAP test (else
// the edited account keeps its own); an edited account keeps its enabled state.
MailAccountCandidate buildCandidateAccount(const MailAccountSetupUIState& state,
    const std::optional<MailAccount>& existingAccount, const reruvaz::Uuid& newAccountID,
    reruvaz::ZirnLanguage language);

// Whether the secret stored for `stored` may be used with `candidate`: only while the servers,
// ports, TLS modes, username and login method are the same, so that a typed-in new host never
// receives the old password.
bool mayReuseStoredSecret(const MailAccount& stored, const MailAccount& candidate);

// The sheet in which one IMAP/SMTP account is added or edited: provider presets, identity and
// login, sync preferences, the two servers, a live connection test and Save. A window-modal
// dialog; it closes when showAccountSetupSheet goes false (its close button, Escape, a save).
class MailAccountSetupSheetView final : public MailSheetDialog {
public:
    static constexpr double defaultProbeTimeoutSeconds = 25;

    MailAccountSetupSheetView(
        DuruVuvezoViewModel& viewModel, std::optional<MailAccount> existingAccount, QWidget* parent = nullptr);
    ~MailAccountSetupSheetView() override;

    const MailAccountSetupUIState& uiState() const { return m_state; }
    const std::optional<MailAccount>& existingAccount() const { return m_existing; }
    // For tests: how long each probe may wait for its server.
    void setProbeTimeoutSeconds(double seconds) { m_probeTimeoutSeconds = seconds; }

    void applyPreset(MailProviderPreset preset);
    // Starts the IMAP and SMTP probes on worker threads and returns at once; the rows appear as
    // the answers come back (IMAP first). Unusable ports show their error and test nothing.
    void runLiveConnectionTest();
    // Hands the account and the typed secret to the view model and closes; unusable ports, or a
    // blank secret for changed server details, show their error and save nothing.
    void saveAccount();

    // ---- parts, for tests ----
    QLabel* titleLabel() const { return m_title; }
    QLabel* hintLabel() const { return m_hint; }
    const std::vector<reruvaz::ZirnGlassButton*>& presetButtons() const { return m_presetButtons; }
    const std::vector<reruvaz::ZirnGlassButton*>& authButtons() const { return m_authButtons; }
    const std::vector<reruvaz::ZirnGlassButton*>& syncLimitButtons() const { return m_limitButtons; }
    const std::vector<QAbstractButton*>& swatchButtons() const { return m_swatches; }
    QLineEdit* displayNameField() const { return m_displayName; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* secretField() const { return m_secret; }
    QLabel* secretTitle() const { return m_secretTitle; }
    QLabel* secretError() const { return m_secretError; }
    QLineEdit* signatureField() const { return m_signature; }
    QCheckBox* sentCopyToggle() const { return m_sentCopy; }
    QLineEdit* imapHostField() const { return m_imapHost; }
    QLineEdit* imapPortField() const { return m_imapPort; }
    QLineEdit* smtpHostField() const { return m_smtpHost; }
    QLineEdit* smtpPortField() const { return m_smtpPort; }
    MailPickerSlot* imapTLSPicker() const { return m_imapTLS; }
    MailPickerSlot* smtpTLSPicker() const { return m_smtpTLS; }
    QLabel* imapPortError() const { return m_imapPortError; }
    QLabel* smtpPortError() const { return m_smtpPortError; }
    reruvaz::ZirnGlassButton* testButton() const { return m_test; }
    reruvaz::ZirnPrimaryButton* saveButton() const { return m_save; }
    QAbstractButton* closeButton() const { return m_close; }
    reruvaz::ZirnGlassCard* resultsCard() const { return m_resultsCard; }
    // The summary and detail texts of the shown result rows, IMAP first.
    QStringList resultTexts() const;

private:
    void buildLayout();
    void buildPresets(QVBoxLayout& form, QWidget* content);
    void buildHint(QVBoxLayout& form, QWidget* content);
    void buildIdentityCard(QVBoxLayout& form, QWidget* content);
    void buildPreferencesCard(QVBoxLayout& form, QWidget* content);
    void buildServerCards(QVBoxLayout& form, QWidget* content);
    QWidget* buildServerCard(QWidget* content, const QString& title, const QColor& colour, QLineEdit*& host,
        QLineEdit*& port, MailPickerSlot*& picker, QLabel*& error);
    void buildResultsCard(QVBoxLayout& form, QWidget* content);
    void buildActionRow();
    // A row's title, a fixed column wide, in `row`; kept for retranslate.
    QLabel* addRowTitle(QHBoxLayout& row);
    // A titled text field in `into`; returns its title.
    QLabel* addInputRow(QVBoxLayout& into, QWidget* content, QLineEdit*& field, bool secure);
    void bindFields();
    // The test's answer stays in view while the form settles under it, until the person scrolls or
    // moves to a field.
    void keepResultsInViewUntilTouched();
    void retranslate();
    void refreshFromState();
    void refreshButtons();
    void refreshResults();
    void revealResults();
    void followResults();
    // Shows the candidate's port errors; true when it can be used.
    bool showCandidateErrors(const MailAccountCandidate& candidate);
    // True when the stored secret may not go to the edited servers and none was typed (shown).
    bool withholdsStoredSecret(const MailAccount& candidate);
    void receiveProbeResult(std::uint64_t generation, MailConnectionTestResult result);
    reruvaz::ZirnLanguage language() const;

    DuruVuvezoViewModel& m_viewModel;
    std::optional<MailAccount> m_existing;
    MailAccountSetupUIState m_state;
    reruvaz::Uuid m_newAccountID = reruvaz::Uuid::random();
    double m_probeTimeoutSeconds = defaultProbeTimeoutSeconds;
    std::uint64_t m_testGeneration = 0;
    bool m_imapArrived = false;
    bool m_followResults = false; // keep the answer in view while the form settles
    std::optional<MailConnectionTestResult> m_heldSMTPResult; // until the IMAP row is in

    QLabel* m_title = nullptr;
    QLabel* m_presetCaption = nullptr;
    std::vector<reruvaz::ZirnGlassButton*> m_presetButtons;
    QLabel* m_hint = nullptr;
    std::vector<QLabel*> m_rowTitles; // identity and sync rows, in order
    QLineEdit* m_displayName = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_username = nullptr;
    std::vector<reruvaz::ZirnGlassButton*> m_authButtons;
    QLabel* m_secretTitle = nullptr;
    QLineEdit* m_secret = nullptr;
    QLabel* m_secretError = nullptr;
    QLineEdit* m_signature = nullptr;
    std::vector<reruvaz::ZirnGlassButton*> m_limitButtons;
    std::vector<QAbstractButton*> m_swatches;
    QCheckBox* m_sentCopy = nullptr;
    QLineEdit* m_imapHost = nullptr;
    QLineEdit* m_imapPort = nullptr;
    MailPickerSlot* m_imapTLS = nullptr;
    QLabel* m_imapPortError = nullptr;
    QLineEdit* m_smtpHost = nullptr;
    QLineEdit* m_smtpPort = nullptr;
    MailPickerSlot* m_smtpTLS = nullptr;
    QLabel* m_smtpPortError = nullptr;
    QScrollArea* m_scroll = nullptr;
    reruvaz::ZirnGlassCard* m_resultsCard = nullptr;
    QLabel* m_resultsTitle = nullptr;
    QVBoxLayout* m_resultRows = nullptr;
    QLabel* m_keyringNote = nullptr;
    reruvaz::ZirnGlassButton* m_test = nullptr;
    reruvaz::ZirnPrimaryButton* m_save = nullptr;
    reruvaz::ZirnSheetHeader* m_header = nullptr;
    QAbstractButton* m_close = nullptr;

    reruvaz::Signal<>::Connection m_languageConnection;
};

} // namespace zevezazi
