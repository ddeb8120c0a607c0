#pragma once

// The only renderer of HTML mail: a page of the browser engine (MailWebEngine.h: an off-the-record
// profile, scripts and every other request off), loaded with the engine's module the first time
// a view is made. The document is served from memory. Only the first load navigates: a clicked
// link is reported through linkActivated and the page stays. When the page fails to load, its
// renderer dies or the engine's module cannot be loaded, the message's plain text is shown
// instead. The pointer over a link shows where it goes (its whole host first) in a tooltip; a right
// click offers to open or copy that link (or a mail link's address) and to copy the selection.

#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/Views/Common/MailLinkRules.h"

class QStackedLayout;
class QPlainTextEdit;
class QTimer;
class QWebEngineView;

namespace zevezazi {

class MailWebEnginePage;

class MailSandboxedWebView final : public QWidget {
    Q_OBJECT

public:
    // Before the application object exists: where the user chose how Qt Quick draws, pages may be
    // drawn with OpenGL, which needs the application's OpenGL contexts shared. Otherwise nothing:
    // pages are drawn in software, and sharing would load the OpenGL driver at every start (a
    // third of a second on Mesa) for nothing.
    static void prepareApplication();
    // Whether HTML mail may be drawn here at all. The browser engine refuses to start without its
    // sandbox, which cannot start as root, and ends the whole program; there the reader shows the
    // plain-text rendering instead, unless the user turned the sandbox off themselves.
    static bool htmlViewWorks(bool runningAsRoot, bool sandboxDisabledByUser);
    // htmlViewWorks for this process (its user and QTWEBENGINE_DISABLE_SANDBOX), unless a test
    // decided otherwise.
    static bool htmlViewAvailable();
    static void setHTMLViewAvailableForTesting(std::optional<bool> available);
    // The line above HTML shown as plain text because the HTML view cannot run here.
    static std::string htmlViewUnavailableNote(reruvaz::ZirnLanguage language);
    // The line above the plain text when the HTML view's module could not be loaded.
    static std::string htmlViewMissingNote(reruvaz::ZirnLanguage language);
    // Documents above this size are shown as plain text.
    static constexpr std::size_t maximumDocumentBytes = 16u << 20;

    explicit MailSandboxedWebView(QWidget* parent = nullptr);
    ~MailSandboxedWebView() override;

    // Loads the reader document (already sanitised and wrapped) once; `plainText` is what the view
    // shows when the page cannot be drawn. Loading the same document again does nothing. Until the
    // first document comes the view shows nothing, the ground behind it showing through.
    void setDocument(const std::string& html, const std::string& plainText, bool remoteImagesAllowed);
    // Shows `plainText` in place of a document that could not be made.
    void setPlainText(const std::string& plainText);
    // Loads an empty page before any mail, shown, so that the engine makes the view's drawing
    // widget and sizes it now rather than with the first mail's page. Nothing is reported for it
    // (no load, no height, no first page); nothing is done once a document or text was given.
    void loadBlankAhead();
    // The document last given to setDocument and served to the page; empty when none is.
    std::string document() const;

    bool isShowingPlainText() const;
    int loadCount() const { return m_loadCount; }
    // The height of the laid-out document in pixels (0 until measured), whatever the view's own
    // height; contentHeightChanged reports each change.
    int contentHeight() const { return m_contentHeight; }
    // The engine's view; none when its module could not be loaded.
    QWebEngineView* webView() const;

    QSize sizeHint() const override;
    // The language of the view's right-click menu.
    void setLanguage(reruvaz::ZirnLanguage language) { m_language = language; }

Q_SIGNALS:
    // `text` is what the clicked link reads (its rendered text), then, on lines of their own, the
    // other words drawn where it was clicked (a link laid invisibly over another's words reads as
    // those); empty when none could be read.
    void linkActivated(const QUrl& url, const QString& text);
    void loadFinished(bool ok);
    void contentHeightChanged(int height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPlainText();
    void measureContentHeight();
    // The process's first page reports "html-page-drawn" (MailWebEngineModule::reportMoment)
    // once its document has loaded and the engine has painted it, in whichever order.
    void watchFirstPage();
    void firstPageLoaded();
    void firstPageDrawn();
    // Reads the text of the link pressed on (or with the focus), then reports the link.
    void reportLink(const QUrl& url);
    // The right-click menu at `global`: for the link under the pointer (none: empty), which
    // reads `linkText`, and the text selected in the page.
    void showContextMenu(const QPoint& global, const QString& link, const QString& linkText, const QString& selected);

    QStackedLayout* m_stack = nullptr;
    QWidget* m_waiting = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    QTimer* m_measureTimer = nullptr;
    std::unique_ptr<MailWebEnginePage> m_page;
    std::size_t m_documentHash = 0;
    bool m_hasDocument = false;
    std::string m_plainText;
    bool m_plainFilled = false;
    int m_loadCount = 0;
    enum class FirstPage { notThisOne, loading, painting, drawn };
    FirstPage m_firstPage = FirstPage::notThisOne;
    bool m_firstPagePainted = false;
    int m_contentHeight = 0;
    QString m_hoveredLink;
    // Where the last press of a button in the page was (the page's coordinates); none after a key,
    // which follows the focused link instead.
    std::optional<QPoint> m_lastPress;
    reruvaz::ZirnLanguage m_language = reruvaz::ZirnLanguage::en;
};

} // namespace zevezazi
