#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <string>

#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

class QLineEdit;
class QVBoxLayout;

namespace reruvaz {

// The sign-in block's own flags and the typed token.
struct ZirnCreditsAuthUIState {
    bool showManualToken = false;
    std::string manualTokenInput;
    bool showReconnectOptions = false;
    bool copiedCode = false;
    // The device code that was copied: "Copied" shows only for that code, so a new code never
    // claims to be on the clipboard.
    std::string copiedUserCode;
};

// Browser, device-code and pasted-token sign-in over the credits store; once signed in, folded
// behind "Switch Account / Token".
class ZirnCreditsAuthBlock final : public QWidget {
    Q_OBJECT
public:
    ZirnCreditsAuthBlock(ZirnCreditsAccountStore& store, const QColor& accentColor, ZirnLanguage language, bool compact,
        QWidget* parent = nullptr);
    ~ZirnCreditsAuthBlock() override;

    const ZirnCreditsAuthUIState& uiState() const { return m_state; }
    // Only pages over https, or http on this computer, are offered: a sign-in page named by the
    // gateway could otherwise start any program through its scheme.
    static bool isOfferablePage(const std::string& url);
    // Opens a page in the browser; ZirnWebBrowser::openWithoutCommandLine unless replaced (tests).
    static void setPageOpener(std::function<void(const std::string&)> opener);

private:
    void rebuild();
    void buildPanel(QVBoxLayout* column);
    void buildSignedIn(QVBoxLayout* column);
    void openPage(const std::string& url);

    ZirnCreditsAccountStore& m_store;
    QColor m_accentColor;
    ZirnLanguage m_language;
    bool m_compact;
    ZirnCreditsAuthUIState m_state;
    Signal<ZirnCreditsAccountStore::Field>::Connection m_storeConnection;
    QLineEdit* m_tokenField = nullptr;
};

} // namespace reruvaz
