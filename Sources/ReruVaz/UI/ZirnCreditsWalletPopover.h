#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/UI/ZirnLanguageAwareUIState.h"

class QVBoxLayout;

namespace reruvaz {

class ZirnAppBudgetEditorBlock;
class ZirnCreditsAuthBlock;

// Exists so that the wallet redraws when the interface language changes.
class ZirnCreditsWalletPopoverUIState final : public ZirnLanguageAwareUIState {
    Q_OBJECT
public:
    using ZirnLanguageAwareUIState::ZirnLanguageAwareUIState;
};

// The credit account's wallet: balance, the application's caps, portal links, refresh, sign-out,
// the sign-in block and the last error. Reads everything from the store.
class ZirnCreditsWalletPopover : public QWidget {
    Q_OBJECT
public:
    ZirnCreditsWalletPopover(ZirnCreditsAccountStore& store, const QColor& accentColor,
        std::optional<ZirnLanguage> language, QWidget* parent = nullptr);
    ~ZirnCreditsWalletPopover() override;

    ZirnLanguage language() const;
    ZirnCreditsWalletPopoverUIState& uiState() { return m_uiState; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    ZirnCreditsAccountStore& m_store;
    QColor m_accentColor;
    std::optional<ZirnLanguage> m_languageOverride;
    ZirnCreditsWalletPopoverUIState m_uiState;
    Signal<ZirnCreditsAccountStore::Field>::Connection m_storeConnection;
    ZirnAppBudgetEditorBlock* m_editor = nullptr;
    ZirnCreditsAuthBlock* m_auth = nullptr;
    std::optional<ZirnLanguage> m_builtFor;
};

} // namespace reruvaz
