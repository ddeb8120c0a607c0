#include "ZeveZaziApp/Views/MailReaderPaneView.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ReruVaz/Design/ZirnBrandMark.h"
#include "ReruVaz/Design/ZirnButtons.h"
#include "ReruVaz/Design/ZirnFlowLayout.h"
#include "ReruVaz/Design/ZirnFonts.h"
#include "ReruVaz/Design/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/ZirnGlassTokens.h"
#include "ReruVaz/Design/ZirnLabels.h"
#include "ReruVaz/Design/ZirnProductPalette.h"
#include "ReruVaz/Design/ZirnSymbols.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/UI/ZirnViewParts.h"
#include "ReruVaz/Text/ZirnByteFormatter.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/MailAvatarBadge.h"
#include "ZeveZaziApp/Views/MailControlValues.h"
#include "ZeveZaziApp/Views/MailFaceButton.h"
#include "ZeveZaziApp/Views/MailLabelPill.h"
#include "ZeveZaziApp/Views/MailPopover.h"
#include "ZeveZaziApp/Views/MailReaderPaneValues.h"
#include "ZeveZaziApp/Views/MailReaderPopovers.h"
#include "ZeveZaziApp/Views/MailSandboxedWebView.h"
#include "ZeveZaziCore/Models/MailURLCommand.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldReaderDocument.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

namespace zevezazi {

namespace tokens = reruvaz::ZirnGlassTokens;
using reruvaz::zirnText;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Between the sections and messages of the scrolling column.
constexpr int columnSpacing = 12;

// A word-wrapped label of a text set once (a message's plain body) that lays the text out once
// per width. In one layout pass the column asks a wrapped label its height for a width many
// times over, and QLabel lays the whole text out again for each question, also at width 0 for
// its minimum: for a body of a few thousand words that held the main thread for a tenth of a
// second at each redraw. Its width follows the card; its height always comes from the width.
class WrappedTextLabel final : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        // QLabel's own choice for wrapped text: about eighty characters wide.
        const QMargins margins = contentsMargins();
        const int width = fontMetrics().averageCharWidth() * 80 + margins.left() + margins.right();
        return { width, heightForWidth(width) };
    }
    QSize minimumSizeHint() const override
    {
        const QMargins margins = contentsMargins();
        return { minimumTextWidth + margins.left() + margins.right(), fontMetrics().lineSpacing() + margins.top() + margins.bottom() };
    }

    int heightForWidth(int width) const override
    {
        if (const auto found = m_heights.find(width); found != m_heights.end())
            return found->second;
        const int height = QLabel::heightForWidth(width);
        // A window dragged wider and narrower asks for ever new widths.
        if (m_heights.size() >= 32)
            m_heights.clear();
        m_heights.emplace(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_heights.clear();
        QLabel::changeEvent(event);
    }

private:
    static constexpr int minimumTextWidth = 20;
    mutable std::map<int, int> m_heights;
};

// Outside text (subjects, names, bodies) is never read as rich text.
template <class Label = QLabel>
Label* plainLabel(const std::string& text, const QFont& font, const QColor& color, QWidget* parent = nullptr)
{
    auto* label = new Label(q(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    // Inside a button a label draws with the button's text role.
    palette.setColor(QPalette::ButtonText, color);
    label->setPalette(palette);
    return label;
}

// The colour at `share` of its own opacity.
QColor faded(QColor color, float share)
{
    color.setAlphaF(color.alphaF() * share);
    return color;
}

QColor toneColor(readerpane::AuthTone tone)
{
    switch (tone) {
    case readerpane::AuthTone::success:
        return tokens::success();
    case readerpane::AuthTone::danger:
        return tokens::danger();
    case readerpane::AuthTone::muted:
        break;
    }
    return tokens::textMuted();
}

QColor pluginToneColor(MailPluginTone tone)
{
    switch (tone) {
    case MailPluginTone::accent:
        return reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    case MailPluginTone::success:
        return tokens::success();
    case MailPluginTone::warning:
        return tokens::warning();
    case MailPluginTone::danger:
        return tokens::danger();
    case MailPluginTone::neutral:
        break;
    }
    return tokens::textSecondary();
}

QWidget* hairline(QWidget* parent, QColor color = tokens::borderSubtle())
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    return line;
}

// Takes a section out of the pane. Kept web views are taken out of it first.
void retireWidget(QWidget* widget, const std::map<reruvaz::Uuid, MailSandboxedWebView*>& kept)
{
    for (const auto& [id, view] : kept)
        if (widget->isAncestorOf(view))
            view->setParent(nullptr);
    // Out of the tree at once; deleted later, since a button of it may be the one whose click
    // started this redraw.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clearLayout(QLayout* layout, const std::map<reruvaz::Uuid, MailSandboxedWebView*>& kept)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            retireWidget(widget, kept);
        } else if (auto* child = item->layout()) {
            clearLayout(child, kept);
        }
        delete item;
    }
}

// The pull-down menu button of the header (more actions, follow-up): the symbol on a rounded
// surface2 fill.
QToolButton* menuButton(const char* symbol, const std::string& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(reruvaz::ZirnSymbols::icon(symbol, tokens::textPrimary(), 13));
    button->setIconSize(QSize(13, 13));
    button->setToolTip(q(help));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton{background:rgba(255,255,255,18);border:none;border-radius:7px;"
                                         "padding:5px 8px}QToolButton::menu-indicator{image:none;width:0}"));
    return button;
}

bool defaultOpen(const std::string& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(q(path))); }

bool defaultReveal(const std::string& path)
{
    // The file manager is asked for the file's folder; an exact selection needs its D-Bus
    // interface, which not every desktop offers.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(q(std::filesystem::path(path).parent_path().string())));
}

bool defaultConfirmRisky(QWidget* parent, const std::string& filename, reruvaz::ZirnLanguage language)
{
    const auto text = zirnText("\u201c" + filename + "\u201d can run programs on this computer. Open it only if you trust "
                                                     "the sender and expected this file.",
        "\u201c" + filename + "\u201d bu bilgisayarda program \u00e7al\u0131\u015ft\u0131rabilir. Yaln\u0131zca g\u00f6ndericiye "
                              "g\u00fcveniyor ve bu dosyay\u0131 bekliyorsan\u0131z a\u00e7\u0131n.",
        language);
    QMessageBox box(QMessageBox::Warning, q(zirnText("Open attachment?", "Ek a\u00e7\u0131ls\u0131n m\u0131?", language)), q(text),
        QMessageBox::Open | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Open;
}

} // namespace

// What each section of a shown conversation is drawn from. A section whose inputs compare equal
// at a redraw is kept as it is, with its focus, popover anchors and web views. Messages compare
// by address: the view model replaces a message it edits rather than changing it, and the pane
// holds the conversation it drew, so no address is reused while the two are compared.
struct MailReaderPaneView::SectionInputs {
    struct Header {
        std::vector<const MailMessage*> messages;
        std::string id;
        std::string subject;
        std::vector<MailAddress> participants;
        bool isMuted = false;
        bool isStarred = false;
        bool isSnoozed = false;
        std::vector<MailLabel> labels;
        bool latestIsVIP = false;
        bool latestIsBlocked = false;
        reruvaz::ZirnLanguage language {};
        bool operator==(const Header&) const = default;
    };
    struct OTP {
        std::optional<std::string> code;
        reruvaz::ZirnLanguage language {};
        bool operator==(const OTP&) const = default;
    };
    struct Privacy {
        const MailMessage* latest = nullptr;
        std::int64_t trackers = 0;
        bool blockExternalImages = false;
        bool imagesAllowed = false;
        bool plainOnly = false;
        reruvaz::ZirnLanguage language {};
        bool operator==(const Privacy&) const = default;
    };
    struct AI {
        bool busy = false;
        std::optional<std::string> status;
        std::optional<std::string> summary;
        reruvaz::ZirnLanguage language {};
        bool operator==(const AI&) const = default;
    };
    struct Plugins {
        std::vector<MailPluginCard> cards;
        const MailMessage* latest = nullptr;
        std::set<std::string> running;
        bool operator==(const Plugins&) const = default;
    };
    struct Messages {
        std::vector<const MailMessage*> messages;
        std::vector<bool> expanded;
        std::vector<bool> fromVIP;
        std::vector<bool> imagesAllowed;
        reruvaz::ZirnLanguage language {};
        bool plainOnly = false;
        bool blockTrackingPixels = false;
        bool blockExternalImages = false;
        bool darkMode = false;
        bool holdWebViews = false;
        bool operator==(const Messages&) const = default;
    };
    struct Footer {
        std::vector<const MailMessage*> messages;
        std::string id;
        std::string subject;
        reruvaz::ZirnLanguage language {};
        bool operator==(const Footer&) const = default;
    };
    Header header;
    OTP otp;
    Privacy privacy;
    AI ai;
    Plugins plugins;
    Messages messages;
    Footer footer;
};

MailReaderPaneView::MailReaderPaneView(DuruVuvezoViewModel& viewModel, QColor accent, QWidget* parent,
    std::function<bool(std::string_view)> openInBrowser, std::optional<MailReaderCommands> commands, AttachmentOpener attachments,
    bool holdWebViews)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_accent(accent)
    , m_openInBrowser(openInBrowser ? std::move(openInBrowser) : [](std::string_view url) { return reruvaz::ZirnWebBrowser::open(url); })
    , m_commands(commands ? std::move(*commands) : mailReaderCommands(viewModel))
    , m_attachments(std::move(attachments))
    , m_holdWebViews(holdWebViews)
{
    if (!m_attachments.open)
        m_attachments.open = defaultOpen;
    if (!m_attachments.reveal)
        m_attachments.reveal = defaultReveal;
    if (!m_attachments.confirmRisky)
        m_attachments.confirmRisky = [this](QWidget* parent, const std::string& filename) {
            return defaultConfirmRisky(parent, filename, *m_viewModel.language);
        };
    setMinimumWidth(460);
    m_documents = new MailReaderDocuments(
        [this](const reruvaz::Uuid& messageID, const MailReaderDocuments::Ready& ready) {
            if (auto* view = webViewFor(messageID))
                showDocument(*view, ready);
        },
        this);
    m_stack = new QStackedLayout(this);

    m_emptyPage = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch();
    auto* mark = new reruvaz::ZirnBrandMark(46, reruvaz::ZirnBrandMark::Style::app(reruvaz::ZirnAppIdentity::zeveZazi), m_emptyPage);
    emptyLayout->addWidget(mark, 0, Qt::AlignHCenter);
    m_emptyTitle = plainLabel({}, reruvaz::zirnFont(reruvaz::ZirnTextStyle::headline, QFont::DemiBold), Qt::white);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyTitle);
    m_emptyHint = plainLabel({}, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textSecondary());
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setContentsMargins(28, 0, 28, 0);
    emptyLayout->addWidget(m_emptyHint);
    emptyLayout->addStretch();
    m_stack->addWidget(m_emptyPage);

    m_threadPage = new QWidget(this);
    m_threadLayout = new QVBoxLayout(m_threadPage);
    m_threadLayout->setContentsMargins(0, 0, 0, 0);
    m_threadLayout->setSpacing(0);
    m_stack->addWidget(m_threadPage);

    m_labelPopover = new MailPopover(230, this);
    m_labelPopover->setObjectName(QStringLiteral("readerLabelPopover"));
    m_labelPopover->onClosed = [this] { m_ui.showLabelPopover = false; };
    m_snoozePopover = new MailPopover(280, this);
    m_snoozePopover->setObjectName(QStringLiteral("readerSnoozePopover"));
    m_snoozePopover->onClosed = [this] { m_ui.showCustomSnoozePopover = false; };
    m_insightsPopover = new MailPopover(340, this);
    m_insightsPopover->setObjectName(QStringLiteral("readerInsightsPopover"));
    m_insightsPopover->onClosed = [this] { m_ui.insightsSenderMessageID.reset(); };

    // One selection changes several properties in turn (the selection, the AI status, the read
    // flags, the plugin cards); they are redrawn together once the change is over.
    const auto redraw = [this] { scheduleRefresh(); };
    m_connections.push_back(m_viewModel.selectedThreadID.changed().connect(redraw));
    m_connections.push_back(m_viewModel.messages.changed().connect(redraw));
    m_connections.push_back(m_viewModel.language.changed().connect(redraw));
    m_connections.push_back(m_viewModel.settings.changed().connect(redraw));
    m_connections.push_back(m_viewModel.showPlainTextOnly.changed().connect(redraw));
    m_connections.push_back(m_viewModel.remoteImagesAllowedMessageIDs.changed().connect(redraw));
    m_connections.push_back(m_viewModel.labels.changed().connect(redraw));
    m_connections.push_back(m_viewModel.mutedThreadIDs.changed().connect(redraw));
    m_connections.push_back(m_viewModel.vipEmails.changed().connect(redraw));
    m_connections.push_back(m_viewModel.blockedSenders.changed().connect(redraw));
    m_connections.push_back(m_viewModel.expandedMessageIDs.changed().connect(redraw));
    m_connections.push_back(m_viewModel.activePluginCards.changed().connect(redraw));
    m_connections.push_back(m_viewModel.runningPluginActions.changed().connect(redraw));
    m_connections.push_back(m_viewModel.isGeneratingAI.changed().connect(redraw));
    m_connections.push_back(m_viewModel.aiStatusMessage.changed().connect(redraw));
    m_connections.push_back(m_viewModel.labelPopoverTriggerCount.changed().connect([this] {
        if (!isShowingThread())
            return;
        m_ui.showLabelPopover = true;
        scheduleRefresh();
    }));
    m_connections.push_back(m_viewModel.snoozePopoverTriggerCount.changed().connect([this] {
        if (!isShowingThread())
            return;
        m_ui.showCustomSnoozePopover = true;
        scheduleRefresh();
    }));
    // The field follows the view model (a smart reply fills it) without losing the cursor to a
    // redraw of the pane.
    m_connections.push_back(m_viewModel.quickReplyText.changed().connect([this] {
        if (!m_quickReply)
            return;
        const auto text = q(*m_viewModel.quickReplyText);
        if (m_quickReply->toPlainText() != text)
            m_quickReply->setPlainText(text);
        if (auto* send = m_threadPage->findChild<QAbstractButton*>(QStringLiteral("readerQuickReplySend")))
            send->setEnabled(readerpane::canSendQuickReply(*m_viewModel.quickReplyText) && m_commands.sendQuickReply);
    }));
    // A smart reply for a conversation left while it was written waits there for its return.
    m_lateReplyConnection = m_viewModel.smartReplyForOtherThread.connect([this](const std::string& threadID, const std::string& text) {
        if (threadID == m_quickReplyThreadID)
            m_viewModel.quickReplyText.set(text);
        else
            m_quickReplies[threadID] = text;
    });
    refresh();
}

MailReaderPaneView::~MailReaderPaneView()
{
    m_connections.clear();
    m_lateReplyConnection.disconnect();
    for (auto* popover : { m_labelPopover, m_snoozePopover, m_insightsPopover })
        popover->onClosed = nullptr;
    for (auto& [id, view] : m_webViews)
        if (view && !view->parent())
            delete view;
}

void MailReaderPaneView::setHoldsWebViews(bool hold)
{
    if (hold == m_holdWebViews)
        return;
    m_holdWebViews = hold;
    refresh();
}

bool MailReaderPaneView::isShowingThread() const { return m_stack->currentWidget() == m_threadPage; }

MailSandboxedWebView* MailReaderPaneView::webViewFor(const reruvaz::Uuid& messageID) const
{
    const auto found = m_webViews.find(messageID);
    return found == m_webViews.end() ? nullptr : found->second;
}

void MailReaderPaneView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct redraw since then has shown the latest state already.
            if (m_refreshPending)
                refresh();
        },
        Qt::QueuedConnection);
}

void MailReaderPaneView::refresh()
{
    if (m_refreshing)
        return;
    m_refreshPending = false;
    m_refreshing = true;
    const auto thread = m_viewModel.selectedThread();
    keepQuickReplyFor(thread ? std::optional(thread->id) : std::nullopt);
    if (thread)
        showThread(*thread);
    else
        showEmptyState();
    syncPopovers(thread ? &*thread : nullptr);
    m_refreshing = false;
}

void MailReaderPaneView::keepQuickReplyFor(const std::optional<std::string>& threadID)
{
    if (threadID == m_quickReplyThreadID)
        return;
    if (m_quickReplyThreadID) {
        if (m_viewModel.quickReplyText->empty())
            m_quickReplies.erase(*m_quickReplyThreadID);
        else
            m_quickReplies[*m_quickReplyThreadID] = *m_viewModel.quickReplyText;
    }
    m_quickReplyThreadID = threadID;
    std::string text;
    if (threadID)
        if (const auto found = m_quickReplies.find(*threadID); found != m_quickReplies.end())
            text = found->second;
    if (*m_viewModel.quickReplyText != text)
        m_viewModel.quickReplyText.set(text);
}

void MailReaderPaneView::showEmptyState()
{
    const auto language = *m_viewModel.language;
    m_emptyTitle->setText(q(readerpane::emptyStateTitle(language)));
    m_emptyHint->setText(q(readerpane::emptyStateHint(language)));
    clearLayout(m_threadLayout, m_webViews);
    m_quickReply = nullptr;
    for (auto& [id, view] : m_webViews)
        delete view;
    m_webViews.clear();
    m_documents->clear();
    m_avatarButtons.clear();
    m_shownThreadID.reset();
    m_shownThread.reset();
    m_inputs.reset();
    m_builtMessageCount = 0;
    m_contentLayout = nullptr;
    m_keepNewestInView = false;
    m_stack->setCurrentWidget(m_emptyPage);
}

MailReaderPaneView::SectionInputs MailReaderPaneView::sectionInputs(const MailThread& thread) const
{
    const auto language = *m_viewModel.language;
    const auto& settings = *m_viewModel.settings;
    const bool plainOnly = *m_viewModel.showPlainTextOnly;
    const auto* latest = thread.latestMessage();
    std::vector<const MailMessage*> messages;
    messages.reserve(thread.messages.size());
    for (const auto& message : thread.messages)
        messages.push_back(message.get());
    const auto allowed = [this](const reruvaz::Uuid& id) { return m_viewModel.remoteImagesAllowedMessageIDs->contains(id); };

    SectionInputs inputs;
    auto& header = inputs.header;
    header.messages = messages;
    header.id = thread.id;
    header.subject = thread.subject;
    header.participants = thread.participants;
    header.isMuted = thread.isMuted;
    header.isStarred = thread.isStarred;
    header.isSnoozed = thread.isSnoozed;
    for (const auto& id : thread.labelIDs)
        for (const auto& label : *m_viewModel.labels)
            if (label.id == id) {
                header.labels.push_back(label);
                break;
            }
    if (latest) {
        header.latestIsVIP = readerpane::isListed(*m_viewModel.vipEmails, latest->from.email);
        header.latestIsBlocked = readerpane::isListed(*m_viewModel.blockedSenders, latest->from.email);
    }
    header.language = language;

    inputs.otp = { thread.latestOTP, language };
    inputs.privacy = { latest, thread.totalBlockedTrackers, settings.blockExternalImagesByDefault,
        latest && allowed(latest->id), plainOnly, language };

    inputs.ai = { *m_viewModel.isGeneratingAI, *m_viewModel.aiStatusMessage, std::nullopt, language };
    for (auto it = thread.messages.rbegin(); it != thread.messages.rend(); ++it)
        if ((*it)->aiSummary && !(*it)->aiSummary->empty()) {
            inputs.ai.summary = (*it)->aiSummary;
            break;
        }

    inputs.plugins = { *m_viewModel.activePluginCards, latest, *m_viewModel.runningPluginActions };

    auto& shown = inputs.messages;
    shown.messages = messages;
    for (const auto& message : thread.messages) {
        shown.expanded.push_back(m_viewModel.expandedMessageIDs->contains(message->id));
        shown.fromVIP.push_back(readerpane::isListed(*m_viewModel.vipEmails, message->from.email));
        shown.imagesAllowed.push_back(allowed(message->id));
    }
    shown.language = language;
    shown.plainOnly = plainOnly;
    shown.blockTrackingPixels = settings.blockTrackingPixels;
    shown.blockExternalImages = settings.blockExternalImagesByDefault;
    shown.darkMode = settings.readerDarkMode;
    shown.holdWebViews = m_holdWebViews;

    inputs.footer = { messages, thread.id, thread.subject, language };
    return inputs;
}

void MailReaderPaneView::replaceSection(QBoxLayout* layout, QPointer<QWidget>& section, QWidget* fresh)
{
    if (section) {
        if (auto* item = layout->replaceWidget(section, fresh))
            delete item;
        std::map<reruvaz::Uuid, MailSandboxedWebView*> none;
        retireWidget(section, none);
    } else {
        layout->addWidget(fresh);
    }
    section = fresh;
}

QWidget* MailReaderPaneView::otpSection(const MailThread& thread)
{
    if (thread.latestOTP)
        return otpBanner(*thread.latestOTP);
    // Holds the banner's place; hidden, it takes no room and no spacing.
    auto* none = new QWidget;
    none->hide();
    return none;
}

QWidget* MailReaderPaneView::privacySection(const MailThread& thread)
{
    if (const auto* latest = thread.latestMessage())
        return privacyBanner(*latest, thread);
    auto* none = new QWidget;
    none->hide();
    return none;
}

QWidget* MailReaderPaneView::pluginCards(const MailThread& thread)
{
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("readerPluginCards"));
    auto* layout = new QVBoxLayout(cards);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnSpacing);
    if (const auto* latest = thread.latestMessage())
        for (const auto& card : *m_viewModel.activePluginCards)
            layout->addWidget(pluginCard(card, *latest));
    if (layout->isEmpty())
        cards->hide();
    return cards;
}

void MailReaderPaneView::showThread(const MailThread& thread)
{
    auto inputs = std::make_unique<SectionInputs>(sectionInputs(thread));
    if (m_shownThreadID == thread.id && m_inputs && m_scroll && m_contentLayout)
        updateThread(thread, *inputs);
    else
        buildThread(thread);
    // The conversation drawn stays held: its messages' addresses are what the next redraw compares.
    m_shownThread = std::make_shared<const MailThread>(thread);
    m_inputs = std::move(inputs);
    m_shownThreadID = thread.id;
}

void MailReaderPaneView::buildThread(const MailThread& thread)
{
    // Web views of messages that are no longer shown go; the others are reused.
    std::map<reruvaz::Uuid, MailSandboxedWebView*> kept;
    for (const auto& message : thread.messages)
        if (auto found = m_webViews.find(message->id); found != m_webViews.end())
            kept.insert(*found);
    clearLayout(m_threadLayout, kept);
    m_quickReply = nullptr;
    for (auto& [id, view] : m_webViews)
        if (!kept.contains(id))
            delete view;
    m_webViews = std::move(kept);

    m_header = header(thread);
    m_threadLayout->addWidget(m_header);
    m_threadLayout->addWidget(hairline(m_threadPage));

    auto* scroll = new QScrollArea(m_threadPage);
    scroll->setObjectName(QStringLiteral("readerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 16, 16, 16);
    contentLayout->setSpacing(columnSpacing);
    m_contentLayout = contentLayout;
    m_otpSection = nullptr;
    m_privacySection = nullptr;
    m_aiSection = nullptr;
    m_pluginsSection = nullptr;
    replaceSection(contentLayout, m_otpSection, otpSection(thread));
    replaceSection(contentLayout, m_privacySection, privacySection(thread));
    replaceSection(contentLayout, m_aiSection, aiAssistantBar(thread));
    replaceSection(contentLayout, m_pluginsSection, pluginCards(thread));
    contentLayout->addStretch();
    m_builtMessageCount = 0;
    buildMessages(thread);
    m_keepNewestInView = m_olderMark != nullptr;
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget turned the content's fill on: the window's ground shows through between the sections.
    content->setAutoFillBackground(false);
    m_threadLayout->addWidget(scroll, 1);
    m_threadLayout->addWidget(hairline(m_threadPage));
    m_footer = quickReplyFooter(thread);
    m_threadLayout->addWidget(m_footer);
    m_scroll = scroll;
    QScrollBar* bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, scroll] {
        if (scroll == m_scroll)
            afterScrollRangeChanged();
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, scroll] {
        if (scroll == m_scroll)
            buildOlderWhenNear();
    });
    // Wheel, keys and the slider all act through the bar: from then on the person decides.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, scroll] {
        if (scroll != m_scroll)
            return;
        m_keepNewestInView = false;
        m_scrollAnchor = nullptr;
        // Already at the top, the bar does not move: the next messages are still wanted.
        buildOlderWhenNear();
    });
    m_stack->setCurrentWidget(m_threadPage);
    if (m_keepNewestInView)
        afterScrollRangeChanged();
}

void MailReaderPaneView::updateThread(const MailThread& thread, const SectionInputs& inputs)
{
    // Only the sections whose inputs changed are built again; the scroll area stays, and with it
    // the scroll position.
    if (!(inputs.header == m_inputs->header))
        replaceSection(m_threadLayout, m_header, header(thread));
    if (!(inputs.otp == m_inputs->otp))
        replaceSection(m_contentLayout, m_otpSection, otpSection(thread));
    if (!(inputs.privacy == m_inputs->privacy))
        replaceSection(m_contentLayout, m_privacySection, privacySection(thread));
    if (!(inputs.ai == m_inputs->ai))
        replaceSection(m_contentLayout, m_aiSection, aiAssistantBar(thread));
    if (!(inputs.plugins == m_inputs->plugins))
        replaceSection(m_contentLayout, m_pluginsSection, pluginCards(thread));
    if (!(inputs.messages == m_inputs->messages)) {
        buildMessages(thread);
        if (m_keepNewestInView)
            afterScrollRangeChanged();
    }
    if (!(inputs.footer == m_inputs->footer)) {
        // The quick-reply cursor survives a redraw of the same conversation.
        const bool replyHadFocus = m_quickReply && m_quickReply->hasFocus();
        const int replyCursor = m_quickReply ? m_quickReply->textCursor().position() : 0;
        replaceSection(m_threadLayout, m_footer, quickReplyFooter(thread));
        if (m_quickReply && replyHadFocus) {
            m_quickReply->setFocus();
            auto cursor = m_quickReply->textCursor();
            cursor.setPosition(std::min(replyCursor, static_cast<int>(m_quickReply->toPlainText().size())));
            m_quickReply->setTextCursor(cursor);
        }
    }
}

void MailReaderPaneView::buildMessages(const MailThread& thread)
{
    ++m_columnBuilds;
    // The messages stand between the plugin cards and the closing stretch; what stood there goes,
    // its web views taken out first for the new cards to reuse.
    const int at = m_contentLayout->indexOf(m_pluginsSection) + 1;
    while (m_contentLayout->count() - 1 > at) {
        auto* item = m_contentLayout->takeAt(at);
        if (auto* widget = item->widget())
            retireWidget(widget, m_webViews);
        delete item;
    }
    m_avatarButtons.clear();
    m_usedWebViews.clear();
    // The newest messages, and as many older ones as the person already scrolled to.
    const std::size_t count = thread.messages.size();
    const std::size_t built = std::min(count, std::max(readerpane::messagesBuiltAtFirst, m_builtMessageCount));
    const std::size_t first = count - built;
    m_olderMark = nullptr;
    m_scrollAnchor = nullptr;
    int next = at;
    if (first > 0) {
        auto* mark = new QWidget;
        mark->setObjectName(QStringLiteral("readerOlderMessages"));
        mark->setFixedHeight(1);
        m_contentLayout->insertWidget(next++, mark);
        m_olderMark = mark;
    }
    m_newestMessage = nullptr;
    // In blocks from the newest back, as the older ones are added later.
    std::vector<QWidget*> blocks;
    for (std::size_t end = count; end > first;) {
        const std::size_t from = end - std::min(end - first, readerpane::messagesBuiltPerStep);
        blocks.push_back(messageBlock(thread, from, end));
        end = from;
    }
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
        m_contentLayout->insertWidget(next++, *block);
    m_builtMessageCount = built;
    // A message that now shows plain text, or is collapsed, or is gone, gives its web view up.
    for (auto it = m_webViews.begin(); it != m_webViews.end();) {
        if (m_usedWebViews.contains(it->first)) {
            ++it;
        } else {
            delete it->second;
            it = m_webViews.erase(it);
        }
    }
    m_documents->keepOnly(m_usedWebViews);
}

void MailReaderPaneView::afterScrollRangeChanged()
{
    if (!m_scroll)
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    if (m_scrollAnchor)
        bar->setValue(m_scrollAnchor->y() - m_scrollAnchorOffset);
    else if (m_keepNewestInView && m_newestMessage)
        bar->setValue(m_newestMessage->mapTo(m_scroll->widget(), QPoint(0, 0)).y() - m_contentLayout->contentsMargins().top());
}

QWidget* MailReaderPaneView::messageBlock(const MailThread& thread, std::size_t from, std::size_t end)
{
    // One widget for a run of messages: showing it lays the pane's column out once, where each
    // message of its own would lay out the whole column again as it appears.
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnSpacing);
    for (std::size_t i = from; i < end; ++i) {
        QWidget* container = messageContainer(*thread.messages[i], thread);
        layout->addWidget(container);
        if (i + 1 == thread.messages.size())
            m_newestMessage = container;
    }
    return block;
}

void MailReaderPaneView::buildOlderWhenNear()
{
    if (!m_olderMark || m_olderBuildPosted)
        return;
    // Looked at once the event has run its course: the scroll bar's signals come before its new
    // value, and a build moves the bar again.
    m_olderBuildPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_olderBuildPosted = false;
        // Within a screen of the messages not built yet.
        if (m_olderMark && m_scroll
            && m_scroll->verticalScrollBar()->value() <= m_olderMark->y() + m_scroll->viewport()->height())
            buildOlderMessages();
    });
}

void MailReaderPaneView::buildOlderMessages()
{
    if (!m_olderMark || !m_shownThread || !m_contentLayout || !m_scroll)
        return;
    const auto& messages = m_shownThread->messages;
    const std::size_t count = messages.size();
    const std::size_t first = count - std::min(count, m_builtMessageCount);
    const std::size_t from = first - std::min(first, readerpane::messagesBuiltPerStep);
    int at = m_contentLayout->indexOf(m_olderMark) + 1;
    // What the person is looking at stays put while the new messages push it down.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    if (!m_keepNewestInView) {
        if (QWidget* anchor = m_contentLayout->itemAt(at) ? m_contentLayout->itemAt(at)->widget() : nullptr) {
            m_scrollAnchor = anchor;
            m_scrollAnchorOffset = anchor->y() - bar->value();
        }
    }
    m_contentLayout->insertWidget(at, messageBlock(*m_shownThread, from, first));
    m_builtMessageCount = count - from;
    if (from == 0) {
        m_contentLayout->removeWidget(m_olderMark);
        m_olderMark->deleteLater();
        m_olderMark = nullptr;
    }
    // Laid out now, so that the view moves with what it showed before it is painted again.
    m_contentLayout->activate();
    afterScrollRangeChanged();
    buildOlderWhenNear();
}

QWidget* MailReaderPaneView::header(const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    auto* box = new QWidget(m_threadPage);
    box->setObjectName(QStringLiteral("readerHeader"));
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 36));
    box->setPalette(palette);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* subjectRow = new QHBoxLayout;
    subjectRow->setSpacing(6);
    auto* subject = plainLabel(thread.subject, reruvaz::zirnFont(17, QFont::Bold), Qt::white, box);
    subject->setObjectName(QStringLiteral("readerSubject"));
    subject->setTextInteractionFlags(Qt::TextSelectableByMouse);
    subject->setMinimumWidth(40);
    subjectRow->addWidget(subject, 1);
    if (thread.isMuted) {
        auto* muted = new reruvaz::ZirnRoundedFill(tokens::surface2(), 8, box);
        muted->setObjectName(QStringLiteral("readerMutedChip"));
        auto* chip = new QHBoxLayout(muted);
        chip->setContentsMargins(6, 2, 6, 2);
        chip->addWidget(reruvaz::zirnSymbolLabel(q(zirnText("Muted", "Sessiz", language)), "speaker.slash.fill",
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::textMuted()));
        subjectRow->addWidget(muted);
    }
    titles->addLayout(subjectRow);

    auto* participantsRow = new QHBoxLayout;
    participantsRow->setSpacing(8);
    auto* participants = plainLabel(readerpane::participantsLine(thread.participants),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textSecondary(), box);
    participants->setObjectName(QStringLiteral("readerParticipants"));
    participants->setMinimumWidth(40);
    participantsRow->addWidget(participants, 1);
    const auto* latest = thread.latestMessage();
    if (latest) {
        const auto& badge = latest->privacyReport.authBadge;
        const QColor tint = toneColor(readerpane::authBadgeTone(badge));
        auto* pill = plainLabel(readerpane::authBadgeText(badge), reruvaz::zirnFont(9.5, QFont::Bold, true), tint, box);
        pill->setObjectName(QStringLiteral("readerAuthPill"));
        pill->setContentsMargins(6, 2, 6, 2);
        participantsRow->addWidget(pill);
    }
    titles->addLayout(participantsRow);

    // The thread's labels, in its order; an id that names no label is left out.
    std::vector<MailLabel> labels;
    for (const auto& id : thread.labelIDs)
        for (const auto& label : *m_viewModel.labels)
            if (label.id == id) {
                labels.push_back(label);
                break;
            }
    if (!labels.empty()) {
        auto* holder = new QWidget(box);
        holder->setObjectName(QStringLiteral("readerLabels"));
        auto* flow = new reruvaz::ZirnFlowLayout(holder, 5, 4);
        flow->setContentsMargins(0, 2, 0, 0);
        for (const auto& label : labels) {
            std::function<void()> remove;
            if (m_commands.toggleLabel)
                remove = [run = m_commands.toggleLabel, label, thread] { run(label, thread); };
            flow->addWidget(new MailLabelPill(label, false, std::move(remove), holder));
        }
        titles->addWidget(holder);
    }
    row->addLayout(titles, 1);

    const auto glassButton = [box](const char* symbol, std::optional<QColor> tint, const std::string& help,
                                 std::function<void()> run, const char* name) {
        auto* button = new reruvaz::ZirnGlassButton({}, box);
        button->setSymbol(symbol);
        (void)tint;
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setFixedWidth(button->sizeHint().height() + 8);
        button->setToolTip(q(help));
        button->setObjectName(QString::fromLatin1(name));
        QObject::connect(button, &QAbstractButton::clicked, box, std::move(run));
        return button;
    };
    const MailThread shown = thread;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    buttons->addWidget(glassButton("archivebox", std::nullopt, zirnText("Archive (E)", "Ar\u015fivle (E)", language),
        [this, shown] { m_viewModel.archiveThread(shown); }, "readerArchive"));
    buttons->addWidget(glassButton(thread.isStarred ? "star.fill" : "star", thread.isStarred ? std::optional(tokens::warning()) : std::nullopt,
        zirnText("Star (S)", "Y\u0131ld\u0131zla (S)", language), [this, shown] { m_viewModel.toggleStar(shown); }, "readerStar"));
    auto* labelsButton = glassButton("tag", labels.empty() ? tokens::textPrimary() : m_accent,
        zirnText("Labels (L)", "Etiketler (L)", language), [this] {
            m_ui.showLabelPopover = !m_ui.showLabelPopover;
            refresh();
        },
        "readerLabelsButton");
    labelsButton->setActive(!labels.empty());
    buttons->addWidget(labelsButton);
    m_labelsButton = labelsButton;
    auto* snoozeButton = glassButton("clock", thread.isSnoozed ? tokens::warning() : tokens::textPrimary(),
        zirnText("Snooze (H)", "Ertele (H)", language), [this] {
            m_ui.showCustomSnoozePopover = !m_ui.showCustomSnoozePopover;
            refresh();
        },
        "readerSnoozeButton");
    snoozeButton->setActive(thread.isSnoozed);
    buttons->addWidget(snoozeButton);
    m_snoozeButton = snoozeButton;
    buttons->addWidget(followUpButton(thread, box));
    buttons->addWidget(glassButton("arrowshape.turn.up.left.fill", std::nullopt, zirnText("Reply (R)", "Yan\u0131tla (R)", language),
        [this, shown] { m_viewModel.openReply(shown, false, false); }, "readerReply"));
    buttons->addWidget(glassButton("arrowshape.turn.up.left.2.fill", std::nullopt,
        zirnText("Reply All (\u21e7R)", "T\u00fcm\u00fcn\u00fc Yan\u0131tla (\u21e7R)", language),
        [this, shown] { m_viewModel.openReply(shown, false, true); }, "readerReplyAll"));
    buttons->addWidget(glassButton("arrowshape.turn.up.right.fill", std::nullopt, zirnText("Forward (F)", "\u0130let (F)", language),
        [this, shown] { m_viewModel.openReply(shown, true, false); }, "readerForward"));
    buttons->addWidget(glassButton("trash", tokens::danger(), zirnText("Move to Trash", "\u00c7\u00f6p Kutusuna Ta\u015f\u0131", language),
        [this, shown] { m_viewModel.moveToTrash(shown); }, "readerTrash"));
    if (latest)
        buttons->addWidget(moreActionsButton(thread, *latest, box));
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignTop);
    return box;
}

QWidget* MailReaderPaneView::followUpButton(const MailThread& thread, QWidget* parent)
{
    const auto language = *m_viewModel.language;
    auto* button = menuButton("clock.arrow.circlepath", zirnText("Follow-Up Reminder", "Yan\u0131t Takip Hat\u0131rlat\u0131c\u0131s\u0131", language), parent);
    button->setObjectName(QStringLiteral("readerFollowUp"));
    auto* menu = new QMenu(button);
    for (const int days : { 2, 5, 7 }) {
        const auto count = std::to_string(days);
        auto* action = menu->addAction(q(zirnText("Remind in " + count + " days if no reply",
            "Yan\u0131t gelmezse " + count + " g\u00fcn sonra hat\u0131rlat", language)));
        const std::string threadID = thread.id;
        const std::string subject = thread.subject;
        const std::string recipient = readerpane::followUpRecipient(thread);
        connect(action, &QAction::triggered, this, [this, threadID, subject, recipient, days] {
            m_viewModel.addFollowUpReminder(threadID, subject, recipient, days, false);
        });
    }
    button->setMenu(menu);
    return button;
}

QWidget* MailReaderPaneView::moreActionsButton(const MailThread& thread, const MailMessage& latest, QWidget* parent)
{
    const auto language = *m_viewModel.language;
    auto* button = menuButton("ellipsis.circle", zirnText("More Actions", "Di\u011fer \u0130\u015flemler", language), parent);
    button->setObjectName(QStringLiteral("readerMoreActions"));
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("readerMoreActionsMenu"));
    const std::string sender = latest.from.email;
    const std::string senderName = latest.from.shortName();
    const MailMessage message = latest;
    const MailThread shown = thread;
    const auto entries = readerpane::moreActionEntries(thread.isMuted, readerpane::isListed(*m_viewModel.vipEmails, sender),
        readerpane::isListed(*m_viewModel.blockedSenders, sender), language);
    for (const auto& entry : entries) {
        if (entry.action == readerpane::MoreAction::separator) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(reruvaz::ZirnSymbols::icon(entry.symbol, entry.destructive ? tokens::danger() : tokens::textPrimary(), 14),
            reruvaz::zirnEscapedMnemonic(q(entry.text)));
        std::function<void()> run;
        switch (entry.action) {
        case readerpane::MoreAction::viewRawSource:
            run = [this, message] { m_viewModel.inspectingRawMessage.set(message); };
            break;
        case readerpane::MoreAction::exportEML:
            if (m_commands.exportMessageEML)
                run = [command = m_commands.exportMessageEML, message] { command(message); };
            break;
        case readerpane::MoreAction::print:
            if (m_commands.printMessage)
                run = [command = m_commands.printMessage, message] { command(message); };
            break;
        case readerpane::MoreAction::toggleMute:
            if (m_commands.toggleMuteThread)
                run = [command = m_commands.toggleMuteThread, shown] { command(shown); };
            break;
        case readerpane::MoreAction::toggleVIP:
            if (m_commands.toggleVIP)
                run = [command = m_commands.toggleVIP, sender] { command(sender); };
            break;
        case readerpane::MoreAction::createRule:
            if (m_commands.createRuleFromSender)
                run = [command = m_commands.createRuleFromSender, sender, senderName] {
                    command(sender, senderName, MailRuleAction::archive);
                };
            break;
        case readerpane::MoreAction::toggleBlock:
            if (m_commands.toggleBlockSender)
                run = [command = m_commands.toggleBlockSender, sender] { command(sender); };
            break;
        case readerpane::MoreAction::separator:
            break;
        }
        action->setEnabled(bool(run));
        if (run)
            connect(action, &QAction::triggered, this, std::move(run));
    }
    button->setMenu(menu);
    return button;
}

QWidget* MailReaderPaneView::labelPickerContent(const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("readerLabelPicker"));
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    stack->addWidget(plainLabel(zirnText("Assign Labels", "Etiket Uygula", language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::subheadline, QFont::Bold), Qt::white, content));
    for (const auto& label : *m_viewModel.labels) {
        const bool on = std::find(thread.labelIDs.begin(), thread.labelIDs.end(), label.id) != thread.labelIDs.end();
        const QColor colour = mailcontrols::mailColor(label.hexColor);
        auto* row = new MailFaceButton(on ? reruvaz::ZirnViewParts::withOpacity(colour, 0.15f) : tokens::surface1(), QColor(0, 0, 0, 0), 7, content);
        row->setObjectName(QStringLiteral("labelPickerRow-") + q(label.id.string()));
        row->setCheckable(true);
        row->setChecked(on);
        auto* face = new QHBoxLayout(row);
        face->setContentsMargins(8, 5, 8, 5);
        face->setSpacing(8);
        face->addWidget(reruvaz::ZirnViewParts::symbol(on ? "checkmark.circle.fill" : "circle", on ? colour : tokens::textMuted(), 13));
        face->addWidget(reruvaz::ZirnViewParts::symbol(label.symbolName.c_str(), colour, 13));
        face->addWidget(plainLabel(label.name, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Medium), Qt::white, row), 1);
        row->setEnabled(bool(m_commands.toggleLabel));
        // The popover stays open; its rows redraw from the changed thread.
        connect(row, &QAbstractButton::clicked, this, [run = m_commands.toggleLabel, label, thread] {
            if (run)
                run(label, thread);
        });
        stack->addWidget(row);
    }
    return content;
}

void MailReaderPaneView::syncPopovers(const MailThread* thread)
{
    if (thread && m_ui.showLabelPopover && m_labelsButton) {
        m_labelPopover->setContent(labelPickerContent(*thread));
        if (!m_labelPopover->isVisible())
            m_labelPopover->openAt(m_labelsButton);
    } else if (m_labelPopover->isVisible()) {
        m_labelPopover->hide();
    }

    if (thread && m_ui.showCustomSnoozePopover && m_snoozeButton) {
        // Built when it opens: the custom moment being edited lives in it while it stays open.
        if (!m_snoozePopover->isVisible()) {
            const MailThread shown = *thread;
            m_snoozePopover->setContent(new MailCustomSnoozePopover(m_viewModel,
                reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), [this, shown](reruvaz::TimePoint date) {
                    if (m_commands.snoozeThreadUntil)
                        m_commands.snoozeThreadUntil(shown, date);
                    m_ui.showCustomSnoozePopover = false;
                    refresh();
                }));
            if (auto* content = m_snoozePopover->content())
                for (auto* button : content->findChildren<QAbstractButton*>())
                    button->setEnabled(bool(m_commands.snoozeThreadUntil));
            m_snoozePopover->openAt(m_snoozeButton);
        }
    } else if (m_snoozePopover->isVisible()) {
        m_snoozePopover->hide();
    }

    const auto insightsFor = m_ui.insightsSenderMessageID;
    QWidget* anchor = nullptr;
    const MailMessage* message = nullptr;
    if (thread && insightsFor) {
        if (auto found = m_avatarButtons.find(*insightsFor); found != m_avatarButtons.end())
            anchor = found->second;
        for (const auto& candidate : thread->messages)
            if (candidate->id == *insightsFor)
                message = candidate.get();
    }
    if (anchor && message) {
        m_insightsPopover->setContent(new MailSenderInsightsPopover(m_viewModel, m_commands, message->from.email, [this] {
            m_ui.insightsSenderMessageID.reset();
            m_insightsPopover->hide();
        }, reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt)));
        if (!m_insightsPopover->isVisible())
            m_insightsPopover->openAt(anchor);
    } else if (m_insightsPopover->isVisible()) {
        m_insightsPopover->hide();
    }
}

void MailReaderPaneView::openInsights(const reruvaz::Uuid& messageID)
{
    // One popover at a time: another message's closes first.
    if (m_insightsPopover->isVisible() && m_ui.insightsSenderMessageID != messageID) {
        m_insightsPopover->onClosed = nullptr;
        m_insightsPopover->hide();
        m_insightsPopover->onClosed = [this] { m_ui.insightsSenderMessageID.reset(); };
    }
    m_ui.insightsSenderMessageID = messageID;
    refresh();
}

QWidget* MailReaderPaneView::otpBanner(const std::string& code)
{
    const auto language = *m_viewModel.language;
    auto* card = new reruvaz::ZirnGlassCard(12, 12);
    card->setObjectName(QStringLiteral("readerOTPBanner"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(reruvaz::ZirnViewParts::symbol("key.viewfinder", tokens::warning(), 18));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(zirnText("2FA / OTP Code Detected", "Do\u011frulama (OTP) Kodu Alg\u0131land\u0131", language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), tokens::warning(), card));
    auto* codeLabel = plainLabel(code, reruvaz::zirnFont(20, QFont::Bold, true), Qt::white, card);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(codeLabel);
    row->addLayout(texts);
    row->addStretch();
    auto* copy = new reruvaz::ZirnPrimaryButton(q(zirnText("Copy Code", "Kodu Kopyala", language)), card);
    copy->setObjectName(QStringLiteral("readerCopyCode"));
    connect(copy, &QAbstractButton::clicked, this, [this, code] { m_viewModel.copyOTP(code); });
    row->addWidget(copy);
    card->contentLayout()->addLayout(row);
    return card;
}

QWidget* MailReaderPaneView::privacyBanner(const MailMessage& latest, const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    const auto& settings = *m_viewModel.settings;
    auto* card = new reruvaz::ZirnGlassCard(10, 11);
    card->setObjectName(QStringLiteral("readerPrivacyBanner"));
    auto* holder = new QWidget(card);
    auto* flow = new reruvaz::ZirnFlowLayout(holder, 8, 8);
    const auto pill = [holder, flow](const std::string& text, const char* symbol, bool active, const char* name) {
        auto* button = new reruvaz::ZirnGlassButton(q(text), holder);
        button->setSymbol(symbol);
        button->setActive(active);
        button->setObjectName(QString::fromLatin1(name));
        flow->addWidget(button);
        return button;
    };
    const auto trackers = thread.totalBlockedTrackers;
    auto* trackersPill = pill(readerpane::trackersPillText(trackers, language), "shield.lefthalf.filled.badge.checkmark",
        trackers > 0, "readerTrackersPill");
    trackersPill->setToolTip(q(readerpane::shieldReportLine(latest.privacyReport, language)));

    if (latest.privacyReport.externalImageCount >= 1 && settings.blockExternalImagesByDefault) {
        const bool allowed = m_viewModel.remoteImagesAllowedMessageIDs->contains(latest.id);
        auto* images = pill(readerpane::remoteImagesPillText(allowed, latest.privacyReport.externalImageCount, language),
            allowed ? "eye.slash" : "photo", allowed, "readerRemoteImagesPill");
        const auto id = latest.id;
        connect(images, &QAbstractButton::clicked, this, [this, id] { m_viewModel.toggleRemoteImages(id); });
    }
    const bool plainOnly = *m_viewModel.showPlainTextOnly;
    auto* plain = pill(readerpane::plainTextPillText(plainOnly, language), plainOnly ? "doc.richtext" : "text.alignleft",
        plainOnly, "readerPlainTextPill");
    connect(plain, &QAbstractButton::clicked, this, [this] { m_viewModel.showPlainTextOnly.set(!*m_viewModel.showPlainTextOnly); });
    card->contentLayout()->addWidget(holder);
    return card;
}

QWidget* MailReaderPaneView::aiAssistantBar(const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    const bool busy = *m_viewModel.isGeneratingAI;
    auto* card = new reruvaz::ZirnGlassCard(12, 11);
    card->setObjectName(QStringLiteral("readerAIBar"));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(reruvaz::zirnSymbolLabel(q(zirnText("Private Local AI", "Gizli Yerel AI", language)), "sparkles",
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), m_accent));
    if (busy) {
        auto* spinner = reruvaz::ZirnViewParts::spinner(14);
        spinner->setObjectName(QStringLiteral("readerAIBusy"));
        row->addWidget(spinner);
        if (const auto& status = *m_viewModel.aiStatusMessage) {
            auto* label = plainLabel(*status, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textSecondary(), card);
            label->setObjectName(QStringLiteral("readerAIStatus"));
            row->addWidget(label);
        }
    }
    row->addStretch();
    auto* summary = new reruvaz::ZirnGlassButton(q(zirnText("3-Bullet Summary", "3 Madde \u00d6zet", language)), card);
    summary->setObjectName(QStringLiteral("readerAISummary"));
    summary->setSymbol("list.dash");
    summary->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
    summary->setEnabled(!busy && m_commands.summarizeSelectedThread);
    connect(summary, &QAbstractButton::clicked, this, [run = m_commands.summarizeSelectedThread] {
        if (run)
            run();
    });
    row->addWidget(summary);
    auto* smart = new QToolButton(card);
    smart->setObjectName(QStringLiteral("readerAISmartReply"));
    smart->setText(q(zirnText("Smart Reply", "Ak\u0131ll\u0131 Yan\u0131t", language)));
    smart->setIcon(reruvaz::ZirnSymbols::icon("sparkles", tokens::textPrimary(), 12));
    smart->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    smart->setPopupMode(QToolButton::InstantPopup);
    smart->setFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
    smart->setStyleSheet(QStringLiteral("QToolButton{color:white;background:rgba(255,255,255,18);border:none;border-radius:7px;"
                                        "padding:5px 9px}QToolButton::menu-indicator{image:none;width:0}"));
    auto* tones = new QMenu(smart);
    for (const auto tone : { MailReplyTone::formal, MailReplyTone::friendly, MailReplyTone::brief }) {
        auto* action = tones->addAction(q(title(tone, language)));
        connect(action, &QAction::triggered, this, [run = m_commands.generateSmartReply, tone] {
            if (run)
                run(tone);
        });
    }
    smart->setMenu(tones);
    smart->setEnabled(!busy && m_commands.generateSmartReply);
    row->addWidget(smart);
    card->contentLayout()->addLayout(row);

    // The newest stored summary of the conversation.
    for (auto it = thread.messages.rbegin(); it != thread.messages.rend(); ++it) {
        const auto& text = (*it)->aiSummary;
        if (!text || text->empty())
            continue;
        auto* fill = new reruvaz::ZirnRoundedFill(reruvaz::ZirnViewParts::withOpacity(m_accent, 0.11f), 8, card);
        fill->setObjectName(QStringLiteral("readerAISummaryText"));
        auto* inner = new QVBoxLayout(fill);
        inner->setContentsMargins(9, 9, 9, 9);
        auto* label = plainLabel(*text, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textPrimary(), fill);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        inner->addWidget(label);
        card->contentLayout()->addWidget(fill);
        break;
    }
    return card;
}

QWidget* MailReaderPaneView::pluginCard(const MailPluginCard& card, const MailMessage& message)
{
    const QColor tint = pluginToneColor(card.tone);
    auto* box = new reruvaz::ZirnRoundedFill(reruvaz::ZirnViewParts::withOpacity(tint, 0.08f), 11);
    box->setObjectName(QStringLiteral("readerPluginCard-") + q(card.id));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* tile = new reruvaz::ZirnRoundedFill(reruvaz::ZirnViewParts::withOpacity(tint, 0.18f), 8, box);
    tile->setFixedSize(30, 30);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(reruvaz::ZirnViewParts::symbol(card.symbol.c_str(), tint, 15), 0, Qt::AlignCenter);
    top->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(plainLabel(card.title, reruvaz::zirnFont(reruvaz::ZirnTextStyle::subheadline, QFont::Bold), Qt::white, box));
    auto* badge = plainLabel(card.pluginName, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tint, box);
    badge->setContentsMargins(6, 1, 6, 1);
    titleRow->addWidget(badge);
    titleRow->addStretch();
    texts->addLayout(titleRow);
    if (!card.subtitle.empty())
        texts->addWidget(plainLabel(card.subtitle, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textSecondary(), box));
    top->addLayout(texts, 1);
    stack->addLayout(top);
    if (!card.body.empty()) {
        auto* body = plainLabel(card.body, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textPrimary(), box);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(body);
    }
    if (!card.metadata.empty()) {
        auto* holder = new QWidget(box);
        auto* flow = new reruvaz::ZirnFlowLayout(holder, 6, 6);
        for (const auto& field : card.metadata) {
            auto* chip = new reruvaz::ZirnRoundedFill(tokens::surface1(), 7, holder);
            auto* line = new QHBoxLayout(chip);
            line->setContentsMargins(8, 4, 8, 4);
            line->setSpacing(4);
            line->addWidget(plainLabel(field.key, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textMuted(), chip));
            line->addWidget(plainLabel(field.value, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::DemiBold), Qt::white, chip));
            flow->addWidget(chip);
        }
        stack->addWidget(holder);
    }
    if (!card.actions.empty()) {
        auto* holder = new QWidget(box);
        auto* flow = new reruvaz::ZirnFlowLayout(holder, 6, 6);
        for (const auto& action : card.actions) {
            auto* button = new reruvaz::ZirnGlassButton(q(action.label), holder);
            button->setObjectName(QStringLiteral("readerPluginAction-") + q(action.actionKey));
            button->setSymbol(action.symbol);
            button->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
            const std::string pluginID = card.pluginID;
            const std::string actionKey = action.actionKey;
            // Not again while it runs; the end of the run redraws the pane.
            button->setEnabled(bool(m_commands.runPluginCardAction)
                && !m_viewModel.runningPluginActions->contains(DuruVuvezoViewModel::pluginActionRunKey(pluginID, actionKey, message.id)));
            const MailMessage latest = message;
            // A double click runs the plugin's action once: the button waits until the redraw
            // that the action's outcome brings.
            connect(button, &QAbstractButton::clicked, this, [button, run = m_commands.runPluginCardAction, pluginID, actionKey, latest] {
                if (!run || !button->isEnabled())
                    return;
                button->setEnabled(false);
                run(pluginID, actionKey, latest);
            });
            flow->addWidget(button);
        }
        stack->addWidget(holder);
    }
    return box;
}

QWidget* MailReaderPaneView::messageContainer(const MailMessage& message, const MailThread& thread)
{
    const auto* last = thread.latestMessage();
    const bool isLast = last && last->id == message.id;
    const auto count = thread.messages.size();
    if (readerpane::isMessageExpanded(count, isLast, m_viewModel.expandedMessageIDs->contains(message.id)))
        return expandedCard(message, readerpane::isMessageCollapsible(count, isLast));
    return collapsedStrip(message);
}

void MailReaderPaneView::toggleExpanded(const reruvaz::Uuid& messageID)
{
    // The message clicked stays where it is rather than the newest being brought back.
    m_keepNewestInView = false;
    auto expanded = *m_viewModel.expandedMessageIDs;
    if (!expanded.erase(messageID))
        expanded.insert(messageID);
    m_viewModel.expandedMessageIDs.set(std::move(expanded));
}

QWidget* MailReaderPaneView::collapsedStrip(const MailMessage& message)
{
    auto* strip = new MailFaceButton(faded(tokens::surface1(), 0.75f), tokens::borderSubtle(), 10, nullptr);
    strip->setObjectName(QStringLiteral("readerCollapsed-") + q(message.id.string()));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);
    row->addWidget(new MailAvatarBadge(message.from.shortName(), message.from.email, 24,
        readerpane::isListed(*m_viewModel.vipEmails, message.from.email), std::nullopt, strip));
    row->addWidget(plainLabel(message.from.shortName(), reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), Qt::white, strip));
    auto* snippet = plainLabel(message.snippet, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textSecondary(), strip);
    snippet->setMinimumWidth(20);
    snippet->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(snippet, 1);
    row->addSpacing(8);
    if (!message.attachments.empty())
        row->addWidget(reruvaz::ZirnViewParts::symbol("paperclip", tokens::textMuted(), 11));
    row->addWidget(plainLabel(mailcontrols::localDateText(message.date), reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true),
        tokens::textMuted(), strip));
    row->addWidget(reruvaz::ZirnViewParts::symbol("chevron.down", tokens::textMuted(), 10));
    const auto id = message.id;
    connect(strip, &QAbstractButton::clicked, this, [this, id] { toggleExpanded(id); });
    return strip;
}

QWidget* MailReaderPaneView::expandedCard(const MailMessage& message, bool collapsible)
{
    const auto language = *m_viewModel.language;
    const bool isVIP = readerpane::isListed(*m_viewModel.vipEmails, message.from.email);
    auto* card = new reruvaz::ZirnGlassCard(14, 12);
    card->setObjectName(QStringLiteral("readerMessage-") + q(message.id.string()));
    card->contentLayout()->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    const auto id = message.id;
    auto* avatarButton = new MailFaceButton(QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), 0, card);
    avatarButton->setObjectName(QStringLiteral("readerAvatar-") + q(id.string()));
    auto* avatarLayout = new QHBoxLayout(avatarButton);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    avatarLayout->addWidget(new MailAvatarBadge(message.from.shortName(), message.from.email, 32, isVIP, std::nullopt, avatarButton));
    connect(avatarButton, &QAbstractButton::clicked, this, [this, id] { openInsights(id); });
    m_avatarButtons[id] = avatarButton;
    top->addWidget(avatarButton, 0, Qt::AlignTop);

    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    auto* senderButton = new MailFaceButton(QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), 0, card);
    senderButton->setObjectName(QStringLiteral("readerSender-") + q(id.string()));
    senderButton->setToolTip(q(zirnText("Click for Sender Insights", "G\u00f6nderen \u0130\u00e7g\u00f6r\u00fcleri i\u00e7in t\u0131klay\u0131n", language)));
    auto* senderRow = new QHBoxLayout(senderButton);
    senderRow->setContentsMargins(0, 0, 0, 0);
    senderRow->setSpacing(5);
    senderRow->addWidget(plainLabel(message.from.displayFormatted(), reruvaz::zirnFont(13, QFont::DemiBold), Qt::white, senderButton));
    senderRow->addWidget(reruvaz::ZirnViewParts::symbol("info.circle", reruvaz::ZirnViewParts::withOpacity(m_accent, 0.85f), 11));
    senderRow->addStretch();
    connect(senderButton, &QAbstractButton::clicked, this, [this, id] { openInsights(id); });
    senderButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    who->addWidget(senderButton);
    if (const auto line = readerpane::recipientsLine(message.to, language)) {
        auto* label = plainLabel(*line, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textMuted(), card);
        label->setObjectName(QStringLiteral("readerTo"));
        label->setMinimumWidth(20);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        who->addWidget(label);
    }
    if (const auto line = readerpane::copiesLine(message.cc)) {
        auto* label = plainLabel(*line, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textMuted(), card);
        label->setObjectName(QStringLiteral("readerCC"));
        label->setMinimumWidth(20);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        who->addWidget(label);
    }
    top->addLayout(who, 1);

    auto* side = new QVBoxLayout;
    side->setSpacing(3);
    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(6);
    dateRow->addWidget(plainLabel(mailcontrols::localDateText(message.date), reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true),
        tokens::textMuted(), card));
    if (collapsible) {
        auto* collapse = new MailFaceButton(QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), 0, card);
        collapse->setObjectName(QStringLiteral("readerCollapse-") + q(id.string()));
        auto* face = new QHBoxLayout(collapse);
        face->setContentsMargins(2, 2, 2, 2);
        face->addWidget(reruvaz::ZirnViewParts::symbol("chevron.up", tokens::textMuted(), 10));
        connect(collapse, &QAbstractButton::clicked, this, [this, id] { toggleExpanded(id); });
        dateRow->addWidget(collapse);
    }
    side->addLayout(dateRow);
    if (message.extractedInvoice) {
        auto* invoice = plainLabel(readerpane::invoiceLine(*message.extractedInvoice),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::success(), card);
        invoice->setObjectName(QStringLiteral("readerInvoice"));
        side->addWidget(invoice, 0, Qt::AlignRight);
    }
    top->addLayout(side);
    top->setAlignment(who, Qt::AlignTop);
    top->setAlignment(side, Qt::AlignTop);
    card->contentLayout()->addLayout(top);
    card->contentLayout()->addWidget(hairline(card, faded(tokens::borderSubtle(), 0.6f)));

    const auto& settings = *m_viewModel.settings;
    if (readerpane::usesHTMLBody(message.htmlBody, *m_viewModel.showPlainTextOnly) && m_holdWebViews) {
        // The frame the body will fill once web views may be made.
        auto* pending = new QWidget(card);
        pending->setObjectName(QStringLiteral("readerWebPending"));
        const auto stored = m_ui.measuredWebHeights.find(message.id);
        pending->setFixedHeight(static_cast<int>(stored == m_ui.measuredWebHeights.end() ? readerpane::defaultWebHeight : stored->second));
        card->contentLayout()->addWidget(pending);
    } else if (readerpane::usesHTMLBody(message.htmlBody, *m_viewModel.showPlainTextOnly)) {
        const bool allowed = readerpane::remoteImagesAllowed(settings.blockExternalImagesByDefault,
            m_viewModel.remoteImagesAllowedMessageIDs->contains(message.id));
        m_usedWebViews.insert(message.id);
        auto*& view = m_webViews[message.id];
        if (!view) {
            view = new MailSandboxedWebView;
            connect(view, &MailSandboxedWebView::linkActivated, this, &MailReaderPaneView::openLink);
            connect(view, &MailSandboxedWebView::contentHeightChanged, this,
                [this, id](int height) { storeMeasuredHeight(id, height); });
        }
        view->setParent(card);
        const auto stored = m_ui.measuredWebHeights.find(message.id);
        view->setFixedHeight(static_cast<int>(stored == m_ui.measuredWebHeights.end() ? readerpane::defaultWebHeight : stored->second));
        // Until the document is made the view keeps showing what it showed (nothing yet, or the
        // message with its former settings); the document goes in when it arrives.
        if (const auto ready = m_documents->request(message, { settings.blockTrackingPixels, allowed, settings.readerDarkMode }))
            showDocument(*view, *ready);
        view->show();
        card->contentLayout()->addWidget(view);
    } else {
        auto* body = plainLabel<WrappedTextLabel>(readerpane::plainBodyText(message.plainTextBody, language),
            reruvaz::zirnFont(13.5), tokens::textPrimary(), card);
        body->setObjectName(QStringLiteral("readerPlainBody"));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card->contentLayout()->addWidget(body);
    }
    if (!message.attachments.empty()) {
        card->contentLayout()->addSpacing(4);
        card->contentLayout()->addWidget(attachmentsStrip(message.attachments));
    }
    return card;
}

void MailReaderPaneView::showDocument(MailSandboxedWebView& view, const MailReaderDocuments::Ready& ready)
{
    if (ready.document)
        view.setDocument(*ready.document, *ready.plainText, ready.remoteImagesAllowed);
    else
        view.setPlainText(*ready.plainText);
}

void MailReaderPaneView::storeMeasuredHeight(const reruvaz::Uuid& messageID, int height)
{
    const auto found = m_ui.measuredWebHeights.find(messageID);
    const auto stored = found == m_ui.measuredWebHeights.end() ? std::nullopt : std::optional(found->second);
    const auto frame = readerpane::webFrameHeight(height);
    if (!frame)
        return;
    const auto next = readerpane::heightToStore(stored, *frame);
    if (!next)
        return;
    m_ui.measuredWebHeights[messageID] = *next;
    // Only the view's frame changes; the page is not loaded again.
    if (auto* view = webViewFor(messageID))
        view->setFixedHeight(static_cast<int>(*next));
}

QWidget* MailReaderPaneView::attachmentsStrip(const std::vector<MailAttachment>& attachments)
{
    const auto language = *m_viewModel.language;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("readerAttachments"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(plainLabel(readerpane::attachmentsTitle(attachments.size(), language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::textMuted(), section));
    titleRow->addStretch();
    if (attachments.size() >= 2) {
        auto* saveAll = new reruvaz::ZirnGlassButton(q(zirnText("Save All", "T\u00fcm\u00fcn\u00fc Kaydet", language)), section);
        saveAll->setObjectName(QStringLiteral("readerSaveAll"));
        saveAll->setSymbol("square.and.arrow.down.on.square");
        saveAll->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::DemiBold));
        saveAll->setEnabled(bool(m_commands.saveAllAttachments));
        connect(saveAll, &QAbstractButton::clicked, this, [run = m_commands.saveAllAttachments, attachments] {
            if (run)
                run(attachments);
        });
        titleRow->addWidget(saveAll);
    }
    stack->addLayout(titleRow);
    auto* chips = new QWidget(section);
    auto* flow = new reruvaz::ZirnFlowLayout(chips, 8, 6);
    for (const auto& attachment : attachments) {
        auto* chip = new reruvaz::ZirnRoundedFill(tokens::surface2(), 8, chips);
        chip->setObjectName(QStringLiteral("readerAttachment-") + q(attachment.id.string()));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(9, 6, 9, 6);
        row->setSpacing(6);
        row->addWidget(reruvaz::ZirnViewParts::symbol("doc.fill", m_accent, 14));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = plainLabel(attachment.filename, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Medium), Qt::white, chip);
        name->setMaximumWidth(220);
        texts->addWidget(name);
        texts->addWidget(plainLabel(reruvaz::ZirnByteFormatter::format(attachment.byteSize),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true), tokens::textMuted(), chip));
        row->addLayout(texts);
        std::error_code error;
        const bool hasFile = attachment.localPath && std::filesystem::is_regular_file(*attachment.localPath, error);
        if (hasFile) {
            const auto iconButton = [chip](const char* symbol, const std::string& help, const char* name) {
                auto* button = new QToolButton(chip);
                button->setObjectName(QString::fromLatin1(name));
                button->setIcon(reruvaz::ZirnSymbols::icon(symbol, tokens::textPrimary(), 12));
                button->setToolTip(q(help));
                button->setAutoRaise(true);
                button->setCursor(Qt::PointingHandCursor);
                button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:1px}"));
                return button;
            };
            auto* open = iconButton("eye", zirnText("Open Attachment", "Eki A\u00e7", language), "readerAttachmentOpen");
            connect(open, &QAbstractButton::clicked, this, [this, attachment] { openAttachment(attachment); });
            row->addWidget(open);
            auto* reveal = iconButton("folder", zirnText("Reveal in File Manager", "Dosya Y\u00f6neticisinde G\u00f6ster", language),
                "readerAttachmentReveal");
            connect(reveal, &QAbstractButton::clicked, this, [this, path = *attachment.localPath] { m_attachments.reveal(path); });
            row->addWidget(reveal);
        }
        flow->addWidget(chip);
    }
    stack->addWidget(chips);
    return section;
}

void MailReaderPaneView::openAttachment(const MailAttachment& attachment)
{
    if (!attachment.localPath)
        return;
    const auto& path = *attachment.localPath;
    if (readerpane::attachmentIsHTML(attachment.filename, attachment.mimeType)) {
        // HTML from a sender is drawn like a message: sanitised, in the sandboxed view, never
        // in a browser with access to the files beside it.
        std::ifstream file(path, std::ios::binary);
        std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto& settings = *m_viewModel.settings;
        const auto sanitized = PrivacyShieldEngine::analyzeAndSanitize(html, settings.blockTrackingPixels, true, MailAuthBadge {});
        const auto document = PrivacyShieldEngine::wrapForSandboxedWebView(sanitized.sanitizedHTML, settings.readerDarkMode, true);
        auto* viewer = new MailSandboxedWebView;
        viewer->setObjectName(QStringLiteral("readerAttachmentViewer"));
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->setWindowTitle(q(attachment.filename));
        viewer->resize(760, 640);
        connect(viewer, &MailSandboxedWebView::linkActivated, this, &MailReaderPaneView::openLink);
        viewer->setDocument(document, {}, false);
        viewer->show();
        m_attachmentViewer = viewer;
        return;
    }
    if (readerpane::attachmentNeedsConfirmation(attachment.filename, attachment.mimeType)
        && !m_attachments.confirmRisky(this, attachment.filename))
        return;
    m_attachments.open(path);
}

QWidget* MailReaderPaneView::quickReplyFooter(const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    auto* bar = new QWidget(m_threadPage);
    bar->setObjectName(QStringLiteral("readerQuickReply"));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 46));
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);

    auto* field = new QPlainTextEdit(bar);
    field->setObjectName(QStringLiteral("readerQuickReplyField"));
    field->setPlaceholderText(q(zirnText("Quick reply\u2026 (Markdown supported)", "H\u0131zl\u0131 yan\u0131t yaz\u0131n\u2026 (Markdown destekli)", language)));
    field->setPlainText(q(*m_viewModel.quickReplyText));
    field->setFont(reruvaz::zirnFont(13));
    field->setTabChangesFocus(true);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit{color:white;background:rgba(255,255,255,18);border:none;"
                                        "border-radius:9px;padding:7px 10px}"));
    // One line up to four, then it scrolls.
    const int lineHeight = QFontMetrics(field->font()).lineSpacing();
    const auto fit = [field, lineHeight] {
        const int documentLines = static_cast<int>(field->document()->size().height());
        const int lines = std::clamp(documentLines, 1, 4);
        field->setVerticalScrollBarPolicy(documentLines > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        field->setFixedHeight(lines * lineHeight + 18 + 2 * static_cast<int>(field->document()->documentMargin()));
    };
    fit();
    m_quickReply = field;
    row->addWidget(field, 1);

    auto* expand = new reruvaz::ZirnGlassButton({}, bar);
    expand->setObjectName(QStringLiteral("readerQuickReplyExpand"));
    expand->setSymbol("arrow.up.left.and.arrow.down.right");
    expand->setToolTip(q(zirnText("Expand to full composer", "Tam d\u00fczenleyicide a\u00e7", language)));
    const MailThread shown = thread;
    connect(expand, &QAbstractButton::clicked, this, [this, shown] { m_viewModel.openReply(shown, false, false); });
    row->addWidget(expand);

    auto* send = new reruvaz::ZirnPrimaryButton(q(zirnText("Send", "G\u00f6nder", language)), bar);
    send->setObjectName(QStringLiteral("readerQuickReplySend"));
    send->setEnabled(readerpane::canSendQuickReply(*m_viewModel.quickReplyText) && m_commands.sendQuickReply);
    connect(send, &QAbstractButton::clicked, this, [this, shown] {
        if (!m_commands.sendQuickReply || !readerpane::canSendQuickReply(*m_viewModel.quickReplyText))
            return;
        m_quickReplies.erase(shown.id);
        m_commands.sendQuickReply(shown);
    });
    row->addWidget(send);

    connect(field, &QPlainTextEdit::textChanged, this, [this, field, fit, send] {
        fit();
        const auto text = field->toPlainText().toStdString();
        send->setEnabled(readerpane::canSendQuickReply(text) && m_commands.sendQuickReply);
        if (*m_viewModel.quickReplyText != text)
            m_viewModel.quickReplyText.set(text);
    });
    return bar;
}

void MailReaderPaneView::openLink(const QUrl& url)
{
    const auto text = url.toString(QUrl::FullyEncoded).toStdString();
    switch (mailLinkAction(url)) {
    case MailLinkAction::openInBrowser:
        m_openInBrowser(PrivacyShieldEngine::cleanTrackingURL(text));
        break;
    case MailLinkAction::compose:
        if (const auto command = MailURLCommand::parse(text))
            if (const auto* compose = std::get_if<MailURLCommand::Compose>(&command->action))
                m_viewModel.openNewComposer(compose->to, compose->cc, compose->bcc, compose->subject, compose->body);
        break;
    case MailLinkAction::ignore:
        break;
    }
}

} // namespace zevezazi
