#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnChoiceAccessible.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailKeyboardPlace.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/Sidebar/MailNewLabelPopover.h"

namespace zevezazi {

namespace {

namespace Tokens = reruvaz::ZirnGlassTokens;

// The sample-inbox banner's tinted background.
class TintedCard final : public QWidget {
public:
    TintedCard(QColor tint, qreal fillOpacity, qreal borderOpacity, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_tint(tint)
        , m_fill(fillOpacity)
        , m_border(borderOpacity)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        reruvaz::zirnPaintGlassShape(
            p, QRectF(rect()), 10, reruvaz::withOpacity(m_tint, m_fill), reruvaz::withOpacity(m_tint, m_border));
    }

private:
    QColor m_tint;
    qreal m_fill;
    qreal m_border;
};

// Return and Enter choose a row as Space does: the rows stand for a list a person walks with the
// arrow keys, where Return is the key that opens what the focus is on.
bool clickedByReturn(QAbstractButton& button, QKeyEvent* event)
{
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    button.animateClick();
    return true;
}

} // namespace

MailSidebarRow::MailSidebarRow(std::string symbol, QColor iconColor, QString title, Badge badge, bool selected,
    QColor selectedFill, qreal verticalPadding, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_iconColor(iconColor)
    , m_badge(std::move(badge))
    , m_selected(selected)
    , m_selectedFill(selectedFill)
    , m_verticalPadding(verticalPadding)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    nameWithBadge();
    // The mailbox or label shown is the chosen one of the column, for a screen reader too.
    reruvaz::zirnReadAsChoice(*this, reruvaz::ZirnChoiceRole::tab);
    reruvaz::zirnSetChosen(*this, selected);
}

void MailSidebarRow::setBadge(Badge badge)
{
    if (badge == m_badge)
        return;
    m_badge = std::move(badge);
    nameWithBadge();
    update();
}

void MailSidebarRow::nameWithBadge()
{
    // The count is painted, not a child a screen reader could find: "Inbox, 3" as the face
    // buttons of the other rows read.
    setAccessibleName(m_badge.text.isEmpty() ? QString() : text() + QStringLiteral(", ") + m_badge.text);
}

QSize MailSidebarRow::sizeHint() const { return QSize(180, static_cast<int>(std::ceil(17 + 2 * m_verticalPadding))); }

void MailSidebarRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (m_selected) {
        QPainterPath path;
        path.addRoundedRect(box, 8, 8);
        p.fillPath(path, m_selectedFill);
    }
    const QRectF inner = box.adjusted(10, m_verticalPadding, -10, -m_verticalPadding);
    qreal x = inner.left();
    const qreal iconSize = 13;
    p.drawPixmap(QPointF(x + (18 - iconSize) / 2, inner.center().y() - iconSize / 2),
        reruvaz::ZirnSymbols::pixmap(m_symbol, m_iconColor, static_cast<int>(iconSize), devicePixelRatioF()));
    x += 18 + 9;

    qreal right = inner.right();
    if (!m_badge.text.isEmpty()) {
        const QFont font
            = reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, m_badge.bold ? QFont::Bold : QFont::Normal, true);
        const qreal width = QFontMetricsF(font).horizontalAdvance(m_badge.text) + 12;
        const QRectF capsule(right - width, inner.center().y() - 7.5, width, 15);
        if (m_badge.capsule.alpha() > 0) {
            QPainterPath path;
            path.addRoundedRect(capsule, 7.5, 7.5);
            p.fillPath(path, m_badge.capsule);
        }
        p.setFont(font);
        p.setPen(m_badge.textColor);
        p.drawText(capsule, Qt::AlignCenter, m_badge.text);
        right = capsule.left() - 6;
    }
    const QFont titleFont = reruvaz::zirnFont(12.5, m_selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(titleFont);
    p.setPen(m_selected ? QColor(Qt::white) : Tokens::textPrimary());
    const QRectF titleBox(x, inner.top(), std::max<qreal>(0, right - x), inner.height());
    p.drawText(titleBox, Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetricsF(titleFont).elidedText(plainSingleLine(text().toStdString()), Qt::ElideRight, titleBox.width()));
}

void MailSidebarRow::keyPressEvent(QKeyEvent* event)
{
    if (!clickedByReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

MailSidebarButton::MailSidebarButton(QColor fill, qreal radius, QWidget* parent)
    : QAbstractButton(parent)
    , m_fill(fill)
    , m_radius(radius)
{
    setCursor(Qt::PointingHandCursor);
    // A button's roles are Button and ButtonText, which the labels laid out on it would inherit
    // and paint in the desktop's button text colour instead of their own.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
}

QSize MailSidebarButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(20, 20); }

void MailSidebarButton::paintEvent(QPaintEvent*)
{
    if (m_fill.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, m_fill);
}

void MailSidebarButton::keyPressEvent(QKeyEvent* event)
{
    if (!clickedByReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

MailSidebarView::MailSidebarView(std::shared_ptr<DuruVuvezoViewModel> viewModel, QWidget* parent)
    : QScrollArea(parent)
    , m_viewModel(std::move(viewModel))
    , m_accent(reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea { background: rgba(0, 0, 0, 46); }"));
    viewport()->setAutoFillBackground(false);
    reruvaz::zirnMakeScrollPane(this);

    auto& vm = *m_viewModel;
    // Each landing of a loading mailbox changes the messages: building the whole column again
    // for its counts held the main thread some 20-30 ms a landing, its repaint of every row more.
    m_connections.push_back(vm.messages.changed().connect([this] { scheduleCountsRefresh(); }));
    for (reruvaz::Signal<>* signal : { &vm.accounts.changed(), &vm.drafts.changed(), &vm.scheduledDrafts.changed(),
             &vm.labels.changed(), &vm.language.changed(), &vm.selectedMailbox.changed(), &vm.selectedLabelID.changed(),
             &vm.selectedRemoteFolderName.changed(), &vm.selectedRemoteFolderAccountID.changed(),
             &vm.selectedAccountID.changed(), &vm.vipEmails.changed(), &vm.mutedThreadIDs.changed(),
             &vm.followUps.changed() })
        m_connections.push_back(signal->connect([this] { scheduleRebuild(); }));
    // A grouping swapped in changes counts alone (a row it brings builds the column again).
    m_connections.push_back(vm.threadsRegrouped.connect([this] { scheduleCountsRefresh(); }));
    // The beacon and the plugins count show on the hub card alone. The plugin host's first report
    // lands just after the window's first frame, where building the whole column again (and
    // dropping the old one) held the main thread some 60 ms.
    for (reruvaz::Signal<>* signal : { &vm.trackerServerStatus.changed(), &vm.activePluginsCount.changed() })
        m_connections.push_back(signal->connect([this] { scheduleSuiteCardRefresh(); }));
    // The ages count whole minutes: a tick every 15 s is at most that late.
    m_syncAgeTimer = new QTimer(this);
    m_syncAgeTimer->setObjectName(QStringLiteral("syncAgeTimer"));
    m_syncAgeTimer->setInterval(15'000);
    connect(m_syncAgeTimer, &QTimer::timeout, this, &MailSidebarView::refreshSyncAges);
    m_syncAgeTimer->start();
    rebuildNow();
}

MailSidebarView::~MailSidebarView() = default;

const std::vector<std::string>& MailSidebarView::labelSymbols()
{
    static const std::vector<std::string> symbols { "tag.fill", "flame.fill", "briefcase.fill", "banknote.fill",
        "cube.fill", "star.fill", "bolt.fill", "flag.fill" };
    return symbols;
}

void MailSidebarView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuildNow(); }, Qt::QueuedConnection);
}

void MailSidebarView::scheduleCountsRefresh()
{
    if (m_rebuildPending || m_countsRefreshPending)
        return;
    m_countsRefreshPending = true;
    // A landing of stored mail being read brings the thread list's new source and the window's
    // repaint in the same pass of posted events, and the first landing of a mailbox read whole
    // (a large journal is replayed before any message is handed over) builds the accounts
    // section here too: at a million messages under full memory the three held the main thread
    // 55-130 ms, most of it waiting for code read back from disk. The counts of a landing are
    // written in a turn of their own, on a timer (one of no delay would be a posted event of the
    // same pass); an edit's counts stay in its turn, beside the rows it changed.
    if (m_viewModel->messagesLoading->has_value()) {
        QTimer::singleShot(1, Qt::PreciseTimer, this, [this] { refreshCounts(); });
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { refreshCounts(); }, Qt::QueuedConnection);
}

void MailSidebarView::refreshCounts()
{
    // A whole rebuild since then has written them already.
    if (!std::exchange(m_countsRefreshPending, false) || m_rebuildPending)
        return;
    const auto& labels = *m_viewModel->labels;
    std::vector<MailAccount> unknown = m_viewModel->unknownAccounts();
    if (labels.size() != m_labelRows.size()) {
        rebuildWith(std::move(unknown));
        return;
    }
    if (accountsShape(unknown) != m_accountsShape || codeShape() != m_codeShape)
        rebuildShapedSections(std::move(unknown));
    for (const auto& [kind, row] : m_mailboxRows)
        row->setBadge(mailboxBadge(kind));
    for (std::size_t i = 0; i < labels.size(); ++i)
        m_labelRows[i]->setBadge(labelBadge(labels[i]));
    if (auto* trackers = m_column->findChild<QLabel*>(QStringLiteral("blockedTrackersCount")))
        trackers->setText(QString::number(m_viewModel->totalBlockedTrackersCount()));
    if (auto* invoices = m_suiteCard->findChild<QLabel*>(QStringLiteral("receiptsCount")))
        invoices->setText(QString::number(m_viewModel->invoiceMessageCount()));
}

std::string MailSidebarView::accountsShape(const std::vector<MailAccount>& unknownAccounts)
{
    // Fields end in a NUL, which no name or address holds.
    std::string shape;
    const auto add = [&](std::string_view field) {
        shape += field;
        shape += '\0';
    };
    for (const MailAccount& unknown : unknownAccounts) {
        add(unknown.id.string());
        add(unknown.displayName);
        add(unknown.emailAddress);
        add(unknown.accentHex);
        add(unknown.lastError.value_or(""));
        add(unknown.lastSyncDate ? "synced" : "");
    }
    return shape;
}

std::string MailSidebarView::codeShape() const
{
    // A code shown starts with a mark, so that no code differs from none.
    const auto otp = m_viewModel->latestActiveOTP();
    return otp ? "+" + otp->code : std::string();
}

void MailSidebarView::scheduleSuiteCardRefresh()
{
    if (m_rebuildPending || m_suiteCardRefreshPending)
        return;
    m_suiteCardRefreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A whole rebuild since then has drawn the card already.
            if (!std::exchange(m_suiteCardRefreshPending, false) || !m_suiteCard)
                return;
            QWidget* fresh = suiteCard();
            delete m_layout->replaceWidget(m_suiteCard, fresh);
            delete std::exchange(m_suiteCard, fresh);
        },
        Qt::QueuedConnection);
}

void MailSidebarView::rebuildShapedSections(std::vector<MailAccount> unknown)
{
    QWidget* accounts = m_column->findChild<QWidget*>(QStringLiteral("accounts"), Qt::FindDirectChildrenOnly);
    QWidget* shield = m_column->findChild<QWidget*>(QStringLiteral("privacyShieldCard"), Qt::FindDirectChildrenOnly);
    if (!accounts || !shield) {
        rebuildWith(std::move(unknown));
        return;
    }
    m_unknownAccounts = std::move(unknown);
    std::string accountsNow = accountsShape(m_unknownAccounts);
    std::string codeNow = codeShape();
    const MailKeyboardPlace keyboard(*this);
    // Each made at the column's end, then moved into the place of the one it replaces.
    std::vector<std::pair<QWidget*, QWidget*>> replaced;
    if (accountsNow != m_accountsShape) {
        addAccounts();
        replaced.emplace_back(accounts, m_layout->itemAt(m_layout->count() - 1)->widget());
    }
    if (codeNow != m_codeShape) {
        addPrivacyShield();
        replaced.emplace_back(shield, m_layout->itemAt(m_layout->count() - 1)->widget());
    }
    m_accountsShape = std::move(accountsNow);
    m_codeShape = std::move(codeNow);
    for (auto [old, fresh] : replaced) {
        m_layout->removeWidget(fresh);
        delete m_layout->replaceWidget(old, fresh);
        delete old;
    }
    keyboard.restore();
}

void MailSidebarView::rebuildNow() { rebuildWith(m_viewModel->unknownAccounts()); }

void MailSidebarView::rebuildWith(std::vector<MailAccount> unknown)
{
    m_rebuildPending = false;
    m_suiteCardRefreshPending = false;
    m_countsRefreshPending = false;
    m_mailboxRows.clear();
    m_labelRows.clear();
    m_unknownAccounts = std::move(unknown);
    m_accountsShape = accountsShape(m_unknownAccounts);
    m_codeShape = codeShape();
    const int scroll = verticalScrollBar()->value();
    // The column is made anew below, the focused row with it: choosing a mailbox by keyboard
    // rebuilds it.
    const MailKeyboardPlace keyboard(*this);
    // Made in the viewport it goes into: reparented there, the whole built column would be
    // polished again under the application's style sheet.
    m_column = new QWidget(viewport());
    m_column->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(14);

    const auto language = *m_viewModel->language;
    m_layout->addWidget(composeButton(language));

    if (m_viewModel->hasOnlySampleAccount())
        addSampleBanner();
    if (!m_viewModel->followUps->empty())
        addFollowUps();
    addMailboxes();
    addLabels();
    addAccounts();
    addPrivacyShield();
    m_suiteCard = suiteCard();
    m_layout->addWidget(m_suiteCard);
    m_layout->addStretch(1);

    setWidget(m_column); // deletes the previous column
    m_column->setAutoFillBackground(false); // the window's ground shows through, whatever the desktop palette
    verticalScrollBar()->setValue(scroll);
    keyboard.restore();
}

QVBoxLayout* MailSidebarView::addSection(const QString& name, const std::string& title, int spacing)
{
    auto* section = new QWidget(m_column);
    section->setObjectName(name);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(sectionHeader(title));
    m_layout->addWidget(section);
    return layout;
}

QWidget* MailSidebarView::composeButton(reruvaz::ZirnLanguage language)
{
    // The button paints its fill; the row on it is the pencil, the title and, at the far end, the
    // single-key hint. The parts let clicks through to the button.
    const QString title = zirnQText("Compose", "Yeni E-Posta", language);
    auto* compose = new reruvaz::ZirnPrimaryButton({}, m_column);
    compose->setObjectName(QStringLiteral("composeButton"));
    compose->setText(reruvaz::zirnEscapedMnemonic(title));
    compose->setAccessibleName(title);
    compose->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QColor ink = reruvaz::zirnColor(0x000000, 0.9);
    auto* row = new QHBoxLayout(compose);
    row->setContentsMargins(14, 7, 14, 7);
    row->setSpacing(8);
    auto* pencil = reruvaz::ZirnViewParts::symbol("square.and.pencil", ink, 14);
    pencil->setObjectName(QStringLiteral("composeSymbol"));
    row->addWidget(pencil);
    auto* text = reruvaz::zirnPlainLabel(title, reruvaz::zirnFont(13, QFont::DemiBold), ink);
    text->setObjectName(QStringLiteral("composeTitle"));
    row->addWidget(text);
    row->addStretch(1);
    auto* hint = new reruvaz::ZirnRoundedFill(QColor(0, 0, 0, 36), 4, compose);
    hint->setObjectName(QStringLiteral("composeKeyHint"));
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(5, 2, 5, 2);
    hintRow->addWidget(reruvaz::zirnPlainLabel(
        QStringLiteral("C"), reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold, true), ink));
    row->addWidget(hint);
    for (auto* part : compose->findChildren<QWidget*>())
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(compose, &QAbstractButton::clicked, this, [this] { m_viewModel->openNewComposer("", "", "", "", ""); });
    return compose;
}

QWidget* MailSidebarView::sectionHeader(const std::string& title)
{
    QFont font = reruvaz::zirnFont(10, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* label = reruvaz::zirnPlainLabel(toQString(title), font, Tokens::textMuted());
    label->setContentsMargins(6, 2, 6, 0);
    return label;
}

void MailSidebarView::addSampleBanner()
{
    const auto language = *m_viewModel->language;
    auto* card = new TintedCard(Tokens::warning(), 0.12, 0.35, m_column);
    card->setObjectName(QStringLiteral("sampleBanner"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addWidget(reruvaz::zirnSymbolLabel(zirnQText("Sample Inbox", "Örnek Kutu (Demo)", language), "sparkles",
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), Tokens::warning()));
    auto* body = reruvaz::zirnPlainLabel(
        zirnQText("Explore Smart Split, Labels, VIPs, OTP Radar & Tracker Shield, or connect your real account.",
            "Smart Split, Etiketler, VIP, OTP Radar ve İzleyici Kalkanını deneyin veya gerçek hesabınızı bağlayın.",
            language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), Tokens::textSecondary(), true);
    layout->addWidget(body);
    auto* clear = new reruvaz::ZirnGlassButton(
        zirnQText("Clear Demo & Add Account", "Örneği Temizle & Hesap Ekle", language), card);
    clear->setObjectName(QStringLiteral("clearDemoButton"));
    clear->setActive(true);
    clear->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::DemiBold));
    clear->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(clear, &QAbstractButton::clicked, this, [this] { m_viewModel->clearSampleInboxAndOpenSetup(); });
    layout->addWidget(clear);
    m_layout->addWidget(card);
}

void MailSidebarView::addFollowUps()
{
    auto& vm = *m_viewModel;
    const auto language = *vm.language;
    const bool due = !vm.triggeredFollowUps().empty();
    const QColor tint = due ? Tokens::warning() : m_accent;
    const auto reminders = vm.activeFollowUps();
    auto* card = new TintedCard(tint, 0.11, 0.32, m_column);
    card->setObjectName(QStringLiteral("followUpsCard"));
    card->setProperty("tint", tint);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* bell = new QLabel(card);
    const std::string_view symbol = due ? "bell.badge.fill" : "clock.arrow.circlepath";
    bell->setObjectName(QStringLiteral("followUpsSymbol"));
    bell->setProperty("symbol", toQString(symbol));
    bell->setPixmap(reruvaz::ZirnSymbols::pixmap(symbol, tint, 12, devicePixelRatioF()));
    header->addWidget(bell);
    header->addWidget(reruvaz::zirnPlainLabel(zirnQText("Follow-Ups", "Yanıt Takibi", language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), Qt::white));
    header->addStretch(1);
    auto* count = reruvaz::zirnPlainLabel(QString::number(reminders.size()),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold, true), Qt::black);
    count->setObjectName(QStringLiteral("followUpsCount"));
    count->setContentsMargins(6, 1, 6, 1);
    count->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 7px; }").arg(tint.name(QColor::HexArgb)));
    header->addWidget(count);
    layout->addLayout(header);

    for (std::size_t i = 0; i < std::min<std::size_t>(3, reminders.size()); ++i) {
        const MailFollowUpReminder reminder = reminders[i];
        auto* row = new MailSidebarButton(Tokens::surface1(), 7, card);
        row->setObjectName(QStringLiteral("followUp-") + toQString(reminder.id.string()));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(7, 4, 7, 4);
        rowLayout->setSpacing(6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* subject = reruvaz::zirnPlainLabel(plainSingleLine(reminder.subject),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::DemiBold), Qt::white);
        subject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(subject);
        auto* status = reminder.isTriggered
            ? reruvaz::zirnPlainLabel(zirnQText("No reply yet · Follow up!", "Henüz yanıt yok · Hatırlat!", language),
                reruvaz::zirnFont(9.5), Tokens::warning())
            : reruvaz::zirnPlainLabel(toQString(mailcontrols::localDateText(reminder.remindAt, language, true)),
                reruvaz::zirnFont(9.5), Tokens::textMuted());
        status->setObjectName(QStringLiteral("followUpStatus"));
        status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(status);
        rowLayout->addLayout(texts, 1);
        auto* dismiss = new QToolButton(row);
        dismiss->setObjectName(QStringLiteral("followUpDismiss"));
        // A bare "x": what it does comes on hover, and a screen reader says it.
        dismiss->setToolTip(zirnQText("Dismiss Reminder", "Hatırlatmayı Kapat", language));
        dismiss->setAccessibleName(dismiss->toolTip());
        dismiss->setIcon(reruvaz::ZirnSymbols::icon("xmark", Tokens::textMuted(), 9));
        dismiss->setIconSize(QSize(9, 9));
        dismiss->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(dismiss, &QToolButton::clicked, this, [this, id = reminder.id] { m_viewModel->dismissFollowUp(id); });
        rowLayout->addWidget(dismiss);
        connect(row, &QAbstractButton::clicked, this, [this, reminder] { m_viewModel->openFollowUpThread(reminder); });
        layout->addWidget(row);
    }
    m_layout->addWidget(card);
}

void MailSidebarView::addMailboxes()
{
    auto& vm = *m_viewModel;
    const auto language = *vm.language;
    auto* layout
        = addSection(QStringLiteral("mailboxes"), reruvaz::zirnText("MAILBOXES", "POSTA KUTULARI", language), 2);
    QWidget* section = layout->parentWidget();
    const bool noFilter = !vm.selectedLabelID->has_value() && !vm.selectedRemoteFolderName->has_value();
    for (const MailMailboxKind kind : allMailMailboxKinds()) {
        const bool selected = noFilter && *vm.selectedMailbox == kind;
        QColor icon = Tokens::textSecondary();
        switch (kind) {
        case MailMailboxKind::vip:
            icon = mailHexColor("#FFD43B", icon);
            break;
        case MailMailboxKind::scheduled:
            icon = mailHexColor("#9775FA", icon);
            break;
        case MailMailboxKind::junk:
            icon = Tokens::danger();
            break;
        default:
            break;
        }
        if (selected)
            icon = m_accent;
        auto* row = new MailSidebarRow(std::string(symbolName(kind)), icon, toQString(title(kind, language)),
            mailboxBadge(kind), selected, Tokens::surface3(), 6, section);
        row->setObjectName(QStringLiteral("mailbox-") + toQString(toRaw(kind)));
        m_mailboxRows.emplace_back(kind, row);
        connect(row, &QAbstractButton::clicked, this, [this, kind] { m_viewModel->selectMailbox(kind); });
        layout->addWidget(row);
    }
}

MailSidebarRow::Badge MailSidebarView::mailboxBadge(MailMailboxKind kind) const
{
    MailSidebarRow::Badge badge { {}, Tokens::surface2(), Tokens::textPrimary(), true };
    switch (kind) {
    case MailMailboxKind::inbox:
        badge.capsule = m_accent;
        badge.textColor = Qt::black;
        break;
    case MailMailboxKind::vip:
        badge.capsule = Tokens::warning();
        badge.textColor = Qt::black;
        break;
    default:
        break;
    }
    if (const std::int64_t count = m_viewModel->count(kind); count >= 1)
        badge.text = QString::number(count);
    return badge;
}

MailSidebarRow::Badge MailSidebarView::labelBadge(const MailLabel& label) const
{
    const QColor colour = mailHexColor(label.hexColor, Tokens::textSecondary());
    if (const std::int64_t unread = m_viewModel->unreadCount(label); unread >= 1)
        return { QString::number(unread), colour, Qt::black, true };
    if (const std::int64_t total = m_viewModel->count(label); total >= 1)
        return { QString::number(total), Qt::transparent, Tokens::textMuted(), false };
    return { {}, colour, Qt::black, true };
}

QToolButton* MailSidebarView::addSectionPlusButton(QVBoxLayout* section, const QString& name, const QString& toolTip)
{
    QWidget* title = section->itemAt(0)->widget();
    section->removeWidget(title);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(title);
    header->addStretch(1);
    auto* plus = new QToolButton(section->parentWidget());
    plus->setObjectName(name);
    plus->setIcon(reruvaz::ZirnSymbols::icon("plus.circle.fill", m_accent, 14));
    plus->setIconSize(QSize(14, 14));
    plus->setToolTip(toolTip);
    plus->setCursor(Qt::PointingHandCursor);
    plus->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    header->addWidget(plus);
    section->insertLayout(0, header);
    return plus;
}

void MailSidebarView::addLabels()
{
    auto& vm = *m_viewModel;
    const auto language = *vm.language;
    auto* layout = addSection(QStringLiteral("labels"), reruvaz::zirnText("LABELS", "ETİKETLER", language), 3);
    QWidget* section = layout->parentWidget();
    // The header row gets the "+" of the new-label form.
    auto* plus = addSectionPlusButton(layout, QStringLiteral("newLabelButton"),
        zirnQText("Create Custom Label", "Yeni Özel Etiket Oluştur", language));
    connect(plus, &QToolButton::clicked, this, [this] { toggleNewLabelPopover(); });
    m_newLabelButton = plus;
    for (const MailLabel& label : *vm.labels) {
        const bool selected = vm.selectedLabelID.get() == label.id;
        const QColor colour = mailHexColor(label.hexColor, Tokens::textSecondary());
        auto* row = new MailSidebarRow(label.symbolName, colour, toQString(label.name), labelBadge(label), selected,
            reruvaz::withOpacity(colour, 0.2), 5.5, section);
        row->setObjectName(QStringLiteral("label-") + toQString(label.id.string()));
        m_labelRows.push_back(row);
        const reruvaz::Uuid id = label.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { m_viewModel->selectLabel(id); });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, label](const QPoint& at) {
            QMenu* menu = labelMenu(label);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(row->mapToGlobal(at));
        });
        layout->addWidget(row);
    }
}

QMenu* MailSidebarView::labelMenu(const MailLabel& label)
{
    auto* menu = new QMenu(this);
    const auto language = *m_viewModel->language;
    QAction* remove = menu->addAction(
        reruvaz::ZirnSymbols::icon("trash", Tokens::danger(), 14), zirnQText("Delete Label", "Etiketi Sil", language));
    remove->setObjectName(QStringLiteral("deleteLabel"));
    remove->setProperty("destructive", true);
    // No confirmation: the view model's toast reports the deletion.
    connect(remove, &QAction::triggered, this, [this, label] { m_viewModel->deleteLabel(label); });
    return menu;
}

void MailSidebarView::toggleNewLabelPopover()
{
    m_uiState.newLabelName.clear();
    m_uiState.showNewLabelPopover = !m_uiState.showNewLabelPopover;
    if (!m_popover)
        m_popover = new MailNewLabelPopover(m_viewModel, m_uiState, this);
    if (m_uiState.showNewLabelPopover && m_newLabelButton) {
        m_popover->showBelow(m_newLabelButton);
        m_uiState.showNewLabelPopover = true;
    } else {
        m_popover->hide();
    }
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailSidebarView.cpp"
