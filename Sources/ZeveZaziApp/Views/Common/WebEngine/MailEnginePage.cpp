#include "ZeveZaziApp/Views/Common/WebEngine/MailEnginePage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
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

#include <cstdint>

#include "ZeveZaziApp/Views/Common/MailLinkRules.h"

namespace zevezazi {

namespace {

QByteArray documentScheme() { return QByteArrayLiteral("zevezazi-mail"); }

// The documents of the open pages, by URL path; served from memory, never from a file.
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

// The one profile of every mail page: off the record (no storage name), no cache, no cookies.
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
    for (const auto attribute :
        { S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard, S::JavascriptCanPaste,
            S::PluginsEnabled, S::LocalContentCanAccessFileUrls, S::LocalContentCanAccessRemoteUrls,
            S::LocalStorageEnabled, S::HyperlinkAuditingEnabled, S::XSSAuditingEnabled, S::ErrorPageEnabled,
            S::FullScreenSupportEnabled, S::ScreenCaptureEnabled, S::WebGLEnabled, S::Accelerated2dCanvasEnabled,
            S::AutoLoadIconsForPage, S::TouchIconsEnabled, S::FocusOnNavigationEnabled, S::AllowRunningInsecureContent,
            S::AllowGeolocationOnInsecureOrigins, S::AllowWindowActivationFromJavaScript, S::PdfViewerEnabled,
            S::NavigateOnDropEnabled, S::DnsPrefetchEnabled })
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

class MailEnginePage::Interceptor final : public QWebEngineUrlRequestInterceptor {
public:
    QUrl documentURL;
    bool remoteImagesAllowed = false;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const bool isImage = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage;
        info.block(!mailRequestAllowed(info.requestUrl(), isImage, documentURL, remoteImagesAllowed));
    }
};

class MailEnginePage::Page final : public QWebEnginePage {
public:
    Page(MailEnginePage* owner, QObject* parent)
        : QWebEnginePage(mailProfile(), parent)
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
        if (type == NavigationTypeLinkClicked && isMainFrame && m_owner->m_events.linkFollowed)
            m_owner->m_events.linkFollowed(url);
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override
    {
        // The catcher may outlive this page: it reports through the view, if the view is still there.
        QPointer<QWebEngineView> view = m_owner->m_view;
        auto report = m_owner->m_events.linkFollowed;
        return new LinkCatcherPage(profile(), [view, report](const QUrl& url) {
            if (view && report)
                report(url);
        });
    }

private:
    MailEnginePage* m_owner;
};

void MailEnginePage::registerDocumentScheme()
{
    QWebEngineUrlScheme scheme(documentScheme());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void MailEnginePage::startEngine()
{
    // The first page of a process also pays for what later pages find made (its web contents'
    // first set-up: the profile's cookie and visited-link managers, the first renderer's launch),
    // some 100 ms on the main thread. A blank page loaded now and dropped once loaded pays it here.
    // Without a parent, since a profile must outlive its pages: one still loading when the program
    // quits goes then, before the profile.
    auto* blank = new QWebEnginePage(mailProfile());
    lockDown(blank->settings());
    QObject::connect(blank, &QWebEnginePage::loadFinished, blank, [blank] { blank->deleteLater(); });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, blank, [blank] { delete blank; });
    blank->load(QUrl(QStringLiteral("about:blank")));
}

MailEnginePage::MailEnginePage(QWidget* parent, Events events)
    : m_events(std::move(events))
    , m_interceptor(std::make_unique<Interceptor>())
{
    m_view = new QWebEngineView(parent);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setAcceptDrops(false);
    m_page = new Page(this, parent);
    m_page->setUrlRequestInterceptor(m_interceptor.get());
    m_view->setPage(m_page);

    // Only the load of the document in hand counts: one replaced before it finished (a redraw
    // with images allowed, say) ends as stopped, and a refused link ends as failed, yet the page
    // shown is fine.
    QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_view, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus || info.url() != m_documentURL)
            return;
        if (m_events.documentLoaded)
            m_events.documentLoaded(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
    });
    QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, m_view,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            if (status != QWebEnginePage::NormalTerminationStatus && m_events.rendererFailed)
                m_events.rendererFailed();
        });
    QObject::connect(m_page, &QWebEnginePage::contentsSizeChanged, m_view, [this] {
        if (m_events.contentsResized)
            m_events.contentsResized();
    });
    QObject::connect(m_page, &QWebEnginePage::linkHovered, m_view, [this](const QString& link) {
        if (m_events.linkHovered)
            m_events.linkHovered(link);
    });
}

MailEnginePage::~MailEnginePage()
{
    if (!m_documentURL.isEmpty())
        servedDocuments().remove(m_documentURL.path());
    // The page goes before the interceptor it points to, and the view before its page.
    delete m_view;
    delete m_page;
}

QWidget* MailEnginePage::widget() const { return m_view; }

void MailEnginePage::load(const QByteArray& html, bool remoteImagesAllowed)
{
    static std::uint64_t nextDocument = 0;
    if (!m_documentURL.isEmpty())
        servedDocuments().remove(m_documentURL.path());
    m_documentURL = QUrl(QString::fromLatin1(documentScheme()) + QLatin1Char(':') + QString::number(++nextDocument));
    servedDocuments().insert(m_documentURL.path(), html);
    m_interceptor->documentURL = m_documentURL;
    m_interceptor->remoteImagesAllowed = remoteImagesAllowed;
    m_page->firstLoadAllowed = true;
    m_page->load(m_documentURL);
}

QByteArray MailEnginePage::document() const
{
    return m_documentURL.isEmpty() ? QByteArray() : servedDocuments().value(m_documentURL.path());
}

void MailEnginePage::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, std::move(done));
}

} // namespace zevezazi
