#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QHash>
#include <QPlainTextEdit>
#include <QPointer>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QSGRendererInterface>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cmath>
#include <functional>
#include <unistd.h>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

namespace zevezazi {

namespace {

// A function, not a global object: the scheme is registered during static initialisation of
// test programs, possibly before this file's own objects are made.
QByteArray documentScheme() { return QByteArrayLiteral("zevezazi-mail"); }

// The documents of the open views, by URL path; served from memory, never from a file.
QHash<QString, QByteArray>& servedDocuments()
{
    static QHash<QString, QByteArray> documents;
    return documents;
}

class DocumentSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const auto found = servedDocuments().constFind(job->requestUrl().path());
        if (found == servedDocuments().constEnd() || job->requestMethod() != QByteArrayLiteral("GET")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(*found);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    }
};

// The one profile of every mail view: off the record (no storage name), no cache, no cookies.
QWebEngineProfile* mailProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setSpellCheckEnabled(false);
        profile->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest&) { return false; });
        profile->installUrlSchemeHandler(documentScheme(), new DocumentSchemeHandler(profile));
    }
    return profile;
}

void lockDown(QWebEngineSettings* settings)
{
    using S = QWebEngineSettings;
    for (const auto attribute : { S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard,
             S::JavascriptCanPaste, S::PluginsEnabled, S::LocalContentCanAccessFileUrls,
             S::LocalContentCanAccessRemoteUrls, S::LocalStorageEnabled, S::HyperlinkAuditingEnabled,
             S::XSSAuditingEnabled, S::ErrorPageEnabled, S::FullScreenSupportEnabled, S::ScreenCaptureEnabled,
             S::WebGLEnabled, S::Accelerated2dCanvasEnabled, S::AutoLoadIconsForPage, S::TouchIconsEnabled,
             S::FocusOnNavigationEnabled, S::AllowRunningInsecureContent, S::AllowGeolocationOnInsecureOrigins,
             S::AllowWindowActivationFromJavaScript, S::PdfViewerEnabled, S::NavigateOnDropEnabled,
             S::DnsPrefetchEnabled })
        settings->setAttribute(attribute, false);
    // Media never starts on its own.
    settings->setAttribute(S::PlaybackRequiresUserGesture, true);
    settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

// A window a link with target=_blank asks for: it reports the link and never loads anything.
class LinkCatcherPage final : public QWebEnginePage {
public:
    LinkCatcherPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> report)
        : QWebEnginePage(profile)
        , m_report(std::move(report))
    {
        lockDown(settings());
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (m_report)
            m_report(url);
        m_report = nullptr;
        deleteLater();
        return false;
    }

private:
    std::function<void(const QUrl&)> m_report;
};

} // namespace

MailLinkAction mailLinkAction(const QUrl& url)
{
    const auto scheme = url.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return MailLinkAction::openInBrowser;
    if (scheme == u"mailto")
        return MailLinkAction::compose;
    return MailLinkAction::ignore;
}

bool mailRequestAllowed(const QUrl& request, bool isImage, const QUrl& documentURL, bool remoteImagesAllowed)
{
    if (request.adjusted(QUrl::RemoveFragment) == documentURL)
        return true;
    const auto scheme = request.scheme().toLower();
    return remoteImagesAllowed && isImage && (scheme == u"http" || scheme == u"https") && !request.host().isEmpty();
}

class MailSandboxedWebView::Interceptor final : public QWebEngineUrlRequestInterceptor {
public:
    QUrl documentURL;
    bool remoteImagesAllowed = false;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const bool isImage = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage;
        info.block(!mailRequestAllowed(info.requestUrl(), isImage, documentURL, remoteImagesAllowed));
    }
};

class MailSandboxedWebView::Page final : public QWebEnginePage {
public:
    Page(MailSandboxedWebView* owner)
        : QWebEnginePage(mailProfile(), owner)
        , m_owner(owner)
    {
        lockDown(settings());
    }
    bool firstLoadAllowed = false;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (firstLoadAllowed && isMainFrame && url == m_owner->m_documentURL) {
            firstLoadAllowed = false;
            return true;
        }
        if (type == NavigationTypeLinkClicked && isMainFrame)
            m_owner->reportLink(url);
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override
    {
        QPointer<MailSandboxedWebView> owner = m_owner;
        return new LinkCatcherPage(profile(), [owner](const QUrl& url) {
            if (owner)
                owner->reportLink(url);
        });
    }

private:
    MailSandboxedWebView* m_owner;
};

namespace {

std::optional<bool>& htmlViewAvailableOverride()
{
    static std::optional<bool> available;
    return available;
}

} // namespace

bool MailSandboxedWebView::htmlViewWorks(bool runningAsRoot, bool sandboxDisabledByUser)
{
    return !runningAsRoot || sandboxDisabledByUser;
}

bool MailSandboxedWebView::htmlViewAvailable()
{
    if (const auto chosen = htmlViewAvailableOverride())
        return *chosen;
    return htmlViewWorks(::geteuid() == 0, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
}

void MailSandboxedWebView::setHTMLViewAvailableForTesting(std::optional<bool> available)
{
    htmlViewAvailableOverride() = available;
}

std::string MailSandboxedWebView::htmlViewUnavailableNote(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText("Shown as plain text: the HTML view needs a non-root user.",
        "D\u00fcz metin olarak g\u00f6steriliyor: HTML g\u00f6r\u00fcn\u00fcm\u00fc root olmayan bir kullan\u0131c\u0131 gerektirir.", language);
}

void MailSandboxedWebView::registerDocumentScheme()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(documentScheme());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void MailSandboxedWebView::chooseRendering()
{
    // A page reaches the window through a Qt Quick scene. Drawn with OpenGL, each frame of a page
    // is composed on the main thread together with the whole window; on Mesa's software GL
    // (llvmpipe: no GPU driver, virtual machines, remote desktops) a single frame of a large
    // newsletter held the interface for 100 to 400 ms. Mail pages are still pictures (scripts
    // off, one load), which Chromium's software compositor and Qt Quick's software renderer draw
    // without that cost on any machine. A scene-graph backend chosen by the user is kept.
    for (const char* chosen : { "QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND" })
        if (qEnvironmentVariableIsSet(chosen))
            return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

MailSandboxedWebView::MailSandboxedWebView(QWidget* parent)
    : QWidget(parent)
    , m_interceptor(std::make_unique<Interceptor>())
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_web = new QWebEngineView(this);
    m_web->setContextMenuPolicy(Qt::NoContextMenu);
    m_web->setAcceptDrops(false);
    m_page = new Page(this);
    m_page->setUrlRequestInterceptor(m_interceptor.get());
    m_web->setPage(m_page);
    m_plain = new QPlainTextEdit(this);
    m_plain->setReadOnly(true);
    m_plain->setFrameShape(QFrame::NoFrame);
    m_waiting = new QWidget(this);
    m_stack->addWidget(m_waiting);
    m_stack->addWidget(m_web);
    m_stack->addWidget(m_plain);

    // Only the load of the document in hand counts: one replaced before it finished (a redraw
    // with images allowed, say) ends as stopped, and a refused link ends as failed, yet the page
    // shown is fine.
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // A page still loading when the view turned to plain text stays behind it.
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus || info.url() != m_documentURL || !m_hasDocument)
            return;
        const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        if (ok) {
            m_stack->setCurrentWidget(m_web);
            measureContentHeight();
        } else {
            showPlainText();
        }
        Q_EMIT loadFinished(ok);
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            if (status != QWebEnginePage::NormalTerminationStatus)
                showPlainText();
        });
    // The page's contents size never falls below the view's own height, so a measurement from it
    // could only ever grow; the document is measured instead, after each load, whenever its
    // contents change size, and shortly after the view's width changed (the page lays out anew).
    m_measureTimer = new QTimer(this);
    m_measureTimer->setSingleShot(true);
    m_measureTimer->setInterval(60);
    connect(m_measureTimer, &QTimer::timeout, this, &MailSandboxedWebView::measureContentHeight);
    connect(m_page, &QWebEnginePage::contentsSizeChanged, this, [this] { measureContentHeight(); });
    // Where a link goes, before it is clicked: the address as sent, so a look-alike host shows in
    // its encoded form, and never read as rich text.
    connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString& link) {
        if (link.isEmpty()) {
            QToolTip::hideText();
            return;
        }
        const auto address = QUrl(link).toString(QUrl::FullyEncoded).toStdString();
        QToolTip::showText(QCursor::pos(), QString::fromStdString(MailLinkTextCheck::hoverText(address)), m_web);
    });
}

void MailSandboxedWebView::reportLink(const QUrl& url)
{
    // In the application's own world, which the page's disabled scripts cannot reach or see: the
    // clicked link is the one under the pointer, or the focused one when a key followed it.
    static const QString script = QStringLiteral(
        "(function () {"
        "  var link = document.querySelector('a:hover');"
        "  var focused = document.activeElement;"
        "  if (!link && focused && focused.closest) link = focused.closest('a');"
        "  return link ? String(link.innerText || link.textContent || '') : '';"
        "})()");
    QPointer<MailSandboxedWebView> self = this;
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, url](const QVariant& text) {
        if (self)
            Q_EMIT self->linkActivated(url, text.toString());
    });
}

MailSandboxedWebView::~MailSandboxedWebView()
{
    if (!m_documentURL.isEmpty())
        servedDocuments().remove(m_documentURL.path());
    // The page goes before the interceptor it points to (it is this widget's child, not the
    // web view's, so it would otherwise outlive the interceptor until QObject's destructor).
    delete m_web;
    m_web = nullptr;
    delete m_page;
    m_page = nullptr;
}

void MailSandboxedWebView::setDocument(const std::string& html, const std::string& plainText, bool remoteImagesAllowed)
{
    const auto hash = std::hash<std::string> {}(html) ^ (remoteImagesAllowed ? 0x9e3779b97f4a7c15u : 0u);
    if (m_hasDocument && hash == m_documentHash)
        return;
    m_hasDocument = true;
    m_documentHash = hash;
    // Put in the text view only if it is ever shown: a long text takes a while to lay out.
    m_plainText = plainText;
    m_plainFilled = false;
    if (html.size() > maximumDocumentBytes) {
        showPlainText();
        return;
    }
    static std::uint64_t nextDocument = 0;
    if (!m_documentURL.isEmpty())
        servedDocuments().remove(m_documentURL.path());
    m_documentURL = QUrl(QString::fromLatin1(documentScheme()) + QLatin1Char(':') + QString::number(++nextDocument));
    servedDocuments().insert(m_documentURL.path(), QByteArray::fromStdString(html));
    m_interceptor->documentURL = m_documentURL;
    m_interceptor->remoteImagesAllowed = remoteImagesAllowed;
    m_page->firstLoadAllowed = true;
    ++m_loadCount;
    m_stack->setCurrentWidget(m_web);
    m_page->load(m_documentURL);
}

void MailSandboxedWebView::setPlainText(const std::string& plainText)
{
    // A document given later loads even when it repeats the one before.
    m_hasDocument = false;
    m_plainText = plainText;
    m_plainFilled = false;
    showPlainText();
}

std::string MailSandboxedWebView::document() const
{
    if (!m_hasDocument || m_documentURL.isEmpty())
        return {};
    return servedDocuments().value(m_documentURL.path()).toStdString();
}

void MailSandboxedWebView::measureContentHeight()
{
    // The height of the laid-out document itself, not of the viewport: the root element's box,
    // or the body's content where something overflows it. Run in the application's own world,
    // which the page's disabled scripts do not affect and the page cannot see.
    static const QString script = QStringLiteral(
        "(function () {"
        "  var root = document.documentElement, body = document.body;"
        "  if (!root) return 0;"
        "  var height = root.getBoundingClientRect().height;"
        "  if (body) height = Math.max(height, body.getBoundingClientRect().top + window.scrollY + body.scrollHeight);"
        "  return height;"
        "})()");
    QPointer<MailSandboxedWebView> self(this);
    const std::size_t document = m_documentHash;
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, document](const QVariant& result) {
        bool isNumber = false;
        const double measured = result.toDouble(&isNumber);
        if (!self || self->m_documentHash != document || !isNumber || !std::isfinite(measured) || measured < 0)
            return;
        const int height = static_cast<int>(std::ceil(measured));
        if (height == self->m_contentHeight)
            return;
        self->m_contentHeight = height;
        self->updateGeometry();
        Q_EMIT self->contentHeightChanged(height);
    });
}

void MailSandboxedWebView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != event->size().width() && m_loadCount > 0 && !isShowingPlainText())
        m_measureTimer->start();
}

bool MailSandboxedWebView::isShowingPlainText() const { return m_stack->currentWidget() == m_plain; }

void MailSandboxedWebView::showPlainText()
{
    if (!m_plainFilled) {
        m_plain->setPlainText(QString::fromStdString(m_plainText));
        m_plainFilled = true;
    }
    m_stack->setCurrentWidget(m_plain);
    updateGeometry();
}

QSize MailSandboxedWebView::sizeHint() const
{
    if (isShowingPlainText())
        return { 400, std::max(80, static_cast<int>(m_plain->document()->size().height()) * m_plain->fontMetrics().lineSpacing() + 16) };
    return { 400, std::max(80, m_contentHeight) };
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailSandboxedWebView.cpp"
