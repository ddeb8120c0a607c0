#include "ZeveZaziApp/Views/Settings/MailAccountSetupSheetView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/SMTP/NativeSMTPClient.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

using reruvaz::withOpacity;
using reruvaz::ZirnLanguage;
using reruvaz::zirnText;
namespace tokens = reruvaz::ZirnGlassTokens;

namespace {

constexpr std::int64_t kSyncLimitChoices[] = { 35, 50, 100, 200 };
constexpr int kRowTitleWidth = 118;

QColor accentColour() { return reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt); }

QFont captionBoldFont() { return reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold); }

// A card of the form: padded `padding`, corner 12, its rows 10 apart.
reruvaz::ZirnGlassCard* formCard(QWidget* content, qreal padding = 14)
{
    auto* glass = new reruvaz::ZirnGlassCard(padding, 12, content);
    glass->contentLayout()->setSpacing(10);
    return glass;
}

std::string portError(std::string_view protocol, ZirnLanguage language)
{
    const std::string name(protocol);
    return zirnText(name + " port: enter a number from 1 to 65535, or leave it empty for the preset's port.",
        name + " portu: 1 ile 65535 arasında bir sayı girin ya da ön ayarın portu için boş bırakın.", language);
}

// One account colour: a 20-point circle, ringed in white while chosen.
class AccountColorSwatch final : public QAbstractButton {
public:
    AccountColorSwatch(std::string hex, ZirnLanguage language, QWidget* parent)
        : QAbstractButton(parent)
        , m_hex(std::move(hex))
    {
        setCheckable(true);
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(toQString(mailcontrols::swatchName(m_hex, language)));
    }
    const std::string& hex() const { return m_hex; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(mailcontrols::mailColor(m_hex));
        painter.drawEllipse(circle);
        if (isChecked()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Qt::white, 2.2));
            painter.drawEllipse(circle.adjusted(1.1, 1.1, -1.1, -1.1));
        }
    }

private:
    std::string m_hex;
};

QLineEdit* formField(QWidget* parent, qreal pixelSize, bool monospaced, qreal radius, qreal horizontal, qreal vertical)
{
    auto* field = new QLineEdit(parent);
    reruvaz::zirnGlassInputField(field, radius, horizontal, vertical);
    field->setFont(reruvaz::zirnFont(pixelSize, QFont::Normal, monospaced));
    return field;
}

void setFieldText(QLineEdit* field, const std::string& text)
{
    const QString value = toQString(text);
    if (field->text() != value)
        field->setText(value);
}

QLabel* errorLabel(QWidget* parent)
{
    QLabel* label
        = reruvaz::zirnPlainLabel({}, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::danger(), true);
    label->setParent(parent);
    label->hide();
    return label;
}

void showError(QLabel* label, const std::optional<std::string>& text)
{
    label->setText(text ? toQString(*text) : QString());
    label->setVisible(text.has_value());
}

// Posts a probe's result to the sheet when it still exists.
using ProbeDelivery = std::function<void(MailConnectionTestResult)>;

void startProbes(
    const MailAccount& candidate, const std::string& secret, double timeoutSeconds, const ProbeDelivery& deliver)
{
    reruvaz::WorkerPool::shared().post([candidate, secret, timeoutSeconds, deliver] {
        deliver(NativeIMAPClient(timeoutSeconds).testConnection(candidate, secret));
    });
    reruvaz::WorkerPool::shared().post([candidate, secret, timeoutSeconds, deliver] {
        deliver(NativeSMTPClient(timeoutSeconds).testConnection(candidate, secret));
    });
}

} // namespace

// ---- state ----

MailAccountSetupUIState::MailAccountSetupUIState(const std::optional<MailAccount>& existingAccount)
{
    if (!existingAccount) {
        applyPreset(MailProviderPreset::gmail);
        return;
    }
    const MailAccount& a = *existingAccount;
    provider = a.provider;
    displayName = a.displayName;
    emailAddress = a.emailAddress;
    username = a.username;
    authMethod = a.authMethod;
    imapHost = a.imapHost;
    imapPort = reruvaz::number::formatInteger(a.imapPort);
    imapTLS = a.imapTLSMode;
    smtpHost = a.smtpHost;
    smtpPort = reruvaz::number::formatInteger(a.smtpPort);
    smtpTLS = a.smtpTLSMode;
    signature = a.signature;
    syncLimit = a.syncLimit;
    appendSentCopyToIMAP = a.appendSentCopyToIMAP;
    accentHex = a.accentHex;
}

void MailAccountSetupUIState::applyPreset(MailProviderPreset preset)
{
    const bool wasCustom = provider == MailProviderPreset::custom;
    provider = preset;
    if (preset == MailProviderPreset::custom) {
        // Another provider's servers left in the fields would be taken for the custom ones (and
        // its password sent there); what was typed for a custom server stays.
        if (wasCustom)
            return;
        imapHost.clear();
        imapPort.clear();
        smtpHost.clear();
        smtpPort.clear();
        imapTLS = defaultIMAPTLSMode(preset);
        smtpTLS = defaultSMTPTLSMode(preset);
        return;
    }
    imapHost = std::string(defaultIMAPHost(preset));
    imapPort = reruvaz::number::formatInteger(defaultIMAPPort(preset));
    imapTLS = defaultIMAPTLSMode(preset);
    smtpHost = std::string(defaultSMTPHost(preset));
    smtpPort = reruvaz::number::formatInteger(defaultSMTPPort(preset));
    smtpTLS = defaultSMTPTLSMode(preset);
}

std::optional<std::int64_t> readMailPortText(std::string_view text, std::int64_t presetDefault)
{
    std::string value = reruvaz::text::trimWhitespaceAndNewlines(text);
    if (value.empty())
        return presetDefault;
    if (value.front() == '+')
        value.erase(0, 1);
    if (value.empty() || value.size() > 5
        || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::optional<std::int64_t> port = reruvaz::number::parseInteger(value);
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    return port;
}

MailAccountCandidate buildCandidateAccount(const MailAccountSetupUIState& state,
    const std::optional<MailAccount>& existingAccount, const reruvaz::Uuid& newAccountID, ZirnLanguage language)
{
    MailAccountCandidate candidate;
    const auto imapPort = readMailPortText(state.imapPort, defaultIMAPPort(state.provider));
    const auto smtpPort = readMailPortText(state.smtpPort, defaultSMTPPort(state.provider));
    if (!imapPort)
        candidate.imapPortError = portError("IMAP", language);
    if (!smtpPort)
        candidate.smtpPortError = portError("SMTP", language);
    if (!imapPort || !smtpPort)
        return candidate;

    MailAccount account;
    account.id = existingAccount ? existingAccount->id : newAccountID;
    account.emailAddress = reruvaz::text::trimWhitespaceAndNewlines(state.emailAddress);
    const std::string name = reruvaz::text::trimWhitespaceAndNewlines(state.displayName);
    account.displayName = name.empty() ? account.emailAddress : name;
    account.provider = state.provider;
    account.imapHost = reruvaz::text::trimWhitespaceAndNewlines(state.imapHost);
    account.imapPort = *imapPort;
    account.imapTLSMode = state.imapTLS;
    account.smtpHost = reruvaz::text::trimWhitespaceAndNewlines(state.smtpHost);
    account.smtpPort = *smtpPort;
    account.smtpTLSMode = state.smtpTLS;
    const std::string user = reruvaz::text::trimWhitespaceAndNewlines(state.username);
    account.username = user.empty() ? account.emailAddress : user;
    account.signature = state.signature;
    // Saving an edit is no reason to switch a paused account back on.
    account.isEnabled = existingAccount ? existingAccount->isEnabled : true;
    if (existingAccount) {
        account.lastSyncDate = existingAccount->lastSyncDate;
        account.lastError = existingAccount->lastError;
    }
    account.authMethod = state.authMethod;
    // A failed test lists no folders; it must not wipe the ones the account already knows.
    if (state.imapTestResult && state.imapTestResult->success) {
        account.customIMAPFolders = state.imapTestResult->mailboxes;
        account.customIMAPFolderWireNames = state.imapTestResult->mailboxWireNames;
    } else if (existingAccount) {
        account.customIMAPFolders = existingAccount->customIMAPFolders;
        account.customIMAPFolderWireNames = existingAccount->customIMAPFolderWireNames;
    }
    account.syncLimit = MailAccount::clampedSyncLimit(state.syncLimit);
    account.appendSentCopyToIMAP = state.appendSentCopyToIMAP;
    account.accentHex = state.accentHex;
    candidate.account = std::move(account);
    return candidate;
}

bool mayReuseStoredSecret(const MailAccount& stored, const MailAccount& candidate)
{
    return stored.imapHost == candidate.imapHost && stored.imapPort == candidate.imapPort
        && stored.imapTLSMode == candidate.imapTLSMode && stored.smtpHost == candidate.smtpHost
        && stored.smtpPort == candidate.smtpPort && stored.smtpTLSMode == candidate.smtpTLSMode
        && stored.username == candidate.username && stored.authMethod == candidate.authMethod;
}

// ---- sheet ----

MailAccountSetupSheetView::MailAccountSetupSheetView(
    DuruVuvezoViewModel& viewModel, std::optional<MailAccount> existingAccount, QWidget* parent)
    : MailSheetDialog(
        viewModel.showAccountSetupSheet, [&viewModel] { viewModel.showAccountSetupSheet.set(false); }, parent)
    , m_viewModel(viewModel)
    , m_existing(std::move(existingAccount))
    , m_state(m_existing)
{
    setObjectName(QStringLiteral("MailAccountSetupSheet"));
    setMinimumSize(680, 620);
    resize(730, 690);
    buildLayout();
    retranslate();
    refreshFromState();
    // Typing starts in the first field; the dialog would give the focus to the header's close
    // button, the first Tab stop, where a key pressed at once closes the sheet.
    m_displayName->setFocus();

    m_languageConnection = m_viewModel.language.changed().connect([this] {
        retranslate();
        refreshFromState();
    });
}

MailAccountSetupSheetView::~MailAccountSetupSheetView() = default;

ZirnLanguage MailAccountSetupSheetView::language() const { return *m_viewModel.language; }

// The sheet top to bottom: header, the scrolling form (presets, hint, identity, sync preferences,
// servers, the test's results) and the action row; then what the fields write back. The parts
// are made in the order Tab walks them.
void MailAccountSetupSheetView::buildLayout()
{
    m_header = addHeader(language());
    m_title = m_header->title();
    m_header->addStretch();
    m_close = addHeaderClose(*m_header);
    m_close->setObjectName(QStringLiteral("accountSetupClose"));
    addDivider();
    QVBoxLayout* form = nullptr;
    m_scroll = addScrollingContent(form);
    QWidget* content = form->parentWidget();
    buildPresets(*form, content);
    buildHint(*form, content);
    buildIdentityCard(*form, content);
    buildPreferencesCard(*form, content);
    buildServerCards(*form, content);
    buildResultsCard(*form, content);
    form->addStretch(1);
    addDivider();
    buildActionRow();
    bindFields();
    keepResultsInViewUntilTouched();
}

void MailAccountSetupSheetView::buildPresets(QVBoxLayout& form, QWidget* content)
{
    using namespace reruvaz;
    m_presetCaption = zirnPlainLabel({}, captionBoldFont(), tokens::textSecondary());
    form.addWidget(m_presetCaption);
    auto* presets = new QWidget(content);
    auto* flow = new ZirnFlowLayout(presets, 8, 8);
    for (const MailProviderPreset preset : allMailProviderPresets()) {
        auto* button = new ZirnGlassButton(toQString(displayName(preset)), presets);
        button->setSymbol(std::string(symbolName(preset)));
        button->setLabelFont(zirnFont(ZirnTextStyle::caption, QFont::Medium));
        connect(button, &QAbstractButton::clicked, this, [this, preset] { applyPreset(preset); });
        flow->addWidget(button);
        m_presetButtons.push_back(button);
    }
    form.addWidget(presets);
}

void MailAccountSetupSheetView::buildHint(QVBoxLayout& form, QWidget* content)
{
    using namespace reruvaz;
    auto* hint = new ZirnRoundedFill(withOpacity(accentColour(), 0.12), 10, content);
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(10, 10, 10, 10);
    hintRow->setSpacing(9);
    auto* hintIcon = new QLabel(hint);
    hintIcon->setPixmap(ZirnSymbols::pixmap("info.circle.fill", accentColour(), 14, devicePixelRatioF()));
    hintRow->addWidget(hintIcon, 0, Qt::AlignTop);
    m_hint = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), tokens::textPrimary(), true);
    hintRow->addWidget(m_hint, 1);
    form.addWidget(hint);
}

QLabel* MailAccountSetupSheetView::addRowTitle(QHBoxLayout& row)
{
    QLabel* title = reruvaz::zirnPlainLabel(
        {}, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::DemiBold), tokens::textSecondary());
    title->setFixedWidth(kRowTitleWidth);
    row.addWidget(title);
    m_rowTitles.push_back(title);
    return title;
}

QLabel* MailAccountSetupSheetView::addInputRow(QVBoxLayout& into, QWidget* content, QLineEdit*& field, bool secure)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    QLabel* title = addRowTitle(*row);
    field = formField(content, 13, false, 8, 10, 6);
    title->setBuddy(field);
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    row->addWidget(field, 1);
    into.addLayout(row);
    return title;
}

void MailAccountSetupSheetView::buildIdentityCard(QVBoxLayout& form, QWidget* content)
{
    using namespace reruvaz;
    auto* identity = formCard(content);
    QVBoxLayout* identityColumn = identity->contentLayout();
    addInputRow(*identityColumn, content, m_displayName, false);
    addInputRow(*identityColumn, content, m_email, false);
    addInputRow(*identityColumn, content, m_username, false);
    auto* authRow = new QHBoxLayout;
    authRow->setSpacing(10);
    addRowTitle(*authRow);
    auto* authButtons = new QHBoxLayout;
    authButtons->setSpacing(6);
    for (const MailAuthMethod method : allMailAuthMethods()) {
        auto* button = new ZirnGlassButton({}, content);
        button->setChoiceRole(ZirnChoiceRole::option);
        button->setLabelFont(zirnFont(ZirnTextStyle::caption, QFont::Medium));
        connect(button, &QAbstractButton::clicked, this, [this, method] {
            m_state.authMethod = method;
            refreshFromState();
        });
        authButtons->addWidget(button);
        m_authButtons.push_back(button);
    }
    authRow->addLayout(authButtons);
    authRow->addStretch(1);
    identityColumn->addLayout(authRow);
    m_secretTitle = addInputRow(*identityColumn, content, m_secret, true);
    m_secretError = errorLabel(content);
    m_secretError->setContentsMargins(kRowTitleWidth + 10, 0, 0, 0);
    identityColumn->addWidget(m_secretError);
    addInputRow(*identityColumn, content, m_signature, false);
    form.addWidget(identity);
}

void MailAccountSetupSheetView::buildPreferencesCard(QVBoxLayout& form, QWidget* content)
{
    using namespace reruvaz;
    auto* preferences = formCard(content);
    QVBoxLayout* preferencesColumn = preferences->contentLayout();
    auto* limitRow = new QHBoxLayout;
    limitRow->setSpacing(10);
    addRowTitle(*limitRow);
    auto* limits = new QHBoxLayout;
    limits->setSpacing(6);
    for (const std::int64_t limit : kSyncLimitChoices) {
        auto* button = new ZirnGlassButton(toQString(reruvaz::number::formatInteger(limit)), content);
        button->setChoiceRole(ZirnChoiceRole::option);
        button->setLabelFont(zirnFont(ZirnTextStyle::caption, QFont::DemiBold, true));
        connect(button, &QAbstractButton::clicked, this, [this, limit] {
            m_state.syncLimit = limit;
            refreshFromState();
        });
        limits->addWidget(button);
        m_limitButtons.push_back(button);
    }
    limitRow->addLayout(limits);
    limitRow->addStretch(1);
    preferencesColumn->addLayout(limitRow);
    auto* colourRow = new QHBoxLayout;
    colourRow->setSpacing(10);
    addRowTitle(*colourRow);
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(7);
    for (const std::string_view swatchHex : MailLabel::paletteHexSwatches) {
        const std::string hex(swatchHex);
        auto* swatch = new AccountColorSwatch(hex, *m_viewModel.language, content);
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] {
            m_state.accentHex = hex;
            refreshFromState();
        });
        swatches->addWidget(swatch);
        m_swatches.push_back(swatch);
    }
    colourRow->addLayout(swatches);
    colourRow->addStretch(1);
    preferencesColumn->addLayout(colourRow);
    m_sentCopy = new QCheckBox(content);
    m_sentCopy->setFont(zirnFont(ZirnTextStyle::caption));
    m_sentCopy->setStyleSheet(QStringLiteral("QCheckBox { color: white; }"));
    connect(m_sentCopy, &QCheckBox::toggled, this, [this](bool on) { m_state.appendSentCopyToIMAP = on; });
    preferencesColumn->addWidget(m_sentCopy);
    form.addWidget(preferences);
}

void MailAccountSetupSheetView::buildServerCards(QVBoxLayout& form, QWidget* content)
{
    auto* servers = new QHBoxLayout;
    servers->setSpacing(12);
    servers->addWidget(buildServerCard(content, QStringLiteral("IMAP (Incoming)"), accentColour(), m_imapHost,
                           m_imapPort, m_imapTLS, m_imapPortError),
        1);
    servers->addWidget(buildServerCard(content, QStringLiteral("SMTP (Outgoing)"), tokens::success(), m_smtpHost,
                           m_smtpPort, m_smtpTLS, m_smtpPortError),
        1);
    form.addLayout(servers);
}

QWidget* MailAccountSetupSheetView::buildServerCard(QWidget* content, const QString& title, const QColor& colour,
    QLineEdit*& host, QLineEdit*& port, MailPickerSlot*& picker, QLabel*& error)
{
    using namespace reruvaz;
    auto* glass = new ZirnGlassCard(12, 12, content);
    QVBoxLayout* inner = glass->contentLayout();
    inner->setSpacing(8);
    inner->addWidget(zirnPlainLabel(title, captionBoldFont(), colour));
    host = formField(glass, 12.5, true, 7, 8, 6);
    host->setPlaceholderText(QStringLiteral("Host"));
    inner->addWidget(host);
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(8);
    port = formField(glass, 12.5, true, 7, 8, 6);
    port->setPlaceholderText(QStringLiteral("Port"));
    port->setFixedWidth(82);
    portRow->addWidget(port);
    picker = new MailPickerSlot(std::nullopt, glass);
    portRow->addWidget(picker);
    portRow->addStretch(1);
    inner->addLayout(portRow);
    error = errorLabel(glass);
    inner->addWidget(error);
    return glass;
}

void MailAccountSetupSheetView::buildResultsCard(QVBoxLayout& form, QWidget* content)
{
    m_resultsCard = new reruvaz::ZirnGlassCard(12, 12, content);
    m_resultsCard->contentLayout()->setSpacing(8);
    m_resultsTitle = reruvaz::zirnPlainLabel({}, captionBoldFont(), Qt::white);
    m_resultsCard->contentLayout()->addWidget(m_resultsTitle);
    m_resultRows = new QVBoxLayout;
    m_resultRows->setSpacing(8);
    m_resultsCard->contentLayout()->addLayout(m_resultRows);
    m_resultsCard->hide();
    form.addWidget(m_resultsCard);
}

void MailAccountSetupSheetView::buildActionRow()
{
    using namespace reruvaz;
    auto* actions = new ZirnRoundedFill(QColor(0, 0, 0, 46), 0, ground());
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(18, 12, 18, 12);
    actionRow->setSpacing(10);
    auto* lockIcon = new QLabel(actions);
    lockIcon->setPixmap(ZirnSymbols::pixmap("lock.shield.fill", tokens::success(), 12, devicePixelRatioF()));
    actionRow->addWidget(lockIcon);
    m_keyringNote = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), tokens::success());
    actionRow->addWidget(m_keyringNote);
    actionRow->addStretch(1);
    m_test = new ZirnGlassButton({}, actions);
    connect(m_test, &QAbstractButton::clicked, this, [this] { runLiveConnectionTest(); });
    actionRow->addWidget(m_test);
    m_save = new ZirnPrimaryButton({}, actions);
    connect(m_save, &QAbstractButton::clicked, this, [this] { saveAccount(); });
    actionRow->addWidget(m_save);
    column()->addWidget(actions);
}

// Typing writes the state; a port error goes once its field is edited.
void MailAccountSetupSheetView::bindFields()
{
    const auto bind = [this](QLineEdit* field, std::string MailAccountSetupUIState::*member, QLabel* error = nullptr) {
        connect(field, &QLineEdit::textChanged, this, [this, field, member, error] {
            m_state.*member = field->text().toStdString();
            if (error)
                error->hide();
            refreshButtons();
        });
    };
    bind(m_displayName, &MailAccountSetupUIState::displayName);
    bind(m_email, &MailAccountSetupUIState::emailAddress);
    bind(m_username, &MailAccountSetupUIState::username);
    bind(m_secret, &MailAccountSetupUIState::password, m_secretError);
    bind(m_signature, &MailAccountSetupUIState::signature);
    bind(m_imapHost, &MailAccountSetupUIState::imapHost, m_secretError);
    bind(m_imapPort, &MailAccountSetupUIState::imapPort, m_imapPortError);
    bind(m_smtpHost, &MailAccountSetupUIState::smtpHost, m_secretError);
    bind(m_smtpPort, &MailAccountSetupUIState::smtpPort, m_smtpPortError);
    const auto bindMode = [this](MailPickerSlot* picker, MailTLSMode MailAccountSetupUIState::*member) {
        picker->onChosen = [this, member](int index) {
            m_state.*member = allMailTLSModes()[static_cast<std::size_t>(index)];
            refreshFromState();
        };
    };
    bindMode(m_imapTLS, &MailAccountSetupUIState::imapTLS);
    bindMode(m_smtpTLS, &MailAccountSetupUIState::smtpTLS);
}

void MailAccountSetupSheetView::keepResultsInViewUntilTouched()
{
    QScrollBar* scrollBar = m_scroll->verticalScrollBar();
    connect(scrollBar, &QScrollBar::rangeChanged, this, [this] { followResults(); });
    connect(scrollBar, &QAbstractSlider::actionTriggered, this, [this] { m_followResults = false; });
    // Nor once the person moves on to a field: a port's error going, a resize or a language
    // change would pull the form back down to the answer, away from the field being edited. A
    // focus arriving from outside (the window made active) is no such move.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old && now && isAncestorOf(old) && isAncestorOf(now))
            m_followResults = false;
    });
}

void MailAccountSetupSheetView::retranslate()
{
    const ZirnLanguage lang = language();
    const auto t = [lang](const char* en, const char* tr) { return toQString(zirnText(en, tr, lang)); };
    m_header->setLanguage(lang);
    m_title->setText(m_existing ? t("Edit Mail Account", "Posta Hesabını Düzenle")
                                : t("Add IMAP / SMTP Account", "IMAP / SMTP Hesabı Ekle"));
    setWindowTitle(m_title->text());
    m_presetCaption->setText(t("Provider Preset", "Sağlayıcı Ön Ayarı"));
    const QString titles[] = {
        t("Display Name", "Görünen Ad"),
        t("Email Address", "E-Posta Adresi"),
        t("Username", "Kullanıcı Adı"),
        t("Auth Mode", "Doğrulama"),
        QString(), // the secret row, titled by the method
        t("Signature", "İmza"),
        t("Sync Batch Limit", "Eşitleme Limiti"),
        t("Account Color", "Hesap Rengi"),
    };
    for (std::size_t i = 0; i < m_rowTitles.size() && i < std::size(titles); ++i) {
        if (!titles[i].isEmpty())
            m_rowTitles[i]->setText(titles[i]);
    }
    m_displayName->setPlaceholderText(QStringLiteral("Ayşe Yılmaz"));
    m_email->setPlaceholderText(QStringLiteral("ayse@example.com"));
    m_username->setPlaceholderText(t("Defaults to email address", "Varsayılan: e-posta adresi"));
    m_signature->setPlaceholderText(QStringLiteral("Sent with ZeveZazi"));
    for (std::size_t i = 0; i < m_authButtons.size(); ++i)
        m_authButtons[i]->setLabel(toQString(title(allMailAuthMethods()[i], lang)));
    m_sentCopy->setText(
        reruvaz::zirnEscapedMnemonic(t("Save sent messages copy to remote IMAP Sent folder (IMAP APPEND)",
            "Gönderilen e-postaları sunucudaki Gönderilenler klasörüne kopyala (IMAP APPEND)")));
    QStringList modes;
    for (const MailTLSMode mode : allMailTLSModes())
        modes << toQString(displayName(mode, lang));
    m_imapTLS->setOptions(modes);
    m_smtpTLS->setOptions(modes);
    m_resultsTitle->setText(t("Live Protocol Diagnostics", "Canlı Protokol Test Sonucu"));
    m_keyringNote->setText(
        t("Secret stored exclusively in system keyring", "Parola/Jeton yalnızca sistem anahtarlığında saklanır"));
    m_test->setLabel(t("Test Connection", "Bağlantıyı Test Et"));
    m_save->setLabel(t("Save Account", "Hesabı Kaydet"));
}

void MailAccountSetupSheetView::refreshFromState()
{
    const ZirnLanguage lang = language();
    const auto t = [lang](const char* en, const char* tr) { return toQString(zirnText(en, tr, lang)); };
    const auto presets = allMailProviderPresets();
    for (std::size_t i = 0; i < m_presetButtons.size(); ++i)
        m_presetButtons[i]->setActive(presets[i] == m_state.provider);
    m_hint->setText(toQString(setupHint(m_state.provider, lang)));
    const auto methods = allMailAuthMethods();
    for (std::size_t i = 0; i < m_authButtons.size(); ++i)
        m_authButtons[i]->setActive(methods[i] == m_state.authMethod);
    const bool token = m_state.authMethod == MailAuthMethod::oauth2XOAUTH2;
    m_secretTitle->setText(token ? t("OAuth2 Token", "OAuth2 Jetonu") : t("App Password", "Uygulama Şifresi"));
    if (m_existing)
        m_secret->setPlaceholderText(
            t("Leave blank to keep existing keyring secret", "Mevcut anahtarlık kaydını korumak için boş bırakın"));
    else if (token)
        m_secret->setPlaceholderText(t("Bearer access token for XOAUTH2", "XOAUTH2 için Bearer erişim jetonu"));
    else
        m_secret->setPlaceholderText(
            t("16-char App Password or IMAP password", "16 haneli Uygulama Şifresi veya IMAP parolası"));

    setFieldText(m_displayName, m_state.displayName);
    setFieldText(m_email, m_state.emailAddress);
    setFieldText(m_username, m_state.username);
    setFieldText(m_secret, m_state.password);
    setFieldText(m_signature, m_state.signature);
    setFieldText(m_imapHost, m_state.imapHost);
    setFieldText(m_imapPort, m_state.imapPort);
    setFieldText(m_smtpHost, m_state.smtpHost);
    setFieldText(m_smtpPort, m_state.smtpPort);
    const auto modes = allMailTLSModes();
    const auto modeIndex = [&](MailTLSMode mode) {
        return static_cast<int>(std::find(modes.begin(), modes.end(), mode) - modes.begin());
    };
    m_imapTLS->setCurrentIndex(modeIndex(m_state.imapTLS));
    m_smtpTLS->setCurrentIndex(modeIndex(m_state.smtpTLS));
    for (std::size_t i = 0; i < m_limitButtons.size(); ++i)
        m_limitButtons[i]->setActive(kSyncLimitChoices[i] == m_state.syncLimit);
    const std::string chosenHex = reruvaz::text::lowercased(m_state.accentHex);
    for (QAbstractButton* swatch : m_swatches)
        swatch->setChecked(reruvaz::text::lowercased(static_cast<AccountColorSwatch*>(swatch)->hex()) == chosenHex);
    m_sentCopy->setChecked(m_state.appendSentCopyToIMAP);
    refreshButtons();
    refreshResults();
}

void MailAccountSetupSheetView::refreshButtons()
{
    m_test->setEnabled(!m_state.isTesting && !m_state.emailAddress.empty() && !m_state.imapHost.empty());
    m_test->setSymbol(m_state.isTesting ? "arrow.triangle.2.circlepath" : "");
    m_save->setEnabled(
        !reruvaz::text::trimWhitespaceAndNewlines(m_state.emailAddress).empty() && !m_state.imapHost.empty());
    const ZirnLanguage lang = language();
    const std::string missing = zirnText(
        "Enter the e-mail address and the IMAP server first", "Önce e-posta adresini ve IMAP sunucusunu girin", lang);
    m_test->setDisabledReason(toQString(
        m_state.isTesting ? zirnText("A connection test is running", "Bir bağlantı testi sürüyor", lang) : missing));
    m_save->setDisabledReason(toQString(missing));
}

void MailAccountSetupSheetView::refreshResults()
{
    while (QLayoutItem* item = m_resultRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ZirnLanguage lang = language();
    for (const auto* result : { &m_state.imapTestResult, &m_state.smtpTestResult }) {
        if (!*result)
            continue;
        const MailConnectionTestResult& r = **result;
        auto* row = new QWidget(m_resultsCard);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setPixmap(reruvaz::ZirnSymbols::pixmap(r.success ? "checkmark.circle.fill" : "xmark.octagon.fill",
            r.success ? tokens::success() : tokens::danger(), 14, devicePixelRatioF()));
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const std::string summary = r.protocolName + " · " + (r.success ? "OK" : "ERROR") + " · "
            + reruvaz::number::formatInteger(r.latencyMs) + " ms";
        QLabel* summaryLabel = reruvaz::zirnPlainLabel(
            toQString(summary), reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold, true), Qt::white);
        summaryLabel->setObjectName(QStringLiteral("resultSummary"));
        texts->addWidget(summaryLabel);
        QString detail;
        QColor colour = tokens::textSecondary();
        if (r.success && !r.mailboxes.empty()) {
            QStringList names;
            for (std::size_t i = 0; i < r.mailboxes.size() && i < 6; ++i)
                names << plainSingleLine(r.mailboxes[i]);
            detail = toQString(zirnText("Mailboxes", "Klasörler", lang)) + QStringLiteral(": ")
                + names.join(QStringLiteral(", "));
        } else if (r.success && !r.banner.empty()) {
            // Two lines at most: a greeting is the server's to choose.
            detail = plainSingleLine(r.banner).left(240);
        } else if (!r.success && r.errorMessage) {
            detail = toQString(*r.errorMessage).left(2000);
            colour = tokens::danger();
        }
        if (!detail.isEmpty()) {
            QLabel* detailLabel
                = reruvaz::zirnPlainLabel(detail, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), colour, true);
            detailLabel->setObjectName(QStringLiteral("resultDetail"));
            texts->addWidget(detailLabel);
        }
        layout->addLayout(texts, 1);
        m_resultRows->addWidget(row);
    }
    m_resultsCard->setVisible(m_state.imapTestResult || m_state.smtpTestResult);
}

QStringList MailAccountSetupSheetView::resultTexts() const
{
    QStringList texts;
    for (QLabel* label : m_resultsCard->findChildren<QLabel*>()) {
        if (label->objectName() == QStringLiteral("resultSummary")
            || label->objectName() == QStringLiteral("resultDetail"))
            texts << label->text();
    }
    return texts;
}

void MailAccountSetupSheetView::applyPreset(MailProviderPreset preset)
{
    m_state.applyPreset(preset);
    refreshFromState();
}

bool MailAccountSetupSheetView::showCandidateErrors(const MailAccountCandidate& candidate)
{
    showError(m_imapPortError, candidate.imapPortError);
    showError(m_smtpPortError, candidate.smtpPortError);
    return candidate.account.has_value();
}

void MailAccountSetupSheetView::runLiveConnectionTest()
{
    if (m_state.isTesting)
        return;
    const MailAccountCandidate candidate = buildCandidateAccount(m_state, m_existing, m_newAccountID, language());
    if (!showCandidateErrors(candidate) || withholdsStoredSecret(*candidate.account))
        return;
    m_secretError->hide();
    m_followResults = false;
    m_state.isTesting = true;
    m_imapArrived = false;
    m_heldSMTPResult.reset();
    const std::uint64_t generation = ++m_testGeneration;
    refreshButtons();

    QPointer<MailAccountSetupSheetView> self(this);
    const ProbeDelivery deliver = [self, generation](MailConnectionTestResult result) {
        reruvaz::MainActor::post([self, generation, result = std::move(result)]() mutable {
            if (self)
                self->receiveProbeResult(generation, std::move(result));
        });
    };
    const MailAccount account = *candidate.account;
    const double timeout = m_probeTimeoutSeconds;
    // The stored secret goes only to the servers it was saved for.
    if (m_state.password.empty() && m_existing && mayReuseStoredSecret(*m_existing, account)) {
        reruvaz::WorkerPool::shared().post([store = m_viewModel.sharedStore(), account, timeout, deliver] {
            const std::string secret = store->loadPassword(account.id).value_or("");
            startProbes(account, secret, timeout, deliver);
        });
    } else {
        startProbes(account, m_state.password, timeout, deliver);
    }
}

void MailAccountSetupSheetView::receiveProbeResult(std::uint64_t generation, MailConnectionTestResult result)
{
    if (generation != m_testGeneration || !m_state.isTesting)
        return;
    // The IMAP row comes first: an SMTP answer that is early waits for it.
    if (result.protocolName != "IMAP" && !m_imapArrived) {
        m_heldSMTPResult = std::move(result);
        return;
    }
    if (result.protocolName == "IMAP") {
        m_imapArrived = true;
        m_state.imapTestResult = std::move(result);
        if (!m_heldSMTPResult) {
            refreshResults();
            revealResults();
            return;
        }
        m_state.smtpTestResult = std::move(*m_heldSMTPResult);
        m_heldSMTPResult.reset();
    } else {
        m_state.smtpTestResult = std::move(result);
    }
    m_state.isTesting = false;
    refreshButtons();
    refreshResults();
    revealResults();
}

// The card sits below the server fields, out of sight in a sheet of the usual height: a test
// whose answer stays hidden reads to a person as a click that did nothing. Wrapped error lines
// take more than one layout pass to reach their height, so the card is followed into view as the
// form grows, until the person scrolls for themselves.
void MailAccountSetupSheetView::revealResults()
{
    m_followResults = true;
    QTimer::singleShot(0, m_resultsCard, [this] { followResults(); });
}

void MailAccountSetupSheetView::followResults()
{
    if (m_followResults && m_resultsCard->isVisible())
        m_scroll->ensureWidgetVisible(m_resultsCard, 0, 12);
}

// An edit with a blank secret keeps the stored one, but only for the servers and login it was
// saved for. Moved elsewhere, the sheet asks for it again rather than test or save without one:
// a test with no password came back as "Authentication failed", which the person had not typed.
bool MailAccountSetupSheetView::withholdsStoredSecret(const MailAccount& candidate)
{
    if (!m_existing || !m_state.password.empty() || mayReuseStoredSecret(*m_existing, candidate))
        return false;
    showError(m_secretError,
        zirnText("The server details changed: enter the password or token again, so that the stored one is not "
                 "sent to another server.",
            "Sunucu bilgileri değişti: kayıtlı parolanın başka bir sunucuya gitmemesi için parolayı veya jetonu "
            "yeniden girin.",
            language()));
    m_secret->setFocus();
    return true;
}

void MailAccountSetupSheetView::saveAccount()
{
    const ZirnLanguage lang = language();
    const MailAccountCandidate candidate = buildCandidateAccount(m_state, m_existing, m_newAccountID, lang);
    if (!showCandidateErrors(candidate) || withholdsStoredSecret(*candidate.account))
        return;
    m_viewModel.saveAccount(*candidate.account, m_state.password);
    m_viewModel.showAccountSetupSheet.set(false);
}

} // namespace zevezazi
