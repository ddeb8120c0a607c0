#pragma once

// The reader, the third pane of the studio window: the selected conversation with its header
// (subject, participants, sender authentication, labels, actions with the label picker, snooze,
// follow-up and more-actions menus), the one-time-code and privacy banners, the AI bar, the
// plugin cards, one card per message (oldest first; earlier messages collapse to a strip) and
// the quick-reply footer; a placeholder when nothing is selected. HTML bodies are drawn only by
// MailSandboxedWebView, whose views are kept by message id across redraws. A long conversation
// opens at its newest message, and its older ones are built as the reader is scrolled up to them.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziApp/Views/Common/MailReaderCommands.h"
#include "ZeveZaziApp/Views/Reader/MailReaderDocuments.h"

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zevezazi {

class DuruVuvezoViewModel;
class MailPopover;
class MailSandboxedWebView;
struct MailAttachment;
struct MailLinkMismatch;
struct MailMessage;
struct MailPluginCard;
struct MailThread;

// What the pane's sections share between redraws; never saved.
struct MailReaderPaneUIState {
    bool showTrackerPopover = false;
    bool showLabelPopover = false;
    bool showCustomSnoozePopover = false;
    std::optional<reruvaz::Uuid> insightsSenderMessageID;
    std::map<reruvaz::Uuid, double> measuredWebHeights;
};

class MailReaderPaneView final : public QWidget {
    Q_OBJECT

public:
    // How an attachment is handed to the desktop: opened with its application, or shown in its
    // folder in the file manager. Each calls its second argument, at once or later, when nothing
    // took the file. The desktop's own unless a caller passes its own.
    struct AttachmentOpener {
        std::function<void(const std::string& path, std::function<void()> nothingOpenedIt)> open;
        std::function<void(const std::string& path, std::function<void()> nothingOpenedIt)> reveal;
        // Asks before an attachment that may run code is opened; true to go on.
        std::function<bool(QWidget* parent, const std::string& filename)> confirmRisky;
    };

    // `openInBrowser` takes a link already cleaned of tracking parameters (the desktop's browser
    // unless a caller passes its own). `commands` are the view-model operations the pane calls
    // (mailReaderCommands() unless a test passes its own).
    // `holdWebViews`: made held (see setHoldsWebViews), so that not even the first build makes one.
    MailReaderPaneView(DuruVuvezoViewModel& viewModel, QColor accent, QWidget* parent = nullptr,
        std::function<bool(std::string_view)> openInBrowser = {},
        std::optional<MailReaderCommands> commands = std::nullopt, AttachmentOpener attachments = {},
        bool holdWebViews = false);
    ~MailReaderPaneView() override;

    bool isShowingThread() const;
    // Whether the shown conversation's messages are still to be built in a turn of their own.
    bool messagesPending() const { return m_messagesPending; }
    // The HTML view of a shown message, none when it shows plain text.
    MailSandboxedWebView* webViewFor(const reruvaz::Uuid& messageID) const;
    const MailReaderPaneUIState& uiState() const { return m_ui; }
    MailPopover* labelPopover() const { return m_labelPopover; }
    MailPopover* snoozePopover() const { return m_snoozePopover; }
    MailPopover* insightsPopover() const { return m_insightsPopover; }
    MailPopover* trackerPopover() const { return m_trackerPopover; }
    // The sandboxed viewer an HTML attachment opened in, none before.
    QWidget* attachmentViewer() const { return m_attachmentViewer; }
    // Redraws from the view model now. A change of its published state redraws on the next turn
    // of the event loop, once for all the changes made until then.
    void refresh();
    // How many times the conversation's column (banners, cards, messages) was built.
    int columnBuildCount() const { return m_columnBuilds; }
    // While held, HTML bodies keep their frame empty and no web view is made: the web engine's
    // start (its processes, its GL) takes seconds, which the program's first frame does not wait
    // for. Letting go redraws with the web views.
    void setHoldsWebViews(bool hold);
    // From now until the browser engine's load ahead (MailWebEnginePreload) is done, the HTML
    // bodies of the first conversation shown, the one the program opens by itself at its start,
    // keep their frame empty and wait for it: made now, the first page would load and start the
    // engine in one turn of the main thread of well over 100 ms, just after the window shows.
    // Another conversation shown, or personOpenedConversation(), ends the wait: the person asked
    // for the page. Nothing waits when no load ahead is under way (the engine loaded already, too
    // little memory), nor after it failed (the page then says why, as without it).
    void waitForEngineLoadAhead();
    // The person opened a conversation (a click on its row, also on the one shown): what waits
    // for the engine's load ahead is made now.
    void personOpenedConversation();
    // Tests: how long after the engine's load ahead the HTML view for the first message is made
    // ahead (see prepareSpareWebView); none restores the program's own wait.
    static void setSpareWebViewDelayForTesting(std::optional<std::chrono::milliseconds> delay);
    // Asks before a link whose text names another host than the one it leads to opens; true to
    // open it. A dialog unless a caller sets its own.
    void setLinkConfirmation(std::function<bool(const MailLinkMismatch&)> confirm)
    {
        m_confirmLink = std::move(confirm);
    }

private:
    struct SectionInputs;

    void scheduleRefresh();
    void showEmptyState();
    void showThread(const MailThread& thread);
    // The whole page of a conversation newly shown.
    void buildThread(const MailThread& thread);
    void buildFirstMessages(const MailThread& thread);
    // The sections of the shown conversation whose inputs changed since it was drawn.
    void updateThread(const MailThread& thread, const SectionInputs& inputs);
    SectionInputs sectionInputs(const MailThread& thread) const;
    void replaceSection(QBoxLayout* layout, QPointer<QWidget>& section, QWidget* fresh);
    // The messages of the column, built anew; older ones as far as the person scrolled already.
    void buildMessages(const MailThread& thread);
    QWidget* otpSection(const MailThread& thread);
    QWidget* privacySection(const MailThread& thread);
    QWidget* pluginCards(const MailThread& thread);
    QWidget* header(const MailThread& thread);
    QWidget* moreActionsButton(const MailThread& thread, const MailMessage& latest, QWidget* parent);
    QWidget* followUpButton(const MailThread& thread, QWidget* parent);
    QWidget* labelPickerContent(const MailThread& thread);
    QWidget* otpBanner(const std::string& code);
    QWidget* privacyBanner(const MailMessage& latest, const MailThread& thread);
    // Whether the hand-off pill offers the latest message's article link: false while its body is
    // still being searched, off this thread.
    bool latestHasArticleLink(const MailThread& thread) const;
    QWidget* aiAssistantBar(const MailThread& thread);
    QWidget* pluginCard(const MailPluginCard& card, const MailMessage& message);
    QWidget* messageContainer(const MailMessage& message, const MailThread& thread);
    QWidget* collapsedStrip(const MailMessage& message);
    QWidget* expandedCard(const MailMessage& message, bool collapsible);
    QWidget* attachmentsStrip(const std::vector<MailAttachment>& attachments);
    QWidget* quickReplyFooter(const MailThread& thread);
    void openAttachment(const MailAttachment& attachment);
    void openLink(const QUrl& url, const QString& text);
    void toggleExpanded(const reruvaz::Uuid& messageID);
    void storeMeasuredHeight(const reruvaz::Uuid& messageID, int height);
    void showDocument(MailSandboxedWebView& view, const MailReaderDocuments::Ready& ready);
    // Whether the HTML bodies of the conversation shown keep an empty frame for now.
    bool webViewsHeld() const;
    void stopWaitingForEngine();
    // One HTML view made ahead once the engine's load ahead is done, for the first message's body.
    void prepareSpareWebView();
    // A new HTML view for a message's body: the one made ahead, else one made now.
    MailSandboxedWebView* makeWebView();
    void syncPopovers(const MailThread* thread);
    void openInsights(const reruvaz::Uuid& messageID);
    void keepQuickReplyFor(const std::optional<std::string>& threadID);
    // The next older messages of a long conversation, above those already built.
    void buildOlderMessages();
    QWidget* messageBlock(const MailThread& thread, std::size_t from, std::size_t end);
    void buildOlderWhenNear();
    void afterScrollRangeChanged();

    DuruVuvezoViewModel& m_viewModel;
    QColor m_accent;
    std::function<bool(const MailLinkMismatch&)> m_confirmLink;
    std::function<bool(std::string_view)> m_openInBrowser;
    MailReaderCommands m_commands;
    AttachmentOpener m_attachments;
    MailReaderPaneUIState m_ui;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_emptyPage = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyHint = nullptr;
    QWidget* m_threadPage = nullptr;
    QVBoxLayout* m_threadLayout = nullptr;
    QPlainTextEdit* m_quickReply = nullptr;
    std::map<reruvaz::Uuid, MailSandboxedWebView*> m_webViews;
    QPointer<MailSandboxedWebView> m_spareWebView;
    // The sanitised reader document of each shown HTML message, made off the main thread.
    MailReaderDocuments* m_documents = nullptr;
    std::set<reruvaz::Uuid> m_usedWebViews;
    MailPopover* m_labelPopover = nullptr;
    MailPopover* m_snoozePopover = nullptr;
    MailPopover* m_insightsPopover = nullptr;
    MailPopover* m_trackerPopover = nullptr;
    QPointer<QWidget> m_trackersPill;
    QPointer<QWidget> m_labelsButton;
    QPointer<QWidget> m_snoozeButton;
    std::map<reruvaz::Uuid, QPointer<QWidget>> m_avatarButtons;
    QPointer<QWidget> m_attachmentViewer;
    // The quick-reply text typed for each conversation, so that text meant for one never goes to
    // another; the view model's field holds the shown conversation's.
    std::map<std::string, std::string> m_quickReplies;
    std::optional<std::string> m_quickReplyThreadID;
    std::optional<std::string> m_shownThreadID;
    // The shown conversation, for building its older messages later; how many of its newest
    // messages are built; the mark above them while older ones are not.
    std::shared_ptr<const MailThread> m_shownThread;
    // What the shown conversation's sections were drawn from, and the sections.
    std::unique_ptr<SectionInputs> m_inputs;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_footer;
    QPointer<QWidget> m_otpSection;
    QPointer<QWidget> m_privacySection;
    QPointer<QWidget> m_aiSection;
    QPointer<QWidget> m_pluginsSection;
    std::size_t m_builtMessageCount = 0;
    QPointer<QScrollArea> m_scroll;
    QVBoxLayout* m_contentLayout = nullptr;
    QPointer<QWidget> m_olderMark;
    QPointer<QWidget> m_newestMessage;
    // Until the person scrolls, a long conversation stays at its newest message while the
    // content above it settles (web views measured, plugin cards arriving).
    bool m_keepNewestInView = false;
    // After older messages were put in above it, this widget stays where it was in the viewport.
    QPointer<QWidget> m_scrollAnchor;
    int m_scrollAnchorOffset = 0;
    bool m_olderBuildPosted = false;
    bool m_holdWebViews = false;
    // Waiting for the engine's load ahead; the conversation that waits, once one is shown.
    bool m_waitsForEngine = false;
    std::optional<std::string> m_waitingThreadID;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
    reruvaz::Signal<std::string, std::string>::Connection m_lateReplyConnection;
    bool m_refreshing = false;
    bool m_refreshPending = false;
    int m_columnBuilds = 0;
    // Which build of a conversation its messages are still to come for, and whether the redraw
    // under way leaves them to a pass of their own.
    std::uint64_t m_messagesBuild = 0;
    bool m_messagesInPassOfTheirOwn = false;
    bool m_messagesPending = false;
};

} // namespace zevezazi
