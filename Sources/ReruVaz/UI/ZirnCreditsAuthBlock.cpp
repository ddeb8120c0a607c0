#include "ReruVaz/UI/ZirnCreditsAuthBlock.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

using namespace ZirnViewParts;

namespace {

std::function<void(const std::string&)>& pageOpener()
{
    // The block's pages are sign-in addresses (the connect page with its state and PKCE challenge,
    // the device page with its code): never on a command line any local user can read.
    static std::function<void(const std::string&)> opener
        = [](const std::string& url) { ZirnWebBrowser::openWithoutCommandLine(url); };
    return opener;
}

} // namespace

bool ZirnCreditsAuthBlock::isOfferablePage(const std::string& url)
{
    const auto origin = ZirnURLOrigin::parse(text::trimWhitespaceAndNewlines(url));
    return origin && origin->isSafeForSecrets();
}

void ZirnCreditsAuthBlock::setPageOpener(std::function<void(const std::string&)> opener)
{
    pageOpener() = std::move(opener);
}

ZirnCreditsAuthBlock::ZirnCreditsAuthBlock(
    ZirnCreditsAccountStore& store, const QColor& accentColor, ZirnLanguage language, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_accentColor(accentColor)
    , m_language(language)
    , m_compact(compact)
{
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->setSpacing(8);
    m_storeConnection = m_store.published.connect([weak = QPointer(this)](ZirnCreditsAccountStore::Field field) {
        using F = ZirnCreditsAccountStore::Field;
        if (weak
            && (field == F::isSignedIn || field == F::isSigningIn || field == F::pendingConnectURL
                || field == F::pendingDeviceSignIn))
            weak->rebuild();
    });
    rebuild();
}

ZirnCreditsAuthBlock::~ZirnCreditsAuthBlock() = default;

void ZirnCreditsAuthBlock::openPage(const std::string& url)
{
    if (isOfferablePage(url))
        pageOpener()(text::trimWhitespaceAndNewlines(url));
}

void ZirnCreditsAuthBlock::rebuild()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    clearLayout(column);
    m_tokenField = nullptr;
    if (!m_store.isSignedIn())
        buildPanel(column);
    else
        buildSignedIn(column);
    if (isVisible())
        showLaidOutWidgets(column);
}

void ZirnCreditsAuthBlock::buildSignedIn(QVBoxLayout* column)
{
    auto* disclosure = new QPushButton;
    disclosure->setObjectName(QStringLiteral("switchAccount"));
    disclosure->setFlat(true);
    disclosure->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* row = new QHBoxLayout(disclosure);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(
        symbol(m_state.showReconnectOptions ? "chevron.down" : "chevron.right", ZirnGlassTokens::textSecondary(), 10));
    row->addWidget(label(zirnText("Switch Account / Token", "Hesap Değiştir / Jeton", m_language), 11, QFont::Medium,
        ZirnGlassTokens::textSecondary()));
    row->addStretch();
    disclosure->setMinimumHeight(18);
    connect(disclosure, &QPushButton::clicked, this, [this] {
        m_state.showReconnectOptions = !m_state.showReconnectOptions;
        rebuild();
    });
    column->addWidget(disclosure);
    if (m_state.showReconnectOptions)
        buildPanel(column);
}

void ZirnCreditsAuthBlock::buildPanel(QVBoxLayout* column)
{
    const auto t = [this](std::string_view en, std::string_view tr) { return qs(zirnText(en, tr, m_language)); };
    const bool signingIn = m_store.isSigningIn();
    const auto& device = m_store.pendingDeviceSignIn();
    const auto& connectURL = m_store.pendingConnectURL();

    auto* buttons = new QWidget;
    auto* flow = new ZirnFlowLayout(buttons, 7, 7);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* browser = new ZirnPrimaryButton((signingIn && !device ? QStringLiteral("⟳ ") : QString())
        + t("Sign In via Browser", "Tarayıcı Üzerinden Giriş Yap"));
    browser->setObjectName(QStringLiteral("signInBrowser"));
    browser->setEnabled(!signingIn);
    connect(browser, &QAbstractButton::clicked, this, [this] { m_store.startOneClickSignIn(); });
    flow->addWidget(browser);
    auto* deviceButton = new ZirnGlassButton(t("Device Code", "Cihaz Kodu"));
    deviceButton->setObjectName(QStringLiteral("signInDevice"));
    deviceButton->setSymbol("qrcode");
    deviceButton->setEnabled(!signingIn);
    connect(deviceButton, &QAbstractButton::clicked, this, [this] { m_store.startDeviceSignIn(); });
    flow->addWidget(deviceButton);
    auto* manual = new ZirnGlassButton(t("Manual Token", "Manuel Jeton"));
    manual->setObjectName(QStringLiteral("manualToken"));
    manual->setSymbol("key.fill");
    manual->setActive(m_state.showManualToken);
    connect(manual, &QAbstractButton::clicked, this, [this] {
        m_state.showManualToken = !m_state.showManualToken;
        rebuild();
    });
    flow->addWidget(manual);
    column->addWidget(buttons);

    if (signingIn) {
        auto* progress = new QWidget;
        progress->setObjectName(QStringLiteral("signInProgress"));
        auto* row = new QHBoxLayout(progress);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(spinner(12));
        row->addWidget(label(device ? zirnText("Waiting for device approval in browser…",
                                 "Tarayıcıda cihaz onayı bekleniyor…", m_language)
                                    : zirnText("Complete sign-in in your browser…",
                                        "Tarayıcıda oturum açmayı tamamlayın…", m_language),
                           11, QFont::Normal, ZirnGlassTokens::textSecondary(), true),
            1);
        if (!device && connectURL && isOfferablePage(*connectURL)) {
            auto* again = new ZirnGlassButton(t("Open Browser ↗", "Tarayıcıda Aç ↗"));
            again->setObjectName(QStringLiteral("openBrowser"));
            connect(again, &QAbstractButton::clicked, this, [this] {
                if (const auto& url = m_store.pendingConnectURL())
                    openPage(*url);
            });
            row->addWidget(again);
        }
        auto* cancel = new ZirnGlassButton(t("Cancel", "İptal"));
        cancel->setObjectName(QStringLiteral("cancelSignIn"));
        connect(cancel, &QAbstractButton::clicked, this, [this] { m_store.cancelPendingSignIn(); });
        row->addWidget(cancel);
        column->addWidget(progress);
    }

    if (device) {
        auto* codeRow = new QWidget;
        codeRow->setObjectName(QStringLiteral("deviceCodeRow"));
        auto* row = new QHBoxLayout(codeRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* code = label(device->userCode, 14, QFont::Bold, m_accentColor, false, true);
        code->setObjectName(QStringLiteral("userCode"));
        code->setContentsMargins(10, 5, 10, 5);
        code->setAutoFillBackground(true);
        QPalette palette = code->palette();
        palette.setColor(QPalette::Window, ZirnGlassTokens::surface2());
        code->setPalette(palette);
        row->addWidget(code);
        const bool copied = m_state.copiedCode && m_state.copiedUserCode == device->userCode;
        auto* copy = new ZirnGlassButton(copied ? t("Copied", "Kopyalandı") : t("Copy", "Kopyala"));
        copy->setObjectName(QStringLiteral("copyCode"));
        connect(copy, &QAbstractButton::clicked, this, [this] {
            const auto& pending = m_store.pendingDeviceSignIn();
            if (!pending)
                return;
            auto* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(qs(pending->userCode));
            m_state.copiedCode = true;
            m_state.copiedUserCode = pending->userCode;
            rebuild();
        });
        row->addWidget(copy);
        const std::string page = isOfferablePage(device->verificationURIComplete) ? device->verificationURIComplete
            : isOfferablePage(device->verificationURI)                            ? device->verificationURI
                                                                                  : std::string();
        if (!page.empty()) {
            auto* open = new ZirnGlassButton(t("Open ↗", "Aç ↗"));
            open->setObjectName(QStringLiteral("openVerification"));
            connect(open, &QAbstractButton::clicked, this, [this, page] { openPage(page); });
            row->addWidget(open);
        }
        row->addStretch();
        column->addWidget(codeRow);
    }

    if (m_state.showManualToken) {
        auto* tokenRow = new QWidget;
        auto* row = new QHBoxLayout(tokenRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        m_tokenField = new QLineEdit(qs(m_state.manualTokenInput));
        m_tokenField->setObjectName(QStringLiteral("tokenField"));
        m_tokenField->setEchoMode(QLineEdit::Password);
        const std::string host(cloud::portalHost);
        m_tokenField->setPlaceholderText(
            qs(zirnText("Paste " + host + " token…", host + " jetonunu yapıştırın…", m_language)));
        zirnGlassInputField(m_tokenField, 8, 8, 6);
        row->addWidget(m_tokenField, 1);
        auto* save = new ZirnPrimaryButton(t("Save", "Kaydet"));
        save->setObjectName(QStringLiteral("saveToken"));
        const auto updateSave
            = [this, save] { save->setEnabled(!text::trimWhitespaceAndNewlines(m_state.manualTokenInput).empty()); };
        updateSave();
        connect(m_tokenField, &QLineEdit::textEdited, this, [this, updateSave](const QString& text) {
            m_state.manualTokenInput = text.toStdString();
            updateSave();
        });
        connect(save, &QAbstractButton::clicked, this, [this] {
            if (text::trimWhitespaceAndNewlines(m_state.manualTokenInput).empty())
                return;
            m_store.saveManualToken(m_state.manualTokenInput, [weak = QPointer(this)](bool saved) {
                if (!weak || !saved)
                    return;
                weak->m_state.manualTokenInput.clear();
                weak->m_state.showManualToken = false;
                weak->m_state.showReconnectOptions = false;
                weak->rebuild();
            });
        });
        row->addWidget(save);
        column->addWidget(tokenRow);
    }
    (void)m_compact;
}

} // namespace reruvaz
