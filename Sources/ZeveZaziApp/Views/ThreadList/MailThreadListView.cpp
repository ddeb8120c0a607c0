#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/LocalDateFormat.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailSidewaysStrip.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/ThreadList/MailDraftLists.h"
#include "ZeveZaziApp/Views/ThreadList/MailListControlsBar.h"
#include "ZeveZaziApp/Views/ThreadList/MailRegroupStrip.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadBadgeLine.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadContextMenu.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListModel.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadRowPainter.h"
#include "ZeveZaziCore/Models/MailListOptions.h"
#include "ZeveZaziCore/Samples/MailStarterSamples.h"
#include "ZeveZaziCore/Triage/SmartTriageDateSections.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;
namespace Tokens = reruvaz::ZirnGlassTokens;

// The title of a list on its way, in the empty pane and in the strip over a list kept shown.
std::string loadingConversationsText(reruvaz::ZirnLanguage language)
{
    return zirnText("Loading conversations…", "Yazışmalar yükleniyor…", language);
}

struct QueryChip {
    std::string_view token;
    std::string_view en;
    std::string_view tr;
};
constexpr std::array<QueryChip, 6> kChips { {
    { "is:unread", "Unread", "Okunmamış" },
    { "is:vip", "VIP", "VIP" },
    { "has:otp", "OTP", "OTP" },
    { "has:attachment", "Files", "Ekli" },
    { "tracker:blocked", "Tracked", "İzleyici" },
    { "is:starred", "Starred", "Yıldızlı" },
} };

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Where the blank-separated terms equal to `token` (case ignored) start.
std::vector<qsizetype> tokenTerms(const QString& query, const QString& token)
{
    std::vector<qsizetype> starts;
    qsizetype i = 0;
    while (i < query.size()) {
        if (isBlank(query.at(i))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < query.size() && !isBlank(query.at(end)))
            ++end;
        if (QStringView(query).mid(i, end - i).compare(token, Qt::CaseInsensitive) == 0)
            starts.push_back(i);
        i = end;
    }
    return starts;
}

// The list of rows, laid out a batch a turn: every row's place at once took 20-30 ms at a third of
// a million. The rows down to the scroll position and a screenful more are laid out at once, so
// that a layout made again, by the pane or by the view itself (a resize), keeps the position.
class BatchedRowsView final : public QListView {
public:
    BatchedRowsView(std::function<qreal()> lowestRowHeight, int rowsPerTurn, QWidget* parent)
        : QListView(parent)
        , m_lowestRowHeight(std::move(lowestRowHeight))
        , m_rowsPerTurn(rowsPerTurn)
    {
        setLayoutMode(QListView::Batched);
        setBatchSize(rowsPerTurn);
    }

    void doItemsLayout() override
    {
        const int scroll = verticalScrollBar()->value();
        const qreal lowest = std::max<qreal>(1, m_lowestRowHeight());
        const auto covering = static_cast<int>(std::ceil((scroll + viewport()->height()) / lowest)) + 1;
        setBatchSize(std::max(m_rowsPerTurn, covering));
        QListView::doItemsLayout();
        setBatchSize(m_rowsPerTurn);
        if (scroll > 0 && verticalScrollBar()->maximum() < scroll) {
            // A batched layout that was still under way starts again in a later turn instead, or
            // the list is shorter: laid out whole now, so that the position is kept where it can be.
            setLayoutMode(QListView::SinglePass);
            QListView::doItemsLayout();
            setLayoutMode(QListView::Batched);
        }
        verticalScrollBar()->setValue(scroll);
    }

protected:
    // The pane handles its own clicks (ticks, hover icons, ranges); a drag with the button held
    // would otherwise select every row it passes. The keyboard and assistive tools still select.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override
    {
        if (event
            && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
                || event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick))
            return QItemSelectionModel::NoUpdate;
        return QListView::selectionCommand(index, event);
    }

private:
    std::function<qreal()> m_lowestRowHeight;
    int m_rowsPerTurn;
};

} // namespace

namespace {

// Switches a search field's clear button on with its first text: the button asks the desktop's
// icon theme for its picture, and the first such question reads the theme's index files, 4-5 ms
// that held the window's first frame back (or, right after it, its first turn) for a button an
// empty field does not show.
class ClearButtonWithFirstText final : public QObject {
public:
    ClearButtonWithFirstText(QLineEdit* field, std::function<void()> switchedOn)
        : QObject(field)
    {
        connect(field, &QLineEdit::textChanged, this, [this, field, switchedOn = std::move(switchedOn)] {
            field->setClearButtonEnabled(true);
            switchedOn();
            deleteLater();
        });
    }
};

// Names a search field's clear button, when it has one, for a screen reader (and its tooltip):
// Qt's own comes without a text.
void nameClearButton(QLineEdit& field, reruvaz::ZirnLanguage language)
{
    if (auto* clear = field.findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(toQString(zirnText("Clear Search", "Aramay\u0131 Temizle", language)));
}

// Escape in a search field that holds text empties it, as its clear button does; in an empty field
// the key goes on to whatever else takes it.
class EscapeClearsField final : public QObject {
public:
    explicit EscapeClearsField(QLineEdit* field)
        : QObject(field)
        , m_field(field)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || m_field->text().isEmpty())
            return false;
        // Claimed before any shortcut of the window that Escape stands for.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            m_field->clear();
            Q_EMIT m_field->textEdited(QString());
        }
        return true;
    }

private:
    QLineEdit* m_field;
};

} // namespace

MailThreadListView::MailThreadListView(std::shared_ptr<DuruVuvezoViewModel> viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::move(viewModel))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchBar = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(searchBar);
    searchLayout->setContentsMargins(10, 10, 10, 6);
    searchLayout->setSpacing(7);
    m_search = new QLineEdit(searchBar);
    m_search->setObjectName(QStringLiteral("searchField"));
    reruvaz::zirnGlassInputField(m_search, 9, 10, 7);
    new ClearButtonWithFirstText(m_search, [this] { nameClearButton(*m_search, *m_viewModel->language); });
    new EscapeClearsField(m_search);
    // Named (refreshSearchBar) so that a screen reader does not read it as an unnamed button.
    m_searchSymbol = m_search->addAction(
        reruvaz::ZirnSymbols::icon("magnifyingglass", Tokens::textMuted(), 13), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_viewModel->searchQuery.set(text.toStdString()); });
    searchLayout->addWidget(m_search);
    // The chips scroll sideways when the pane is narrower than their row.
    auto* chipHolder = new QWidget;
    chipHolder->setAutoFillBackground(false);
    auto* chipRow = new QHBoxLayout(chipHolder);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(5);
    for (const auto& [token, en, tr] : kChips) {
        auto* chip = new QToolButton(chipHolder);
        chip->setObjectName(QStringLiteral("chip-") + toQString(token));
        chip->setProperty("token", toQString(token));
        chip->setProperty("en", toQString(en));
        chip->setProperty("tr", toQString(tr));
        chip->setFont(reruvaz::zirnFont(10.5, QFont::Medium));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setCheckable(true);
        const std::string_view chipToken = token;
        connect(chip, &QToolButton::clicked, this, [this, chipToken] {
            m_viewModel->searchQuery.set(toggledChipQuery(*m_viewModel->searchQuery, chipToken));
        });
        chipRow->addWidget(chip);
        m_chips.push_back(chip);
    }
    chipRow->addStretch(1);
    m_chipStrip = new MailSidewaysStrip(chipHolder, *m_viewModel->language, {}, searchBar);
    m_chipStrip->setObjectName(QStringLiteral("chipStrip"));
    searchLayout->addWidget(m_chipStrip);
    layout->addWidget(searchBar);

    // The controls bar, the split tabs when they apply, and a divider above the content.
    m_controls = new MailListControlsBar(m_viewModel, this);
    layout->addWidget(m_controls);
    m_tabs = new MailSmartSplitTabs(m_viewModel);
    // The row's margins go round the strip, so that the arrows line up with the pane's content.
    m_tabsStrip = new MailSidewaysStrip(m_tabs, *m_viewModel->language, QMargins(10, 0, 10, 8), this);
    m_tabsStrip->setObjectName(QStringLiteral("splitTabsStrip"));
    m_tabsScroll = m_tabsStrip->area();
    m_tabsScroll->setObjectName(QStringLiteral("splitTabsScroll"));
    layout->addWidget(m_tabsStrip);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("listDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border: none; }").arg(Tokens::borderSubtle().name(QColor::HexArgb)));
    layout->addWidget(divider);
    m_regroupStrip = new MailRegroupStrip(this);
    m_regroupStrip->hide();
    layout->addWidget(m_regroupStrip);

    m_model = new MailThreadListModel(
        *m_viewModel, [this] { scheduleRebuild(); }, this);
    m_list = new BatchedRowsView(
        [this] {
            if (!m_delegate)
                return qreal { 1 };
            const MailThreadRowMetrics& metrics = m_delegate->metrics();
            return std::min(metrics.headingHeight(), metrics.rowHeight(false));
        },
        s_rowsLaidOutPerTurn, this);
    m_list->setModel(m_model);
    m_delegate = new MailThreadRowPainter(*m_viewModel, m_uiState, *m_model, m_list);
    m_list->setItemDelegate(m_delegate);
    // Rows differ in height (headings, badge lines); each height comes from the row's cached flag.
    m_list->setUniformItemSizes(false);
    m_list->setSpacing(0);
    // The view model's selected conversation is the list's one selected row, so that a screen
    // reader hears which row is open, and a row chosen by the arrow keys or by an assistive
    // tool's "select" opens as a click does.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection& selected, const QItemSelection&) {
            if (m_showingSelection || selected.indexes().isEmpty())
                return;
            const QModelIndex row = selected.indexes().front();
            const MailThread* chosen = m_model->thread(row);
            if (!chosen)
                return;
            // An assistive tool selects without moving the keyboard: the row it chose becomes the
            // one the keyboard is on too.
            markSelectedRow(row, true, false);
            if (m_viewModel->selectedThreadID.get() == chosen->id)
                return;
            const MailThread thread = *chosen;
            Q_EMIT conversationOpened();
            m_viewModel->selectThread(thread);
        });
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->viewport()->setMouseTracking(true);
    m_list->viewport()->installEventFilter(this);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    layout->addWidget(m_list, 1);

    m_empty = emptyState("checkmark.seal.fill", {}, {});
    m_empty->setParent(this);
    layout->addWidget(m_empty, 1);
    m_contentLayout = layout;

    auto scheduleRebuild = [this] { this->scheduleRebuild(); };
    auto repaint = [this] { repaintRows(); };
    auto& vm = *m_viewModel;
    for (reruvaz::Signal<>* signal : { &vm.messages.changed(), &vm.settings.changed(), &vm.language.changed(),
             &vm.selectedMailbox.changed(), &vm.selectedCategory.changed(), &vm.selectedAccountID.changed(),
             &vm.selectedLabelID.changed(), &vm.selectedRemoteFolderName.changed(),
             &vm.selectedRemoteFolderAccountID.changed(), &vm.searchQuery.changed(), &vm.mutedThreadIDs.changed(),
             &vm.vipEmails.changed(), &vm.blockedSenders.changed(), &vm.labels.changed(), &vm.accounts.changed(),
             &vm.trackedEmails.changed(), &vm.threadsRegrouped })
        m_connections.push_back(signal->connect(scheduleRebuild));
    for (reruvaz::Signal<>* signal : { &vm.labels.changed(), &vm.trackedEmails.changed() })
        m_connections.push_back(signal->connect([this] { m_badgeLinesStale = true; }));
    m_connections.push_back(vm.searchQuery.changed().connect([this] { refreshSearchBar(); }));
    m_connections.push_back(vm.threadListProgressed.connect([this] { refreshMakingProgress(); }));
    // Another view of the mail opens at its top: a search typed, a mailbox, tab, label, account or
    // folder chosen. Kept at the old offset, the first results sat above a list scrolled far down.
    for (reruvaz::Signal<>* signal : { &vm.searchQuery.changed(), &vm.selectedMailbox.changed(),
             &vm.selectedCategory.changed(), &vm.selectedAccountID.changed(), &vm.selectedLabelID.changed(),
             &vm.selectedRemoteFolderName.changed(), &vm.selectedRemoteFolderAccountID.changed() })
        m_connections.push_back(signal->connect([this] { m_startAtTop = true; }));
    // The chosen tab is scrolled into view, also when chosen by a command or a key.
    m_connections.push_back(vm.selectedCategory.changed().connect([this] { revealSelectedTab(); }));
    m_connections.push_back(vm.language.changed().connect([this] { refreshSearchBar(); }));
    refreshSearchBar();
    for (reruvaz::Signal<>* signal :
        { &vm.selectedThreadID.changed(), &vm.selectedThreadIDs.changed(), &vm.isMultiSelectMode.changed() })
        m_connections.push_back(signal->connect(repaint));
    m_connections.push_back(vm.selectedThreadID.changed().connect([this] { showSelectedThread(true); }));
    rebuild();
}

MailThreadListView::~MailThreadListView() = default;

void MailThreadListView::afterRowsShown(std::function<void()> then)
{
    m_afterRowsShown.push_back(std::move(then));
    if (!m_rebuildPending)
        rowsShown();
}

void MailThreadListView::warmUpRowsAhead(std::size_t step)
{
    // Rows shown have set it all up themselves.
    if (!m_delegate || m_model->rowCount() > 0 || !m_delegate->warmUp(step, devicePixelRatioF()))
        return;
    QTimer::singleShot(0, this, [this, step] { warmUpRowsAhead(step + 1); });
}

void MailThreadListView::rowsShown()
{
    for (auto& then : std::exchange(m_afterRowsShown, {}))
        then();
}

namespace {

// The picture above an empty pane's words, in the accent's tint; drawn again only when it changes.
void showEmptySymbol(QLabel* label, std::string_view icon)
{
    if (label->property("symbol").toString() == toQString(icon) && !label->pixmap().isNull())
        return;
    QColor tint = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    tint.setAlphaF(0.75f);
    label->setProperty("symbol", toQString(icon));
    label->setPixmap(reruvaz::ZirnSymbols::pixmap(icon, tint, 32, label->devicePixelRatioF()));
}

} // namespace

QWidget* MailThreadListView::emptyState(std::string_view icon, const QString& title, const QString& subtitle)
{
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* symbol = new QLabel(empty);
    symbol->setObjectName(QStringLiteral("emptyIcon"));
    symbol->setAlignment(Qt::AlignCenter);
    showEmptySymbol(symbol, icon);
    auto* heading = new QLabel(title, empty);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::headline, QFont::DemiBold));
    QPalette white = heading->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    heading->setPalette(white);
    auto* detail = new QLabel(subtitle, empty);
    detail->setObjectName(QStringLiteral("emptySubtitle"));
    detail->setTextFormat(Qt::PlainText);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    detail->setFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
    QPalette secondary = detail->palette();
    secondary.setColor(QPalette::WindowText, Tokens::textSecondary());
    detail->setPalette(secondary);
    layout->addWidget(symbol);
    layout->addWidget(heading);
    layout->addWidget(detail);
    layout->addStretch(1);
    return empty;
}

MailThreadListView::Content MailThreadListView::content() const
{
    const auto& vm = *m_viewModel;
    if (vm.selectedLabelID->has_value() || vm.selectedRemoteFolderName->has_value())
        return Content::threads;
    if (*vm.selectedMailbox == MailMailboxKind::drafts)
        return Content::drafts;
    if (*vm.selectedMailbox == MailMailboxKind::scheduled)
        return Content::scheduled;
    return Content::threads;
}

void MailThreadListView::rebuild(bool onTimer)
{
    m_rebuildPending = false;
    const auto& vm = *m_viewModel;
    const bool noFilter = !vm.selectedLabelID->has_value() && !vm.selectedRemoteFolderName->has_value();
    m_tabsStrip->setVisible(
        noFilter && *vm.selectedMailbox == MailMailboxKind::inbox && vm.settings->splitInboxEnabled);
    const Content shown = content();
    // The drafts and the outbox are made when their mailbox is first chosen: made hidden with
    // every thread list, their scroll areas took some 1% of the window's first frame.
    const auto showDraftList = [this](MailDraftListView*& list, bool scheduled, bool shownNow) {
        if (!list && shownNow) {
            list = new MailDraftListView(m_viewModel, scheduled, this);
            m_contentLayout->addWidget(list, 1);
        }
        if (list)
            list->setVisible(shownNow);
    };
    showDraftList(m_drafts, false, shown == Content::drafts);
    showDraftList(m_outbox, true, shown == Content::scheduled);
    if (shown != Content::threads) {
        m_list->setVisible(false);
        m_empty->setVisible(false);
        m_model->reset({}, 0);
        m_repaintDeferred = false;
        rowsShown();
        return;
    }

    static const std::string zone = starter::systemTimeZoneID();
    const VisibleThreadList threads = vm.visibleThreads();
    // Read and star flags have no part in the badge line; a label, a snooze or a plugin's badge
    // edited in place has.
    if (m_badgeLinesStale || threads.marksRevision() != m_badgeLinesRevision) {
        m_badgeLines.assign(threads.sourceSize(), 0);
        m_badgeLinesRevision = threads.marksRevision();
        m_badgeLinesStale = false;
        m_readFrom = 0;
    }
    // Nor in the heading, which only the thread's latest date and the day of "now" decide.
    const reruvaz::TimePoint now = vm.clock().now();
    if (!m_day || !m_day->holds(now))
        m_day = std::make_unique<SmartTriageEngine::DateSectionDay>(now, zone);
    const auto day = m_day->start();
    const bool sectionsUnknown = threads.orderRevision() != m_sectionsRevision || !day || day != m_sectionsDay;
    if (sectionsUnknown) {
        m_sections.assign(threads.sourceSize(), 0);
        m_sectionsRevision = threads.orderRevision();
        m_sectionsDay = day;
        m_readFrom = 0;
    }
    const auto readOn = [this] {
        m_rebuildPending = true;
        QTimer::singleShot(1, Qt::PreciseTimer, this, [this] { rebuild(true); });
    };
    // A new source of more than one share (each landing of a large mailbox brings one) is read
    // from a timer's turn on: its first share, read in the pass of posted events after the
    // landing, came in one turn with the landing, the sidebar's counts and the window's repaint.
    if (sectionsUnknown && !onTimer && threads.size() > s_threadsReadPerTurn) {
        askForRowsAhead(threads.size() + 5);
        readOn();
        return;
    }
    // The headings and badge lines not known yet, worked out together in one reading of each
    // thread; a tab or a search over a source known already reads no thread here. Each landing
    // of a loading mailbox brings a new source, all of it unknown: at a third of a million
    // threads that reading alone held the main thread some 40 ms, so it goes a share at a time,
    // a turn each, and the rows shown stay until the last share is in.
    const std::size_t budget = std::min(threads.size(), s_threadsReadPerTurn);
    // A share also ends at a time: the threads of a million messages are read from scattered
    // memory, and a whole share of them took 15-30 ms of the processor at a load's end, two of
    // them in one turn with the window's repaint between.
    const auto shareStart = std::chrono::steady_clock::now();
    constexpr std::size_t readsPerClockLook = 1'024;
    std::vector<std::uint32_t> unknownPlaces;
    std::vector<reruvaz::TimePoint> dates;
    if (sectionsUnknown) {
        unknownPlaces.reserve(budget);
        dates.reserve(budget);
    }
    std::size_t read = 0;
    bool allKnown = true;
    // Each share goes on where the one before stopped: looking from the top again over the threads
    // known already made the shares of a million messages' list a quadratic walk, the last ones
    // some 30-70 ms each. The walk that counts the headings below checks that the list before
    // that place is known indeed (another search or tab shows other threads there).
    for (std::size_t i = std::min(m_readFrom, threads.size()); i < threads.size(); ++i) {
        const std::size_t place = threads.sourceIndex(i);
        const bool sectionKnown = m_sections[place] != 0;
        std::uint8_t& badgeLine = m_badgeLines[place];
        if (sectionKnown && badgeLine != 0)
            continue;
        if (read == budget
            || (read > 0 && read % readsPerClockLook == 0
                && std::chrono::steady_clock::now() - shareStart >= shareTime)) {
            allKnown = false;
            m_readFrom = i;
            break;
        }
        ++read;
        const MailThread& thread = threads[i];
        if (badgeLine == 0)
            badgeLine = MailThreadBadgeLine::isPresent(vm, thread) ? 2 : 1;
        if (!sectionKnown) {
            unknownPlaces.push_back(static_cast<std::uint32_t>(place));
            dates.push_back(thread.latestDate);
        }
    }
    if (!dates.empty()) {
        const auto sections = m_day->sectionsOf(dates);
        for (std::size_t i = 0; i < sections.size(); ++i)
            m_sections[unknownPlaces[i]] = static_cast<std::uint8_t>(toRaw(sections[i]) + 1);
    }
    if (!allKnown) {
        // The room for the rows is made meanwhile (at most five headings join the threads).
        askForRowsAhead(threads.size() + 5);
        // On a timer, so that the frames and input waiting go first (one of no delay would be a
        // posted event, handled in the same pass as those posted before it); a change meanwhile
        // is read by the next share, which keeps what is known while the source's order stays.
        readOn();
        return;
    }
    const auto sectionAt
        = [&](std::size_t i) { return static_cast<MailDateSection>(m_sections[threads.sourceIndex(i)] - 1); };
    // Headings in the order of their first thread, each over its threads in list order: one pass
    // counts, one places each row.
    std::array<std::int32_t, 5> counts {};
    std::vector<MailDateSection> order;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        if (const std::size_t place = threads.sourceIndex(i); m_sections[place] == 0 || m_badgeLines[place] == 0) {
            m_readFrom = 0;
            readOn();
            return;
        }
        const MailDateSection section = sectionAt(i);
        if (counts[static_cast<std::size_t>(section)]++ == 0)
            order.push_back(section);
    }
    m_readFrom = 0; // the next reading starts at the top
    const std::size_t rowCount = threads.size() + order.size();
    // A few turns for the room asked for on a worker, should it still be on its way; then the rows
    // are written into new room here rather than the list waiting longer for them.
    constexpr int turnsWaitedForRows = 8;
    if (m_rowsAhead.size() < rowCount && m_model->spareRowRoom() < rowCount && rowCount >= s_rowsMadeAheadFrom) {
        askForRowsAhead(rowCount);
        if (m_turnsWaitedForRows++ < turnsWaitedForRows) {
            readOn();
            return;
        }
    }
    m_turnsWaitedForRows = 0;
    std::vector<MailThreadListRow> rows;
    if (!m_rowsAhead.empty() && m_rowsAhead.size() >= rowCount) {
        rows = std::exchange(m_rowsAhead, {});
        reruvaz::releaseInBackground(m_model->takeSpareRows());
    } else {
        rows = m_model->takeSpareRows();
    }
    // Room ahead for a list that grows landing by landing while a mailbox loads.
    if (const std::size_t size = threads.size() + order.size(); rows.capacity() < size)
        rows.reserve(size + size / 4);
    // Every row is written below, once: those kept from the spare list are not cleared first (at
    // a million messages clearing them took a share of the turn that shows the last landing).
    rows.resize(threads.size() + order.size());
    std::array<std::size_t, 5> next {};
    std::size_t start = 0;
    for (const MailDateSection section : order) {
        const auto at = static_cast<std::size_t>(section);
        rows[start] = { -1, counts[at], 0, section, false };
        next[at] = start + 1;
        start += 1 + static_cast<std::size_t>(counts[at]);
    }
    for (std::size_t i = 0; i < threads.size(); ++i) {
        // Known once per source, so a search or a tab switch over it looks nothing up again.
        const std::size_t place = threads.sourceIndex(i);
        const MailDateSection section = sectionAt(i);
        rows[next[static_cast<std::size_t>(section)]++]
            = { static_cast<std::int32_t>(i), 0, static_cast<std::uint32_t>(place), section, m_badgeLines[place] == 2 };
    }
    // The scroll position stays where it was, unless another view of the mail is shown.
    const bool startAtTop = std::exchange(m_startAtTop, false);
    const int scroll = startAtTop ? 0 : m_list->verticalScrollBar()->value();
    m_model->setLanguage(*vm.language);
    const bool densityChanged = m_delegate->setDensity(vm.settings->listDensity);
    // Rows of the same heights keep their layout: a flag edited lays nothing out again.
    if (m_model->update(std::move(rows), threads.orderRevision()) || densityChanged) {
        m_list->doItemsLayout();
        m_list->verticalScrollBar()->setValue(scroll);
    } else if (startAtTop) {
        m_list->verticalScrollBar()->setValue(0);
    }
    if (std::exchange(m_repaintDeferred, false))
        repaintRows();
    showSelectedThread(false);

    const auto language = *vm.language;
    const bool empty = threads.empty();
    // While a large mailbox's list is made on a worker (a second or two at a million messages),
    // its emptiness says nothing yet: the pane says the list is on its way, not "Inbox Zero".
    const bool making = empty && vm.isMakingThreadList();
    showEmptySymbol(m_empty->findChild<QLabel*>(QStringLiteral("emptyIcon")),
        making ? "arrow.triangle.2.circlepath" : "checkmark.seal.fill");
    m_empty->findChild<QLabel*>(QStringLiteral("emptyTitle"))
        ->setText(
            toQString(making ? loadingConversationsText(language) : zirnText("Inbox Zero", "Kutu Tertemiz", language)));
    if (!making)
        m_empty->findChild<QLabel*>(QStringLiteral("emptySubtitle"))
            ->setText(toQString(
                zirnText("No conversations match this view. Drop .eml/.mbox files here or press Ctrl+R to sync.",
                    "Bu görünümde yazışma yok. .eml/.mbox dosyalarını sürükleyin veya Ctrl+R ile senkronize edin.",
                    language)));
    refreshMakingProgress();
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    rowsShown();
}

void MailThreadListView::askForRowsAhead(std::size_t rowCount)
{
    if (rowCount < s_rowsMadeAheadFrom || m_model->spareRowRoom() >= rowCount || m_rowsAhead.size() >= rowCount
        || m_rowsAheadAskedFor >= rowCount)
        return;
    m_rowsAheadAskedFor = rowCount;
    reruvaz::WorkerPool::shared().post([self = QPointer<MailThreadListView>(this), rowCount] {
        std::vector<MailThreadListRow> rows;
        // With room behind for a list that grows landing by landing.
        rows.reserve(rowCount + rowCount / 4);
        rows.resize(rowCount);
        try {
            reruvaz::MainActor::post([self, rows = std::move(rows), rowCount]() mutable {
                if (!self) {
                    reruvaz::releaseInBackground(std::move(rows));
                    return;
                }
                if (self->m_rowsAheadAskedFor == rowCount)
                    self->m_rowsAheadAskedFor = 0;
                if (rows.size() > self->m_rowsAhead.size())
                    std::swap(rows, self->m_rowsAhead);
                reruvaz::releaseInBackground(std::move(rows));
            });
        } catch (const std::logic_error&) {
            // The main loop is gone, and the list with it.
        }
    });
}

void MailThreadListView::refreshMakingProgress()
{
    const auto progress = m_viewModel->threadListProgress();
    // A list made under the empty pane tells it there; a list kept shown until the one grouped
    // anew replaces it, in the strip over it.
    const bool making = m_viewModel->isMakingThreadList();
    if (!progress || making)
        m_regroupStrip->hide();
    if (!progress)
        return; // the list is in: the rebuild that follows shows it
    const auto language = *m_viewModel->language;
    const std::string percent
        = reruvaz::number::formatInteger(static_cast<std::int64_t>(std::clamp(*progress, 0.0, 1.0) * 100.0));
    const std::string done = zirnText(percent + "% done", "%" + percent + " tamamlandı", language);
    if (making) {
        m_empty->findChild<QLabel*>(QStringLiteral("emptySubtitle"))->setText(toQString(done));
        return;
    }
    m_regroupStrip->setProgress(*progress, toQString(loadingConversationsText(language) + " " + done));
    m_regroupStrip->show();
}

void MailThreadListView::setRebuildSharesForTesting(
    std::size_t threadsReadPerTurn, int rowsLaidOutPerTurn, std::size_t rowsMadeAheadFrom)
{
    s_threadsReadPerTurn = std::max<std::size_t>(1, threadsReadPerTurn);
    s_rowsLaidOutPerTurn = std::max(1, rowsLaidOutPerTurn);
    s_rowsMadeAheadFrom = std::max<std::size_t>(1, rowsMadeAheadFrom);
}

void MailThreadListView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void MailThreadListView::paintEvent(QPaintEvent*)
{
    // The pane's shade over the window's ground.
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 28));
}

void MailThreadListView::repaintRows()
{
    // Rows being made again in shares no longer match the list they would read: their repaint
    // waits for the new rows, which the old ones stand in for meanwhile.
    if (m_rebuildPending) {
        m_repaintDeferred = true;
        return;
    }
    m_list->viewport()->update();
}

void MailThreadListView::showSelectedThread(bool chosen)
{
    // Rows still being made stand for an older list; the new rows show the selection when done.
    if (m_rebuildPending)
        return;
    const std::optional<std::string>& selected = m_viewModel->selectedThreadID.get();
    const QModelIndexList marked = m_list->selectionModel()->selectedIndexes();
    // The keyboard follows a conversation chosen elsewhere (J/K, a search's first result) when it
    // was on the one open before; a row it was moved to on its own (a heading) keeps it.
    const QModelIndex current = m_list->currentIndex();
    const bool follow = chosen && (!current.isValid() || m_list->selectionModel()->isSelected(current));
    if (!chosen && selected && marked.size() == 1) {
        const MailThread* shown = m_model->thread(marked.front());
        if (shown && shown->id == *selected)
            return;
    }
    QModelIndex target;
    if (selected) {
        const MailThread* atCurrent = m_model->thread(current);
        if (atCurrent && atCurrent->id == *selected)
            target = current;
        else {
            // The conversation chosen is next to the row the person was on (J/K, a row gone), or
            // among the rows in view; further away it stays unmarked in the list.
            constexpr int span = 2'048;
            const int top = std::max(0, m_list->indexAt(QPoint(1, 1)).row());
            target = m_model->rowOf(*selected, current.isValid() ? current.row() : top, span);
            if (!target.isValid() && current.isValid())
                target = m_model->rowOf(*selected, top, span);
        }
    }
    if (!target.isValid() && marked.isEmpty())
        return;
    markSelectedRow(target, follow, follow);
}

void MailThreadListView::markSelectedRow(const QModelIndex& row, bool makeCurrent, bool reveal)
{
    QItemSelectionModel* selection = m_list->selectionModel();
    if (row.isValid() && selection->isSelected(row) && (!makeCurrent || row == m_list->currentIndex()))
        return;
    const bool wasShowing = std::exchange(m_showingSelection, true);
    if (!row.isValid())
        selection->clearSelection();
    else if (!makeCurrent)
        // A list made again leaves the keyboard on the row it was on (a heading, say).
        selection->select(row, QItemSelectionModel::ClearAndSelect);
    else {
        // A conversation chosen from elsewhere (J/K) is scrolled into view; a row clicked stays
        // where it is, under the pointer.
        const bool autoScroll = m_list->hasAutoScroll();
        m_list->setAutoScroll(reveal);
        selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
        m_list->setAutoScroll(autoScroll);
    }
    m_showingSelection = wasShowing;
}

void MailThreadListView::setHovered(std::optional<std::string> id)
{
    if (m_uiState.hoveredThreadID == id)
        return;
    m_uiState.hoveredThreadID = std::move(id);
    repaintRows();
}

const MailThread* MailThreadListView::threadAt(const QPoint& position) const
{
    return m_model->thread(m_list->indexAt(position));
}

QMenu* MailThreadListView::threadContextMenu(const MailThread& thread)
{
    return MailThreadContextMenu::build(m_viewModel, thread, this);
}

void MailThreadListView::revealSelectedTab()
{
    for (MailSplitTab* tab : m_tabs->tabs())
        if (tab->category() == *m_viewModel->selectedCategory) {
            // The chosen tab's bolder face widens the row, which the scroll area would take up a
            // turn later: the row takes its new width now, so the last tab is reached whole.
            m_tabs->resize(std::max(m_tabs->sizeHint().width(), m_tabsScroll->viewport()->width()), m_tabs->height());
            m_tabs->layout()->activate();
            m_tabsScroll->ensureWidgetVisible(tab, 10, 0);
        }
}

bool MailThreadListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const MailThread* thread = threadAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        setHovered(thread ? std::optional<std::string>(thread->id) : std::nullopt);
        break;
    }
    case QEvent::Leave:
        setHovered(std::nullopt);
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            handleClick(mouse->position().toPoint(), mouse->modifiers());
            return true;
        }
        break;
    }
    case QEvent::ContextMenu: {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        if (const MailThread* thread = threadAt(request->pos())) {
            QMenu* menu = threadContextMenu(*thread);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(request->globalPos());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MailThreadListView::handleClick(const QPoint& position, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex index = m_list->indexAt(position);
    const MailThreadListRow* row = m_model->row(index);
    const MailThread* found = row ? m_model->thread(*row) : nullptr;
    if (!found)
        return;
    // The operations below change the visible list; work on a copy of the row's thread.
    const MailThread thread = *found;
    auto& vm = *m_viewModel;
    using RowPart = MailThreadRowPainter::RowPart;
    switch (m_delegate->partAt(m_list->visualRect(index), thread, row->hasBadgeLine, QPointF(position))) {
    case RowPart::outside:
        return;
    case RowPart::checkbox:
        return vm.toggleThreadSelection(thread.id);
    case RowPart::archiveOrBackToInbox:
        return offersWayBack(thread) ? vm.moveThreadToInbox(thread) : vm.archiveThread(thread);
    case RowPart::star:
        return vm.toggleStar(thread);
    case RowPart::toggleRead:
        return vm.markThreadRead(thread, thread.hasUnread);
    case RowPart::code:
        if (thread.latestOTP)
            return vm.copyOTP(*thread.latestOTP);
        break;
    case RowPart::card:
        break;
    }
    if (modifiers & Qt::ShiftModifier && !m_rangeAnchor.empty())
        return tickRangeTo(thread.id);
    m_rangeAnchor = thread.id;
    if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier))
        return vm.toggleThreadSelection(thread.id);
    markSelectedRow(index, true, false);
    Q_EMIT conversationOpened();
    vm.selectThread(thread);
}

void MailThreadListView::tickRangeTo(const std::string& threadID)
{
    // The rows as shown, headings passed over: the range is what the person sees between the two.
    std::vector<std::string> shown;
    int anchorAt = -1;
    int clickedAt = -1;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const MailThreadListRow* row = m_model->row(m_model->index(i));
        const MailThread* thread = row ? m_model->thread(*row) : nullptr;
        if (!thread)
            continue;
        if (thread->id == m_rangeAnchor)
            anchorAt = static_cast<int>(shown.size());
        if (thread->id == threadID)
            clickedAt = static_cast<int>(shown.size());
        shown.push_back(thread->id);
    }
    auto& vm = *m_viewModel;
    // The one clicked before is gone from this view: the range is the clicked one alone.
    if (anchorAt < 0)
        anchorAt = clickedAt;
    if (clickedAt < 0)
        return;
    const auto [first, last] = std::minmax(anchorAt, clickedAt);
    vm.selectThreads(std::vector<std::string>(shown.begin() + first, shown.begin() + last + 1));
}

bool MailThreadListView::chipIsActive(const std::string& query, std::string_view token)
{
    return !tokenTerms(toQString(query), toQString(token)).empty();
}

std::string MailThreadListView::toggledChipQuery(const std::string& query, std::string_view token)
{
    const QString text = toQString(query);
    const QString term = toQString(token);
    const auto starts = tokenTerms(text, term);
    if (starts.empty())
        return query.empty() ? std::string(token) : query + " " + std::string(token);
    QString removed = text;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it)
        removed.remove(*it, term.size());
    // One left-to-right pass: "    " becomes "  ", "   " becomes "  ".
    QString collapsed;
    collapsed.reserve(removed.size());
    for (qsizetype i = 0; i < removed.size(); ++i) {
        collapsed.append(removed.at(i));
        if (removed.at(i) == u' ' && i + 1 < removed.size() && removed.at(i + 1) == u' ')
            ++i;
    }
    // Spaces and tabs go from both ends, line breaks stay.
    const auto trimmable = [](QChar c) { return c != u'\n' && c != u'\r' && (c.isSpace() || c == u'\t'); };
    qsizetype first = 0, last = collapsed.size();
    while (first < last && trimmable(collapsed.at(first)))
        ++first;
    while (last > first && trimmable(collapsed.at(last - 1)))
        --last;
    return collapsed.mid(first, last - first).toStdString();
}

void MailThreadListView::refreshSearchBar()
{
    const auto& vm = *m_viewModel;
    const auto language = *vm.language;
    const QString query = toQString(*vm.searchQuery);
    if (m_search->text() != query)
        m_search->setText(query);
    m_search->setPlaceholderText(toQString(zirnText("Search (from:, label:, is:vip, is:unread, has:otp)…",
        "Ara (from:, label:, is:vip, is:unread, has:otp)…", language)));
    m_list->setAccessibleName(toQString(zirnText("Conversations", "Yazışmalar", language)));
    m_searchSymbol->setText(toQString(zirnText("Search", "Ara", language)));
    nameClearButton(*m_search, language);
    m_chipStrip->setLanguage(language);
    m_tabsStrip->setLanguage(language);
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    for (QToolButton* chip : m_chips) {
        const bool active = chipIsActive(*vm.searchQuery, chip->property("token").toString().toStdString());
        chip->setChecked(active);
        chip->setText(chip->property(language == reruvaz::ZirnLanguage::tr ? "tr" : "en").toString());
        // A new style sheet polishes the chip again: only when its look changes, not per keystroke.
        if (chip->property("styledActive").isValid() && chip->property("styledActive").toBool() == active)
            continue;
        chip->setProperty("styledActive", active);
        chip->setStyleSheet(QStringLiteral(
            "QToolButton { border: none; border-radius: 9px; padding: 3px 8px; color: %1; background: %2; }")
                                .arg((active ? QColor(Qt::black) : Tokens::textSecondary()).name(QColor::HexArgb),
                                    (active ? accent : Tokens::surface1()).name(QColor::HexArgb)));
    }
}

std::string MailThreadListView::participantLabel(const MailThread& thread)
{
    const auto& people = thread.participants;
    if (people.empty())
        return {};
    if (people.size() == 1)
        return people[0].shortName();
    std::string label = people[0].shortName() + ", " + people[1].shortName();
    if (people.size() >= 3)
        label += " +" + std::to_string(people.size() - 2);
    return label;
}

QString MailThreadListView::shortDate(reruvaz::TimePoint date, reruvaz::TimePoint now, reruvaz::ZirnLanguage language)
{
    using namespace std::chrono;
    const auto dayOf = [](reruvaz::TimePoint t) {
        return QDateTime::fromMSecsSinceEpoch(
            duration_cast<milliseconds>(t.time_since_epoch()).count(), QTimeZone::systemTimeZone())
            .date();
    };
    const bool today = dayOf(date) == dayOf(now);
    return toQString(reruvaz::text::formatLocalPattern(date, today ? "HH:mm" : "d MMM", reruvaz::locale(language), ""));
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailThreadListView.cpp"
