#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubUIState.h"
#include "ZeveZaziCore/Plugins/MailPluginSnapshot.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace reruvaz {
class ZirnGlassButton;
class ZirnPrimaryButton;
} // namespace reruvaz

namespace zevezazi {

class DuruVuvezoViewModel;
class MailGlassPicker;

// The name shown for a choice value: the tracking plugin's three modes by name, any other value
// as it is.
std::string mailPluginChoiceLabel(std::string_view value, reruvaz::ZirnLanguage language);

// The inline settings form of an expanded plugin card: one row per configuration field (text,
// number, switch, masked secret, choice) writing into the hub's drafts, and the action row (Save;
// the live dashboard for the tracking plugin; for external plugins reveal, export, revoke trust
// and uninstall). A stored secret is never shown; a typed one lives only in the hub's secret
// drafts until Save hands it to the view model.
class MailPluginSettingsForm final : public QWidget {
public:
    struct Actions {
        std::function<void()> save;
        std::function<void()> openDashboard;
    };

    MailPluginSettingsForm(const MailPluginSnapshot& snapshot, DuruVuvezoViewModel& viewModel,
        MailPluginsHubUIState& state, Actions actions, QWidget* parent = nullptr);

    // The current value of a plain field: the draft, else the snapshot's value, else the default.
    static std::string currentValue(
        const MailPluginConfigField& field, const MailPluginSnapshot& snapshot, const MailPluginsHubUIState& state);
    // A toggle reads on for "true", "1" and "yes", in any case.
    static bool isTruthWord(std::string_view value);

    // ---- parts, for tests ----
    // The control of a field: a QLineEdit (text, number, secret), a QCheckBox (toggle) or a
    // MailGlassPicker (choice); none for an unknown id.
    QWidget* control(const std::string& fieldID) const;
    QLabel* secretNote(const std::string& fieldID) const;
    QLabel* emptyNote() const { return m_empty; }
    reruvaz::ZirnPrimaryButton* saveButton() const { return m_save; }
    reruvaz::ZirnGlassButton* dashboardButton() const { return m_dashboard; }
    reruvaz::ZirnGlassButton* revealButton() const { return m_reveal; }
    reruvaz::ZirnGlassButton* exportButton() const { return m_export; }
    reruvaz::ZirnGlassButton* revokeButton() const { return m_revoke; }
    reruvaz::ZirnGlassButton* uninstallButton() const { return m_uninstall; }

    // Empties every secret field at once (Save has taken their text).
    void clearSecretFields();

private:
    QWidget* buildRow(const MailPluginConfigField& field);
    QWidget* buildChoice(const MailPluginConfigField& field);
    void setDraftValue(const std::string& fieldID, const std::string& value);

    MailPluginSnapshot m_snapshot;
    DuruVuvezoViewModel& m_viewModel;
    MailPluginsHubUIState& m_state;
    Actions m_actions;
    reruvaz::ZirnLanguage m_language;
    std::map<std::string, QWidget*> m_controls;
    std::map<std::string, QLabel*> m_secretNotes;
    std::map<std::string, QLineEdit*> m_secretFields;
    QLabel* m_empty = nullptr;
    reruvaz::ZirnPrimaryButton* m_save = nullptr;
    reruvaz::ZirnGlassButton* m_dashboard = nullptr;
    reruvaz::ZirnGlassButton* m_reveal = nullptr;
    reruvaz::ZirnGlassButton* m_export = nullptr;
    reruvaz::ZirnGlassButton* m_revoke = nullptr;
    reruvaz::ZirnGlassButton* m_uninstall = nullptr;
};

} // namespace zevezazi
