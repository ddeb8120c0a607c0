#include "ZeveZaziApp/Views/Shell/MainDuruVuvezoView.h"

#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnToastBanner.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/Views/Shell/MailFileClassifier.h"
#include "ZeveZaziApp/Views/Shell/StudioHeaderBar.h"
#include "ZeveZaziApp/Views/Shell/UndoSendPill.h"

namespace zevezazi {

namespace {

QColor accentColor() { return reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt); }

QWidget* placeholderPane(const QString& name, QWidget* parent)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(name);
    auto* layout = new QVBoxLayout(pane);
    auto* label = new QLabel(name, pane);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(reruvaz::ZirnGlassTokens::textMuted().name(QColor::HexArgb)));
    layout->addWidget(label);
    return pane;
}

} // namespace

StudioDropOverlay::StudioDropOverlay(reruvaz::ZirnLanguage language, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setLanguage(language);
}

void StudioDropOverlay::setLanguage(reruvaz::ZirnLanguage language)
{
    m_text = QString::fromStdString(reruvaz::zirnText("Drop .eml, .mbox, or .rureruzoridavu files",
        ".eml, .mbox veya .rureruzoridavu dosyalarını bırakın", language));
    update();
}

void StudioDropOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor();
    const QRectF frame = QRectF(rect()).adjusted(10, 10, -10, -10);
    QPainterPath path;
    path.addRoundedRect(frame.adjusted(1.25, 1.25, -1.25, -1.25), 16, 16);
    QColor fill = accent;
    fill.setAlphaF(0.1f);
    painter.fillPath(path, fill);
    QPen pen(accent, 2.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({ 8 / 2.5, 6 / 2.5 });
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);

    const QPixmap symbol = reruvaz::ZirnSymbols::pixmap("tray.and.arrow.down.fill", accent, 36, devicePixelRatioF());
    QFont font = painter.font();
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const qreal total = 36 + 8 + metrics.height();
    const qreal top = frame.center().y() - total / 2;
    painter.drawPixmap(QPointF(frame.center().x() - 18, top), symbol);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(frame.left(), top + 44, frame.width(), metrics.height()), Qt::AlignCenter, m_text);
}

MainDuruVuvezoView::MainDuruVuvezoView(reruvaz::ZirnAppLogger* logger, reruvaz::ZirnLanguage language, QWidget* parent)
    : QWidget(parent)
    , m_language(language)
{
    setObjectName(QStringLiteral("MainDuruVuvezoView"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new StudioHeaderBar(logger, language, this);
    column->addWidget(m_header);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(reruvaz::ZirnGlassTokens::borderSubtle().name(QColor::HexArgb)));
    column->addWidget(divider);

    m_panes = new QSplitter(Qt::Horizontal, this);
    m_panes->setChildrenCollapsible(false);
    m_panes->setHandleWidth(1);
    // Each placeholder joins the splitter as it is made, in its pane's place.
    setSidebar(placeholderPane(QStringLiteral("MailSidebarView"), m_panes));
    setThreadList(placeholderPane(QStringLiteral("MailThreadListView"), m_panes));
    setReader(placeholderPane(QStringLiteral("MailReaderPaneView"), m_panes));
    m_panes->setStretchFactor(0, 0);
    m_panes->setStretchFactor(1, 0);
    m_panes->setStretchFactor(2, 1);
    m_panes->setSizes(
        { sidebarWidths.ideal, threadListWidths.ideal, 1320 - sidebarWidths.ideal - threadListWidths.ideal });
    // Sizes given to a splitter narrower than the window will be are scaled when it grows, which
    // opened the sidebar at its widest: the ideal widths are set again once the panes have room.
    setPaneWidths(sidebarWidths.ideal, threadListWidths.ideal);
    m_panes->installEventFilter(this);
    column->addWidget(m_panes, 1);

    // The bottom stack floats over the panes and grows upwards from 16 above the bottom edge.
    m_bottom = new QWidget(this);
    m_bottom->setAttribute(Qt::WA_NoSystemBackground);
    m_bottomLayout = new QVBoxLayout(m_bottom);
    m_bottomLayout->setContentsMargins(0, 0, 0, 0);
    m_bottomLayout->setSpacing(8);
    // Ctrl+Z takes back the newest send while its pill shows: the pill's button lies at the end of
    // the Tab order, further than the keyboard gets in the seconds the pill stays. In a text field
    // the key stays the field's own undo, which claims it first.
    auto* undoSend = new QShortcut(QKeySequence::Undo, this);
    undoSend->setObjectName(QStringLiteral("undoSendShortcut"));
    connect(undoSend, &QShortcut::activated, this, [this] {
        if (const QList<UndoSendPill*> pills = pendingSendPills(); !pills.isEmpty()) {
            const QString id = pills.constLast()->pendingID(); // the pills are relabelled as the queue shrinks
            Q_EMIT undoSendRequested(id);
        }
    });

    m_overlay = new StudioDropOverlay(language, this);
    m_overlay->hide();
    placeOverlays();
}

void MainDuruVuvezoView::setLanguage(reruvaz::ZirnLanguage language)
{
    m_language = language;
    m_header->setLanguage(language);
    m_overlay->setLanguage(language);
    for (UndoSendPill* pill : pendingSendPills())
        pill->setLanguage(language);
}

void MainDuruVuvezoView::setPane(int index, QWidget* view, PaneWidths widths)
{
    view->setMinimumWidth(widths.minimum);
    view->setMaximumWidth(widths.maximum > 0 ? widths.maximum : QWIDGETSIZE_MAX);
    // Made in the splitter, it joined it in its place (the first panes of a new view).
    if (view->parentWidget() == m_panes && m_panes->indexOf(view) == index)
        return;
    // A pane made as a child of the splitter (panes()) has joined it at the end: it moves to its
    // place and the one there goes. Reparenting a built pane instead had Qt polish its whole tree
    // again under its style sheet, some 5 ms of the window's first frame for the three panes.
    if (view->parentWidget() == m_panes && m_panes->indexOf(view) != index) {
        QWidget* old = m_panes->widget(index);
        const QList<int> sizes = m_panes->sizes();
        old->setParent(nullptr);
        old->deleteLater();
        m_panes->insertWidget(index, view);
        if (sizes.size() == 4)
            m_panes->setSizes(sizes.mid(0, 3));
        return;
    }
    const QList<int> sizes = m_panes->sizes();
    QWidget* old = m_panes->replaceWidget(index, view);
    if (old && old != view)
        old->deleteLater();
    if (sizes.size() == 3)
        m_panes->setSizes(sizes);
}

void MainDuruVuvezoView::setSidebar(QWidget* view) { setPane(0, view, sidebarWidths); }

void MainDuruVuvezoView::setThreadList(QWidget* view) { setPane(1, view, threadListWidths); }

void MainDuruVuvezoView::setReader(QWidget* view) { setPane(2, view, readerWidths); }

void MainDuruVuvezoView::setToast(const std::optional<QString>& message, bool isError)
{
    if (message) {
        // Made with the first message, at the top of the bottom stack: made hidden with the
        // window, it measured its text and drew its symbol in the window's first frame.
        if (!m_toast) {
            m_toast = new reruvaz::ZirnToastBanner(*message, isError, m_bottom);
            m_bottomLayout->insertWidget(0, m_toast, 0, Qt::AlignHCenter);
        } else {
            m_toast->setMessage(*message, isError);
        }
        m_toast->show();
    } else if (m_toast) {
        m_toast->hide();
    }
    placeOverlays();
}

QList<UndoSendPill*> MainDuruVuvezoView::pendingSendPills() const
{
    QList<UndoSendPill*> pills;
    for (int i = 0; i < m_bottomLayout->count(); ++i) {
        if (auto* pill = qobject_cast<UndoSendPill*>(m_bottomLayout->itemAt(i)->widget()))
            pills.append(pill);
    }
    return pills;
}

void MainDuruVuvezoView::setPendingSends(const std::vector<PendingSendRow>& rows)
{
    QList<UndoSendPill*> pills = pendingSendPills();
    // The pills are reused in order; each shows the row at its place and undoes only that one.
    while (pills.size() > static_cast<qsizetype>(rows.size()))
        delete pills.takeLast();
    while (pills.size() < static_cast<qsizetype>(rows.size())) {
        auto* pill = new UndoSendPill(m_language, m_bottom);
        connect(pill, &UndoSendPill::undoRequested, this, &MainDuruVuvezoView::undoSendRequested);
        m_bottomLayout->addWidget(pill, 0, Qt::AlignHCenter);
        pill->show();
        pills.append(pill);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        pills[static_cast<qsizetype>(i)]->setPending(rows[i].id, rows[i].to, rows[i].remainingSeconds);
    m_bottomLayout->activate();
    placeOverlays();
}

void MainDuruVuvezoView::setBulkActionBar(QWidget* bar)
{
    if (m_bulkBar)
        delete m_bulkBar;
    m_bulkBar = bar;
    bar->hide();
    // Under the toast, above every undo-send pill.
    m_bottomLayout->insertWidget(m_toast ? m_bottomLayout->indexOf(m_toast) + 1 : 0, bar, 0, Qt::AlignHCenter);
    placeOverlays();
}

void MainDuruVuvezoView::setBulkActionBarShown(bool shown)
{
    if (m_bulkBar)
        transitionBottomItem(m_bulkBar, shown);
}

bool MainDuruVuvezoView::isTransitioning(const QWidget* item) const
{
    const auto* running
        = item->findChild<QVariantAnimation*>(QStringLiteral("bottomTransition"), Qt::FindDirectChildrenOnly);
    return running && running->state() == QAbstractAnimation::Running;
}

void MainDuruVuvezoView::transitionBottomItem(QWidget* item, bool shown)
{
    auto* running = item->findChild<QVariantAnimation*>(QStringLiteral("bottomTransition"), Qt::FindDirectChildrenOnly);
    const bool leaving = running && running->property("leaving").toBool();
    if (shown == (!item->isHidden() && !leaving))
        return;
    delete running;
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(item->graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect(item);
        fade->setOpacity(shown ? 0 : 1);
        item->setGraphicsEffect(fade);
    }
    // The rise is the stack's: an item coming in lifts it from the bottom edge to its place.
    constexpr int riseDistance = 16;
    auto* animation = new QVariantAnimation(item);
    animation->setObjectName(QStringLiteral("bottomTransition"));
    animation->setProperty("leaving", !shown);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(fade->opacity());
    animation->setEndValue(shown ? 1.0 : 0.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, fade, shown](const QVariant& value) {
        const qreal opacity = value.toReal();
        fade->setOpacity(opacity);
        m_rise = shown ? static_cast<int>(std::lround(riseDistance * (1 - opacity))) : 0;
        placeOverlays();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, item, shown, animation] {
        if (!shown)
            item->hide();
        // Drawn directly again once still: an effect would render the bar through an offscreen copy.
        item->setGraphicsEffect(nullptr);
        m_rise = 0;
        m_bottomLayout->activate();
        placeOverlays();
        animation->deleteLater();
    });
    if (shown) {
        m_rise = riseDistance;
        item->show();
        m_bottomLayout->activate();
    }
    placeOverlays();
    animation->start();
}

void MainDuruVuvezoView::placeOverlays()
{
    m_overlay->setGeometry(rect());
    const QSize stack = m_bottom->sizeHint();
    const int width = std::min(std::max(stack.width(), 1), std::max(this->width() - 32, 1));
    m_bottom->setGeometry((this->width() - width) / 2, height() - 16 - stack.height() + m_rise, width, stack.height());
    m_bottom->setVisible(m_bottomLayout->count() > 0 && stack.height() > 0);
    m_bottom->raise();
    m_overlay->raise();
}

void MainDuruVuvezoView::paintEvent(QPaintEvent* event)
{
    reruvaz::ZirnGroundBackground::paintRegion(*this, *event, reruvaz::ZirnProductPalette::deepCobalt, m_ground);
}

void MainDuruVuvezoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void MainDuruVuvezoView::setPaneWidths(int sidebar, int threadList)
{
    m_wantedPaneWidths = std::pair(std::clamp(sidebar, sidebarWidths.minimum, sidebarWidths.maximum),
        std::clamp(threadList, threadListWidths.minimum, threadListWidths.maximum));
    applyWantedPaneWidths();
}

std::pair<int, int> MainDuruVuvezoView::paneWidths() const
{
    if (m_wantedPaneWidths)
        return *m_wantedPaneWidths;
    const QList<int> sizes = m_panes->sizes();
    return { sizes.value(0), sizes.value(1) };
}

bool MainDuruVuvezoView::applyWantedPaneWidths()
{
    if (!m_wantedPaneWidths)
        return false;
    const auto [sidebar, threadList] = *m_wantedPaneWidths;
    const int reader = m_panes->width() - 2 * m_panes->handleWidth() - sidebar - threadList;
    if (reader < readerWidths.minimum)
        return false;
    m_wantedPaneWidths.reset();
    m_panes->setSizes({ sidebar, threadList, reader });
    return true;
}

bool MainDuruVuvezoView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panes && event->type() == QEvent::Resize)
        applyWantedPaneWidths();
    return QWidget::eventFilter(watched, event);
}

bool MainDuruVuvezoView::droppedFiles(const QMimeData* data, QStringList* files)
{
    if (!data || !data->hasUrls())
        return false;
    bool anyFile = false;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        anyFile = true;
        if (files)
            files->append(url.toLocalFile());
    }
    return anyFile;
}

void MainDuruVuvezoView::setDropTargeted(bool targeted)
{
    m_dropTargeted = targeted;
    m_overlay->setVisible(targeted);
    if (targeted)
        placeOverlays();
}

void MainDuruVuvezoView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFiles(event->mimeData(), nullptr))
        return;
    event->acceptProposedAction();
    setDropTargeted(true);
}

void MainDuruVuvezoView::dragLeaveEvent(QDragLeaveEvent*) { setDropTargeted(false); }

void MainDuruVuvezoView::dropEvent(QDropEvent* event)
{
    setDropTargeted(false);
    if (handleDroppedFiles(event->mimeData()))
        event->acceptProposedAction();
}

bool MainDuruVuvezoView::handleDroppedFiles(const QMimeData* data)
{
    QStringList files;
    if (!droppedFiles(data, &files))
        return false;
    // Each file on its own: mail is imported, packages installed, anything else left alone.
    for (const QString& file : files) {
        switch (classifyMailFile(std::filesystem::path(file.toStdString()))) {
        case MailFileClass::mailFile:
            Q_EMIT mailFileDropped(file);
            break;
        case MailFileClass::pluginPackage:
            Q_EMIT pluginPackageDropped(file);
            break;
        case MailFileClass::ignored:
            break;
        }
    }
    return true;
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MainDuruVuvezoView.cpp"
