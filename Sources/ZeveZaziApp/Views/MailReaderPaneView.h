#pragma once

// The reader, the third pane of the studio window: the selected conversation with its header
// (subject, participants, sender authentication, actions), the one-time-code and privacy banners
// and one card per message, oldest first; a placeholder when nothing is selected. HTML bodies are
// drawn only by MailSandboxedWebView, whose views are kept by message id across redraws.

#include <QColor>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Signal.h"

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace zevezazi {

class DuruVuvezoViewModel;
class MailSandboxedWebView;
struct MailMessage;
struct MailThread;

class MailReaderPaneView final : public QWidget {
    Q_OBJECT

public:
    // `openInBrowser` takes a link already cleaned of tracking parameters (the desktop's browser
    // unless a caller passes its own).
    MailReaderPaneView(DuruVuvezoViewModel& viewModel, QColor accent, QWidget* parent = nullptr,
        std::function<bool(std::string_view)> openInBrowser = {});
    ~MailReaderPaneView() override;

    bool isShowingThread() const;
    // The HTML view of a shown message, none when it shows plain text.
    MailSandboxedWebView* webViewFor(const reruvaz::Uuid& messageID) const;
    // Redraws from the view model (every change of its published state does so).
    void refresh();

private:
    void showEmptyState();
    void showThread(const MailThread& thread);
    QWidget* header(const MailThread& thread);
    QWidget* otpBanner(const std::string& code);
    QWidget* privacyBanner(const MailMessage& latest, const MailThread& thread);
    QWidget* messageCard(const MailMessage& message);
    void openLink(const QUrl& url);

    DuruVuvezoViewModel& m_viewModel;
    QColor m_accent;
    std::function<bool(std::string_view)> m_openInBrowser;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_emptyPage = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyHint = nullptr;
    QWidget* m_threadPage = nullptr;
    QVBoxLayout* m_threadLayout = nullptr;
    std::map<reruvaz::Uuid, MailSandboxedWebView*> m_webViews;
    std::set<reruvaz::Uuid> m_usedWebViews;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
    bool m_refreshing = false;
};

} // namespace zevezazi
