#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "ReruVaz/Design/Glass/ZirnBrandMark.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Desktop/FileManagerReveal.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailDesktopOpener.h"
#include "ZeveZaziApp/Views/Common/MailKeyboardPlace.h"
#include "ZeveZaziApp/Views/Common/MailLinkQuestion.h"
#include "ZeveZaziApp/Views/Common/MailPopover.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Common/MailWebEngineModule.h"
#include "ZeveZaziApp/Views/Common/MailWebEnginePreload.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneViewParts.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPopovers.h"
#include "ZeveZaziCore/Models/MailURLCommand.h"
#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldReaderDocument.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

namespace zevezazi {

using namespace readerparts;
using reruvaz::zirnText;

namespace {

// After the engine's load ahead, the spare HTML view waits this long: the page of a conversation
// that waited for the engine is made first (the spare is not needed then), and the engine's own
// work some 30 s after its start is over (with the spare's page alive then, it held the main
// thread 52-83 ms in two of three runs at a million messages; without, never over 50 ms).
constexpr std::chrono::milliseconds spareWebViewDelay { 35'000 };
std::optional<std::chrono::milliseconds> spareWebViewDelayForTesting;
// Long enough for the engine to load and draw its empty page on a busy machine.
constexpr std::chrono::milliseconds spareWebViewShownFor { 1500 };
// Between the spare's making and its showing: a turn of the loop apart.
constexpr std::chrono::milliseconds spareWebViewStep { 100 };

bool defaultConfirmRisky(QWidget* parent, const std::string& filename, reruvaz::ZirnLanguage language)
{
    const auto text = zirnText("\u201c" + filename
            + "\u201d can run programs on this computer. Open it only if you trust "
              "the sender and expected this file.",
        "\u201c" + filename
            + "\u201d bu bilgisayarda program \u00e7al\u0131\u015ft\u0131rabilir. Yaln\u0131zca g\u00f6ndericiye "
              "g\u00fcveniyor ve bu dosyay\u0131 bekliyorsan\u0131z a\u00e7\u0131n.",
        language);
    return askBeforeOpening(parent, zirnText("Open attachment?", "Ek a\u00e7\u0131ls\u0131n m\u0131?", language), text);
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
        // Whether any message has an HTML body (the paper pill).
        std::vector<const MailMessage*> messages;
        SmartSplitCategory category {};
        bool darkMode = false;
        std::int64_t trackers = 0;
        bool blockExternalImages = false;
        bool imagesAllowed = false;
        bool plainOnly = false;
        bool hasArticleLink = false;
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
    std::function<bool(std::string_view)> openInBrowser, std::optional<MailReaderCommands> commands,
    AttachmentOpener attachments, bool holdWebViews)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_accent(accent)
    , m_openInBrowser(openInBrowser ? std::move(openInBrowser)
                                    : [](std::string_view url) { return reruvaz::ZirnWebBrowser::open(url); })
    , m_commands(commands ? std::move(*commands) : mailReaderCommands(viewModel))
    , m_attachments(std::move(attachments))
    , m_holdWebViews(holdWebViews)
{
    // The file manager is asked for the file's folder: an exact selection needs its D-Bus
    // interface, which not every desktop offers.
    if (!m_attachments.open)
        m_attachments.open = openWithDesktop;
    if (!m_attachments.reveal) {
        // Selected in the file manager (the bus call off this thread), else its folder opened.
        m_attachments.reveal = [](const std::string& path, std::function<void()> nothingShowedIt) {
            const std::filesystem::path file(path);
            reruvaz::showInFileManager(file, file.parent_path(), std::move(nothingShowedIt));
        };
    }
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
        [this](const reruvaz::Uuid&) { scheduleRefresh(); }, this);
    m_stack = new QStackedLayout(this);

    m_emptyPage = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch();
    auto* mark = new reruvaz::ZirnBrandMark(
        46, reruvaz::ZirnBrandMark::Style::app(reruvaz::ZirnAppIdentity::zeveZazi), m_emptyPage);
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
    m_trackerPopover = new MailPopover(280, this);
    m_trackerPopover->setObjectName(QStringLiteral("readerTrackerPopover"));
    m_trackerPopover->onClosed = [this] { m_ui.showTrackerPopover = false; };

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
    m_lateReplyConnection
        = m_viewModel.smartReplyForOtherThread.connect([this](const std::string& threadID, const std::string& text) {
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
    for (auto* popover : { m_labelPopover, m_snoozePopover, m_insightsPopover, m_trackerPopover })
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

void MailReaderPaneView::waitForEngineLoadAhead()
{
    m_waitingThreadID.reset();
    m_waitsForEngine = MailWebEnginePreload::whenDone(this, [this] {
        stopWaitingForEngine();
        QTimer::singleShot(
            spareWebViewDelayForTesting.value_or(spareWebViewDelay), this, [this] { prepareSpareWebView(); });
    });
}

void MailReaderPaneView::setSpareWebViewDelayForTesting(std::optional<std::chrono::milliseconds> delay)
{
    spareWebViewDelayForTesting = delay;
}

void MailReaderPaneView::prepareSpareWebView()
{
    // Not where a page is shown already (it paid the first view's cost), nor where mail is read as
    // plain text only (no page would take it), nor where the engine did not load: a view made then
    // would load it, half a second and more on the main thread.
    if (m_spareWebView || !m_webViews.empty() || *m_viewModel.showPlainTextOnly
        || !MailSandboxedWebView::htmlViewAvailable() || !MailWebEngineModule::wasLoadAttempted()
        || !MailWebEngineModule::engine())
        return;
    // Made now, then shown beside the pane, where none of it shows, with an empty page: the
    // engine makes the view's drawing widget with its first load and sizes it, in quiet turns
    // (at a million messages on a loaded machine, 40-120 ms) instead of in the turn of the first
    // conversation's messages. Then hidden again: taken into a message's card, a view is hidden as
    // it changes parent, and the engine's first hide took that turn 70-85 ms. Each step in a turn
    // of its own (all three in one took 43.5 ms).
    auto* view = new MailSandboxedWebView(this);
    view->setObjectName(QStringLiteral("readerSpareWebView"));
    const int spareWidth = std::max(width(), 400);
    view->setGeometry(-spareWidth - 16, 0, spareWidth, static_cast<int>(readerpane::defaultWebHeight));
    m_spareWebView = view;
    MailWebEngineModule::reportMoment("html-view-made-ahead");
    QTimer::singleShot(spareWebViewStep, view, [this, view] {
        if (m_spareWebView != view)
            return;
        view->show();
        view->loadBlankAhead();
        QTimer::singleShot(spareWebViewShownFor, view, [this, view] {
            if (m_spareWebView == view)
                view->hide();
        });
    });
}

MailSandboxedWebView* MailReaderPaneView::makeWebView()
{
    if (m_spareWebView) {
        MailSandboxedWebView* spare = m_spareWebView;
        m_spareWebView = nullptr;
        spare->setObjectName(QString());
        return spare;
    }
    return new MailSandboxedWebView;
}

void MailReaderPaneView::personOpenedConversation() { stopWaitingForEngine(); }

void MailReaderPaneView::stopWaitingForEngine()
{
    if (!std::exchange(m_waitsForEngine, false))
        return;
    m_waitingThreadID.reset();
    // On the next turn: a click on another row first changes the selection, and only that
    // conversation's pages are to be made.
    scheduleRefresh();
}

bool MailReaderPaneView::webViewsHeld() const { return m_holdWebViews || m_waitsForEngine; }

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
            if (m_refreshPending) {
                m_messagesInPassOfTheirOwn = true;
                refresh();
                m_messagesInPassOfTheirOwn = false;
            }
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
    const auto allowed
        = [this](const reruvaz::Uuid& id) { return m_viewModel.remoteImagesAllowedMessageIDs->contains(id); };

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
    inputs.privacy = { latest, messages, thread.category, settings.readerDarkMode, thread.totalBlockedTrackers,
        settings.blockExternalImagesByDefault, latest && allowed(latest->id), plainOnly, latestHasArticleLink(thread),
        language };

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
    shown.holdWebViews = webViewsHeld();

    inputs.footer = { messages, thread.id, thread.subject, language };
    return inputs;
}

void MailReaderPaneView::replaceSection(QBoxLayout* layout, QPointer<QWidget>& section, QWidget* fresh)
{
    // A section is made anew when what it shows changes, as after Star pressed from the keyboard:
    // the control the keys were on keeps the focus in its new self, and the new section's controls
    // stand where the old ones stood in the Tab order instead of after the quick reply.
    const MailKeyboardPlace keyboard(*this);
    if (section) {
        if (auto* item = layout->replaceWidget(section, fresh))
            delete item;
        std::vector<QWidget*> stops;
        for (QWidget* widget : fresh->findChildren<QWidget*>())
            if (widget->focusPolicy() & Qt::TabFocus)
                stops.push_back(widget);
        // While the old section still stands in the order, to take its place.
        mailPlaceInTabOrder(*section, stops);
        std::map<reruvaz::Uuid, MailSandboxedWebView*> none;
        retireWidget(section, none);
    } else {
        layout->addWidget(fresh);
    }
    section = fresh;
    keyboard.restore();
}

void MailReaderPaneView::showThread(const MailThread& thread)
{
    // Only the conversation the program opened by itself waits for the engine.
    if (m_waitsForEngine && !m_waitingThreadID)
        m_waitingThreadID = thread.id;
    else if (m_waitsForEngine && *m_waitingThreadID != thread.id) {
        m_waitsForEngine = false;
        m_waitingThreadID.reset();
    }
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
    reruvaz::zirnMakeScrollPane(scroll);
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
    m_olderMark = nullptr;
    m_newestMessage = nullptr;
    m_scrollAnchor = nullptr;
    m_keepNewestInView = false;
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
    const std::uint64_t build = ++m_messagesBuild;
    if (!m_messagesInPassOfTheirOwn) {
        m_messagesPending = false;
        buildFirstMessages(thread);
        return;
    }
    // A redraw on the event loop's turn builds the messages in a turn of their own: built with the
    // rest, a conversation opened held the main thread about twice as long (25-30 ms for the first
    // one opened once a large mailbox is in). On a timer, so that the frame of what was built
    // first goes out before (a call of no delay would be a posted event, handled in the loop's
    // next pass with that frame).
    m_messagesPending = true;
    QTimer::singleShot(1, Qt::PreciseTimer, this, [this, build] {
        if (build != m_messagesBuild)
            return;
        m_messagesPending = false;
        if (m_shownThread && m_contentLayout)
            buildFirstMessages(*m_shownThread);
    });
}

void MailReaderPaneView::buildFirstMessages(const MailThread& thread)
{
    buildMessages(thread);
    m_keepNewestInView = m_olderMark != nullptr;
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
        ++m_messagesBuild; // built here, whether or not the first build of them is still to come
        m_messagesPending = false;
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

void MailReaderPaneView::openLink(const QUrl& url, const QString& linkText)
{
    const auto text = url.toString(QUrl::FullyEncoded).toStdString();
    switch (mailLinkAction(url)) {
    case MailLinkAction::openInBrowser:
        // A link that reads like one address and leads to another opens only once asked.
        if (const auto mismatch = MailLinkTextCheck::mismatch(linkText.toStdString(), text)) {
            const bool open = m_confirmLink ? m_confirmLink(*mismatch)
                                            : askToOpenMismatchedLink(this, *mismatch, *m_viewModel.language);
            if (!open)
                break;
        }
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

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailReaderPaneView.cpp"
