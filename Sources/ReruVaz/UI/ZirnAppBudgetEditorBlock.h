#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

class QLabel;
class QLineEdit;

namespace reruvaz {

class ZirnGlassButton;
class ZirnPrimaryButton;

// The editor's own state; a new block starts folded and empty.
struct ZirnBudgetEditorUIState {
    bool isExpanded = false;
    std::string dailyLimitText;
    std::string monthlyLimitText;
    std::optional<std::string> validationError;
    std::optional<std::string> savedNotice;
    // Fills both texts from the caps (blank for none or 0) and clears the validation message.
    void hydrate(const std::optional<ZirnAppBudgetStatus>& budget);
};

// "App Spending Caps": a disclosure section with a daily and a monthly cap field, Save and Clear,
// over the credits store.
class ZirnAppBudgetEditorBlock final : public QWidget {
    Q_OBJECT
public:
    ZirnAppBudgetEditorBlock(ZirnCreditsAccountStore& store, ZirnLanguage language, QWidget* parent = nullptr);
    ~ZirnAppBudgetEditorBlock() override;

    const ZirnBudgetEditorUIState& uiState() const { return m_state; }
    void toggleExpanded();
    void saveCaps();
    void clearCaps();

private:
    void refresh();

    ZirnCreditsAccountStore& m_store;
    ZirnLanguage m_language;
    ZirnBudgetEditorUIState m_state;
    Signal<ZirnCreditsAccountStore::Field>::Connection m_storeConnection;
    QWidget* m_header = nullptr;
    QLabel* m_chevron = nullptr;
    QLabel* m_toggleText = nullptr;
    QWidget* m_panel = nullptr;
    QLineEdit* m_daily = nullptr;
    QLineEdit* m_monthly = nullptr;
    QLabel* m_status = nullptr;
    ZirnPrimaryButton* m_save = nullptr;
    ZirnGlassButton* m_clear = nullptr;
};

} // namespace reruvaz
