#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"

#include <QChildEvent>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QVariant>

#include <cmath>
#include <functional>
#include <optional>
#include <unistd.h>
#include <utility>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/Views/Common/MailWebEngine.h"
#include "ZeveZaziApp/Views/Common/MailWebEngineModule.h"
#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

namespace zevezazi {

namespace {

// Whether a view watches the process's first page until the engine has drawn it (or has done so).
bool firstPageWatched = false;

std::optional<bool>& htmlViewAvailableOverride()
{
    static std::optional<bool> available;
    return available;
}

// What a link reads, as the person saw it: the text of the link under the pointer at (x, y) (the
// page's own coordinates; none when the link was followed by a key, then the focused one), then
// every other text drawn at that point, one per line. A link laid invisibly over another's words
// reads as nothing of its own; the words under it are what the person took it for. With the
// selection, the answer is the selected text, that, and the link's address.
QString linkTextScript(std::optional<QPoint> at, bool withSelection)
{
    static const QString body
        = QStringLiteral("(function (x, y, withSelection) {"
                         "  var texts = [];"
                         "  function add(text) {"
                         "    text = String(text || '').trim();"
                         "    if (text && text.length <= 2048 && texts.indexOf(text) < 0) texts.push(text);"
                         "  }"
                         "  var link = null;"
                         "  if (x >= 0) {"
                         "    var top = document.elementFromPoint(x, y);"
                         "    if (top && top.closest) link = top.closest('a');"
                         "  }"
                         "  if (!link) link = document.querySelector('a:hover');"
                         "  var focused = document.activeElement;"
                         "  if (!link && focused && focused.closest) link = focused.closest('a');"
                         "  if (link) add(link.innerText || link.textContent);"
                         "  if (x >= 0) {"
                         "    var stack = document.elementsFromPoint(x, y);"
                         "    for (var i = 0; i < stack.length && i < 64; ++i) {"
                         "      var nodes = stack[i].childNodes;"
                         "      for (var j = 0; j < nodes.length && j < 512; ++j) {"
                         "        var node = nodes[j];"
                         "        if (node.nodeType !== 3 || !node.data.trim()) continue;"
                         "        var range = document.createRange();"
                         "        range.selectNodeContents(node);"
                         "        var rects = range.getClientRects();"
                         "        for (var k = 0; k < rects.length; ++k) {"
                         "          var r = rects[k];"
                         "          if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) {"
                         "            add(node.data.replace(/\\s+/g, ' '));"
                         "            break;"
                         "          }"
                         "        }"
                         "      }"
                         "    }"
                         "  }"
                         "  var linkText = texts.join('\\n');"
                         "  if (!withSelection) return linkText;"
                         "  var address = link && link instanceof HTMLAnchorElement ? String(link.href) : '';"
                         "  return [String(window.getSelection()), linkText, address];"
                         "})(%1, %2, %3)");
    return body.arg(at ? at->x() : -1)
        .arg(at ? at->y() : -1)
        .arg(withSelection ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

void MailSandboxedWebView::prepareApplication()
{
    if (sceneGraphChosenByUser())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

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
        "D\u00fcz metin olarak g\u00f6steriliyor: HTML g\u00f6r\u00fcn\u00fcm\u00fc root olmayan bir "
        "kullan\u0131c\u0131 gerektirir.",
        language);
}

std::string MailSandboxedWebView::htmlViewMissingNote(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText(
        "Shown as plain text: the HTML view could not be loaded. Reinstall ZeveZazi to see HTML mail drawn.",
        "D\u00fcz metin olarak g\u00f6steriliyor: HTML g\u00f6r\u00fcn\u00fcm\u00fc y\u00fcklenemedi. HTML "
        "postalar\u0131 \u00e7izilmi\u015f "
        "g\u00f6rmek i\u00e7in ZeveZazi'yi yeniden kurun.",
        language);
}

MailSandboxedWebView::MailSandboxedWebView(QWidget* parent)
    : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_plain = new QPlainTextEdit(this);
    m_plain->setReadOnly(true);
    m_plain->setFrameShape(QFrame::NoFrame);
    m_waiting = new QWidget(this);
    m_stack->addWidget(m_waiting);
    m_stack->addWidget(m_plain);
    m_measureTimer = new QTimer(this);
    m_measureTimer->setSingleShot(true);
    m_measureTimer->setInterval(60);
    connect(m_measureTimer, &QTimer::timeout, this, &MailSandboxedWebView::measureContentHeight);

    const MailWebEngine* engine = MailWebEngineModule::engine();
    if (!engine) {
        // Said once in the log; each view then shows its plain text under a note.
        static const bool logged = [] {
            qWarning("%s", MailWebEngineModule::failure().c_str());
            return true;
        }();
        (void)logged;
        return;
    }
    MailWebEnginePage::Events events;
    events.documentLoaded = [this](bool ok) {
        // A page still loading when the view turned to plain text stays behind it.
        if (!m_hasDocument)
            return;
        if (ok) {
            m_stack->setCurrentWidget(m_page->widget());
            measureContentHeight();
            firstPageLoaded();
        } else {
            showPlainText();
        }
        Q_EMIT loadFinished(ok);
    };
    events.rendererFailed = [this] { showPlainText(); };
    // The page's contents size never falls below the view's own height, so a measurement from it
    // could only ever grow; the document is measured instead, after each load, whenever its
    // contents change size, and shortly after the view's width changed (the page lays out anew).
    events.contentsResized = [this] { measureContentHeight(); };
    events.linkFollowed = [this](const QUrl& url) { reportLink(url); };
    // Where a link goes, before it is clicked: the address as sent, so a look-alike host shows in
    // its encoded form, and never read as rich text.
    events.linkHovered = [this](const QString& link) {
        m_hoveredLink = link;
        if (link.isEmpty()) {
            QToolTip::hideText();
            return;
        }
        const auto address = QUrl(link).toString(QUrl::FullyEncoded).toStdString();
        QToolTip::showText(
            QCursor::pos(), QString::fromStdString(MailLinkTextCheck::hoverText(address)), m_page->widget());
    };
    m_page.reset(engine->makePage(this, std::move(events)));
    m_stack->insertWidget(1, m_page->widget());
    // The engine's own menu stays off (back, reload, view source: nothing a mail has); a right
    // click gets a menu of this view's own instead.
    m_page->widget()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_page->widget(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // What is selected, and the link under the pointer with what it reads, are the page's to
        // tell (in the application's own world). The engine's last hovered link stands in when
        // the page names none; it is stale once a dialog took the pointer and it did not move.
        const QString hovered = m_hoveredLink;
        const QPoint global = m_page->widget()->mapToGlobal(at);
        QPointer<MailSandboxedWebView> self = this;
        m_page->runScript(linkTextScript(at, true), [self, hovered, global](const QVariant& answer) {
            const QVariantList parts = answer.toList();
            const QString address = parts.value(2).toString();
            if (self)
                self->showContextMenu(global, address.isEmpty() ? hovered : address, parts.value(1).toString(),
                    parts.value(0).toString());
        });
    });
    // The engine draws into a widget of its own inside its view, made as the page starts: its
    // paints tell when the first page is drawn, and its presses where a link was clicked.
    m_page->widget()->installEventFilter(this);
    for (QWidget* drawn : m_page->widget()->findChildren<QWidget*>())
        drawn->installEventFilter(this);
    watchFirstPage();
}

void MailSandboxedWebView::showContextMenu(
    const QPoint& global, const QString& link, const QString& linkText, const QString& selected)
{
    const auto text = [this](std::string_view en, std::string_view tr) {
        return QString::fromStdString(reruvaz::zirnText(en, tr, m_language));
    };
    const auto copy = [](const QString& value) { QGuiApplication::clipboard()->setText(value); };
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mailPageMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QUrl url(link);
    if (!link.isEmpty() && url.scheme().compare(QStringLiteral("mailto"), Qt::CaseInsensitive) == 0) {
        // The address alone, as one pastes it into a To field; not the link's query.
        const QString address = url.path(QUrl::FullyDecoded);
        QAction* item = menu->addAction(text("Copy Address", "Adresi Kopyala"));
        item->setObjectName(QStringLiteral("copyAddress"));
        connect(item, &QAction::triggered, this, [copy, address] { copy(address); });
    } else if (!link.isEmpty()) {
        // Opened as a click on it is, with what it reads: the same rules decide what may open.
        QAction* open = menu->addAction(text("Open Link", "Bağlantıyı Aç"));
        open->setObjectName(QStringLiteral("openLink"));
        connect(open, &QAction::triggered, this, [this, url, linkText] { Q_EMIT linkActivated(url, linkText); });
        QAction* item = menu->addAction(text("Copy Link", "Bağlantıyı Kopyala"));
        item->setObjectName(QStringLiteral("copyLink"));
        connect(item, &QAction::triggered, this, [copy, url] { copy(url.toString(QUrl::FullyEncoded)); });
    }
    if (!menu->isEmpty())
        menu->addSeparator();
    QAction* item = menu->addAction(text("Copy", "Kopyala"));
    item->setObjectName(QStringLiteral("copySelection"));
    item->setEnabled(!selected.isEmpty());
    connect(item, &QAction::triggered, this, [copy, selected] { copy(selected); });
    menu->popup(global);
}

MailSandboxedWebView::~MailSandboxedWebView()
{
    // A first page that goes before it was drawn leaves the watch to the next page; the events of
    // its teardown are not looked at.
    if (m_firstPage == FirstPage::loading || m_firstPage == FirstPage::painting)
        firstPageWatched = false;
    m_firstPage = FirstPage::notThisOne;
    // The page and its view go before this widget's other children.
    m_page.reset();
}

QWebEngineView* MailSandboxedWebView::webView() const { return m_page ? m_page->view() : nullptr; }

void MailSandboxedWebView::reportLink(const QUrl& url)
{
    // In the application's own world, which the page's disabled scripts cannot reach or see: the
    // clicked link is the one under the pointer, or the focused one when a key followed it.
    QPointer<MailSandboxedWebView> self = this;
    m_page->runScript(linkTextScript(m_lastPress, false), [self, url](const QVariant& text) {
        if (self)
            Q_EMIT self->linkActivated(url, text.toString());
    });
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
    if (!m_page || html.size() > maximumDocumentBytes) {
        showPlainText();
        return;
    }
    m_firstPagePainted = false;
    ++m_loadCount;
    m_stack->setCurrentWidget(m_page->widget());
    m_page->load(QByteArray::fromStdString(html), remoteImagesAllowed);
}

void MailSandboxedWebView::loadBlankAhead()
{
    if (!m_page || m_hasDocument || m_loadCount > 0 || !m_plainText.empty())
        return;
    // Its load is not the document's (the page reports only the document in hand), and its
    // paints are not the first page's (no document yet).
    m_stack->setCurrentWidget(m_page->widget());
    m_page->load(QByteArrayLiteral("<!DOCTYPE html><html><head></head><body></body></html>"), false);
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
    if (!m_hasDocument || !m_page)
        return {};
    return m_page->document().toStdString();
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
    m_page->runScript(script, [self, document](const QVariant& result) {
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

void MailSandboxedWebView::watchFirstPage()
{
    if (std::exchange(firstPageWatched, true))
        return;
    m_firstPage = FirstPage::loading;
}

void MailSandboxedWebView::firstPageLoaded()
{
    if (m_firstPage != FirstPage::loading)
        return;
    // The engine may have drawn the page before it reported the load.
    if (m_firstPagePainted)
        firstPageDrawn();
    else
        m_firstPage = FirstPage::painting;
}

void MailSandboxedWebView::firstPageDrawn()
{
    m_firstPage = FirstPage::drawn;
    MailWebEngineModule::reportMoment("html-page-drawn");
}

bool MailSandboxedWebView::eventFilter(QObject* watched, QEvent* event)
{
    // The page's widgets still send events while the page goes.
    if (!m_page)
        return QWidget::eventFilter(watched, event);
    if (watched == m_page->widget()) {
        if (event->type() == QEvent::ChildAdded)
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                child->installEventFilter(this);
    } else if (event->type() == QEvent::MouseButtonPress) {
        // The engine's own widget fills the view; its points are the page's.
        const auto* press = static_cast<QMouseEvent*>(event);
        m_lastPress = static_cast<QWidget*>(watched)->mapTo(m_page->widget(), press->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        m_lastPress.reset();
    }
    if (m_firstPage == FirstPage::loading || m_firstPage == FirstPage::painting) {
        if (watched != m_page->widget() && event->type() == QEvent::Paint && m_hasDocument) {
            m_firstPagePainted = true;
            if (m_firstPage == FirstPage::painting)
                firstPageDrawn();
        }
    }
    return QWidget::eventFilter(watched, event);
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
        const auto missing = m_page ? std::string() : htmlViewMissingNote(reruvaz::language::current()) + "\n\n";
        m_plain->setPlainText(QString::fromStdString(missing + m_plainText));
        m_plainFilled = true;
    }
    m_stack->setCurrentWidget(m_plain);
    updateGeometry();
}

QSize MailSandboxedWebView::sizeHint() const
{
    if (isShowingPlainText())
        return { 400,
            std::max(80,
                static_cast<int>(m_plain->document()->size().height()) * m_plain->fontMetrics().lineSpacing() + 16) };
    return { 400, std::max(80, m_contentHeight) };
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailSandboxedWebView.cpp"
