#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/AI/ZirnAIProvider.h"
#include "ReruVaz/Catalog/ZirnAIModelCatalogStore.h"
#include "ReruVaz/Catalog/ZirnUnifiedCatalogBuilder.h"
#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/UI/ZirnLanguageAwareUIState.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace reruvaz {

class ZirnAppBudgetEditorBlock;
class ZirnCreditsAuthBlock;
class ZirnGlassButton;
class ZirnPrimaryButton;

class ZirnAIUnifiedSettingsUIState final : public ZirnLanguageAwareUIState {
    Q_OBJECT
public:
    using ZirnLanguageAwareUIState::ZirnLanguageAwareUIState;
    std::string searchQuery;
    ZirnAIModelFilterCategory selectedCategory = ZirnAIModelFilterCategory::all;
    std::string apiKeyInput;
    // The line under the key field and whether it reports a failure.
    std::optional<std::string> apiKeyFeedback;
    bool apiKeyFeedbackIsError = false;
};

// The AI settings card: credits and budget, provider and key, and the model catalog with the
// manual endpoint and model override. It edits a configuration the host owns and stores no secret.
class ZirnAIUnifiedSettingsCard final : public QWidget {
    Q_OBJECT
public:
    // A key operation answers none on success, else the error to show (the keyring's words).
    using KeyOperation = std::function<std::optional<std::string>(const std::string& key)>;
    using ClearOperation = std::function<std::optional<std::string>()>;

    struct Host {
        ZirnAIConfig config;
        bool hasSavedAPIKey = false;
        // The host the stored key was entered for (lower case).
        std::string savedKeyHost = "api.openai.com";
        KeyOperation onSaveAPIKey;
        ClearOperation onClearAPIKey; // empty: no clear button
        std::function<void()> onConnectRezuZive; // empty: no connect button
        // Lets the stored key be used with another host; empty: no confirm button.
        std::function<void(const std::string& host)> onConfirmKeyHost;
        QColor accentColor;
        std::optional<ZirnLanguage> language;
    };

    ZirnAIUnifiedSettingsCard(Host host, ZirnCreditsAccountStore& creditsStore, ZirnAIModelCatalogStore& catalogStore,
        QWidget* parent = nullptr);
    ~ZirnAIUnifiedSettingsCard() override;

    const ZirnAIConfig& config() const { return m_host.config; }
    // The host's side of the binding: replaces the configuration without calling back.
    void setConfig(const ZirnAIConfig& config);
    void setHasSavedAPIKey(bool saved);
    void setSavedKeyHost(std::string host);
    ZirnLanguage language() const;
    ZirnAIUnifiedSettingsUIState& uiState() { return m_uiState; }

    void selectProvider(ZirnAIProvider provider);
    void applyModelSelection(const ZirnUnifiedModelRowItem& row);
    void saveKey();
    void clearKey();
    // The rows shown now, in order.
    std::vector<ZirnUnifiedModelRowItem> shownRows() const;
    std::vector<std::size_t> shownRowIndices() const;

Q_SIGNALS:
    // The configuration was written by the card (a tile, a row or a manual field).
    void configEdited(const reruvaz::ZirnAIConfig& config);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void writeConfig(const ZirnAIConfig& config);
    void rebuildAll();
    void rebuildCredits();
    void rebuildProvider();
    void rebuildModelList();
    void rebuildRows();
    void appendRows(std::size_t upTo);
    QWidget* makeRowWidget(const ZirnUnifiedModelRowItem& row);
    void discardRowWidgets();
    void updateModelHeader();
    void updateManualFields();

    Host m_host;
    ZirnCreditsAccountStore& m_credits;
    ZirnAIModelCatalogStore& m_catalog;
    ZirnAIUnifiedSettingsUIState m_uiState;
    Signal<ZirnCreditsAccountStore::Field>::Connection m_creditsConnection;
    Signal<ZirnAIModelCatalogStore::Field>::Connection m_catalogConnection;
    std::optional<ZirnLanguage> m_builtFor;

    QVBoxLayout* m_creditsColumn = nullptr;
    QVBoxLayout* m_providerColumn = nullptr;
    QVBoxLayout* m_modelColumn = nullptr;
    ZirnAppBudgetEditorBlock* m_editor = nullptr;
    ZirnCreditsAuthBlock* m_auth = nullptr;
    QLineEdit* m_keyField = nullptr;
    QLabel* m_catalogCaption = nullptr;
    QLabel* m_catalogFailure = nullptr;
    ZirnGlassButton* m_updateCatalog = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_searchClear = nullptr;
    QWidget* m_chips = nullptr;
    QScrollArea* m_list = nullptr;
    QLabel* m_emptyText = nullptr;
    QLineEdit* m_endpointField = nullptr;
    QLineEdit* m_modelField = nullptr;
    std::vector<ZirnUnifiedModelRowItem> m_rows;
    std::vector<std::string> m_rowSearchText; // per row of m_rows
    std::vector<std::size_t> m_shown; // indices into m_rows
    std::size_t m_builtRows = 0;
    QVBoxLayout* m_rowColumn = nullptr;
    // Row widgets kept across keystrokes, per row of m_rows (null where none is built): a row
    // that shows again is shown, not built again. Dropped when the rows or the choice change.
    std::vector<QWidget*> m_rowWidgets;
    std::size_t m_keptRowWidgets = 0;
    bool m_placingRows = false;
};

} // namespace reruvaz
