#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <optional>

#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/UI/ZirnCreditsViewValues.h"
#include "ReruVaz/UI/ZirnLanguageAwareUIState.h"

namespace reruvaz {

class ZirnCreditsWalletPopover;

class ZirnCreditsHeaderPillUIState final : public ZirnLanguageAwareUIState {
    Q_OBJECT
public:
    using ZirnLanguageAwareUIState::ZirnLanguageAwareUIState;
    bool isPopoverPresented() const { return m_isPopoverPresented; }
    void setPopoverPresented(bool presented)
    {
        m_isPopoverPresented = presented;
        publish();
    }

private:
    bool m_isPopoverPresented = false;
};

// The credit account at a glance for a window header: a health dot, the balance and a warning
// mark in a capsule; a click opens the wallet below it.
class ZirnCreditsHeaderPill final : public QAbstractButton {
    Q_OBJECT
public:
    ZirnCreditsHeaderPill(ZirnCreditsAccountStore& store, const QColor& accentColor,
        std::optional<ZirnLanguage> language, QWidget* parent = nullptr);
    ~ZirnCreditsHeaderPill() override;

    ZirnLanguage language() const;
    // The language the pill speaks (none: the interface language); an open wallet keeps its own
    // until it is opened again.
    void setLanguage(std::optional<ZirnLanguage> language);
    ZirnCreditsHeaderPillUIState& uiState() { return m_uiState; }
    ZirnCreditsViewValues::PillInputs inputs() const;
    std::string pillLabel() const;
    std::string tooltipText() const;
    // The open wallet, if any.
    ZirnCreditsWalletPopover* popover() const { return m_popover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void togglePopover();
    void update_();

    ZirnCreditsAccountStore& m_store;
    QColor m_accentColor;
    std::optional<ZirnLanguage> m_languageOverride;
    ZirnCreditsHeaderPillUIState m_uiState;
    Signal<ZirnCreditsAccountStore::Field>::Connection m_storeConnection;
    QPointer<ZirnCreditsWalletPopover> m_popover;
};

} // namespace reruvaz
