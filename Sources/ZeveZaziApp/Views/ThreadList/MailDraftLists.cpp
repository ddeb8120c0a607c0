#include "ZeveZaziApp/Views/ThreadList/MailDraftLists.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailPainting.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"

namespace zevezazi {

namespace {

namespace Tokens = reruvaz::ZirnGlassTokens;
using reruvaz::ZirnTextStyle;

const QColor violet() { return QColor(0x97, 0x75, 0xFA); }

QLabel* line(const QString& value, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = reruvaz::zirnPlainLabel(value, font, colour);
    label->setParent(parent);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QString subjectOf(const MailDraft& draft, reruvaz::ZirnLanguage language)
{
    // Only an empty subject is replaced; blanks are shown as they are.
    return draft.subject.empty() ? zirnQText("(No Subject)", "(Konu Yok)", language) : plainSingleLine(draft.subject);
}

// At most two lines of a preview: wraps by words, the rest cut.
QLabel* preview(const std::string& body, std::size_t maxLength, QWidget* parent)
{
    auto* label = reruvaz::zirnPlainLabel(toQString(MailMessage::makeSnippet(body, maxLength)),
        reruvaz::zirnFont(ZirnTextStyle::caption2), Tokens::textSecondary(), true);
    label->setParent(parent);
    label->setMaximumHeight(2 * label->fontMetrics().lineSpacing() + 1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

MailDraftCard::MailDraftCard(const MailDraft& draft, QColor border, std::function<void()> open, QWidget* parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_border(border)
    , m_open(std::move(open))
{
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("draft-") + toQString(draft.id.string()));
}

void MailDraftCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    reruvaz::zirnPaintGlassShape(p, QRectF(rect()), 10, Tokens::surface1(), m_border);
}

void MailDraftCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open) {
        const auto open = m_open; // opening can rebuild the list and delete this card
        open();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

MailDraftListView::MailDraftListView(std::shared_ptr<DuruVuvezoViewModel> viewModel, bool scheduled, QWidget* parent)
    : QScrollArea(parent)
    , m_viewModel(std::move(viewModel))
    , m_scheduled(scheduled)
{
    setObjectName(scheduled ? QStringLiteral("scheduledOutboxList") : QStringLiteral("draftsList"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    reruvaz::zirnMakeScrollPane(this);
    auto& vm = *m_viewModel;
    for (reruvaz::Signal<>* signal :
        { scheduled ? &vm.scheduledDrafts.changed() : &vm.drafts.changed(), &vm.language.changed() })
        m_connections.push_back(signal->connect([this] { scheduleRefresh(); }));
    // Built when first shown: both lists are made with every thread list, hidden unless their
    // mailbox is chosen, and building them (their empty states' symbols and texts) took some
    // 2-4 ms of the window's first frame.
}

// After the current event: a card's own button may be what changed the list.
void MailDraftListView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

MailDraftListView::~MailDraftListView() = default;

std::vector<MailDraftCard*> MailDraftListView::cards() const
{
    std::vector<MailDraftCard*> result;
    if (widget()) {
        for (auto* card : widget()->findChildren<MailDraftCard*>())
            result.push_back(card);
    }
    return result;
}

void MailDraftListView::refresh()
{
    m_refreshPending = false;
    if (isHidden()) {
        m_stale = true;
        return;
    }
    build();
}

void MailDraftListView::setVisible(bool visible)
{
    // Built before it shows, so that it never shows what it held when it was hidden.
    if (visible && m_stale)
        build();
    QScrollArea::setVisible(visible);
}

void MailDraftListView::showEvent(QShowEvent* event)
{
    // Shown with its parent, never having been shown or hidden itself.
    if (m_stale)
        build();
    QScrollArea::showEvent(event);
}

void MailDraftListView::build()
{
    m_stale = false;
    const auto& vm = *m_viewModel;
    const auto language = *vm.language;
    const int scroll = verticalScrollBar()->value();
    // Made in the viewport it goes into: reparented there, it and its cards would be polished
    // again under the application's style sheet.
    auto* column = new QWidget(viewport());
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    const auto& list = m_scheduled ? *vm.scheduledDrafts : *vm.drafts;
    if (list.empty()) {
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* empty = m_scheduled
            ? MailThreadListView::emptyState("calendar.badge.clock",
                zirnQText("No Scheduled Emails", "Zamanlanmış E-Posta Yok", language),
                zirnQText("Enable Schedule Send inside the Composer to queue emails for any future date & time.",
                    "Gelecekteki bir tarih/saat için e-posta planlamak üzere Düzenleyici'de Zamanla seçeneğini açın.",
                    language))
            : MailThreadListView::emptyState("doc.text", zirnQText("No Saved Drafts", "Kayıtlı Taslak Yok", language),
                zirnQText("Press C or Ctrl+N to start writing.", "Yazmaya başlamak için C veya Ctrl+N tuşuna basın.",
                    language));
        empty->setParent(column);
        layout->addWidget(empty, 1);
    } else {
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(m_scheduled ? 8 : 6);
        for (const MailDraft& draft : list)
            layout->addWidget(m_scheduled ? scheduledCard(draft, column) : draftCard(draft, column));
        layout->addStretch(1);
    }
    setWidget(column); // deletes the previous column
    column->setAutoFillBackground(false);
    verticalScrollBar()->setValue(scroll);
}

QWidget* MailDraftListView::draftCard(const MailDraft& draft, QWidget* parent)
{
    const auto language = *m_viewModel->language;
    auto* card = new MailDraftCard(
        draft, Tokens::borderSubtle(),
        [this, draft] {
            m_viewModel->activeComposeDraft.set(draft);
            m_viewModel->showComposerSheet.set(true);
        },
        parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* subject = line(subjectOf(draft, language), reruvaz::zirnFont(13, QFont::DemiBold), Qt::white, card);
    subject->setObjectName(QStringLiteral("draftSubject"));
    if (draft.sendState == MailDraftSendState::possiblySent) {
        // An attempt of it may have reached the recipients: said before anything else, until the
        // writer sends it again or deletes it.
        auto* mark = reruvaz::zirnPlainLabel(zirnQText("Possibly sent", "Gönderilmiş olabilir", language),
            reruvaz::zirnFont(9.5, QFont::DemiBold), Tokens::warning());
        mark->setParent(card);
        mark->setObjectName(QStringLiteral("possiblySentMark"));
        mark->setContentsMargins(6, 1, 6, 1);
        mark->setToolTip(zirnQText("ZeveZazi closed, or the connection broke, while the server was taking this "
                                   "message: it may have been sent. Check your Sent folder or ask a recipient before "
                                   "sending it again.",
            "Sunucu bu iletiyi alırken ZeveZazi kapandı ya da bağlantı koptu: ileti gönderilmiş olabilir. Yeniden "
            "göndermeden önce Gönderilenler klasörünüze bakın ya da bir alıcıya sorun.",
            language));
        mark->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 7px; }")
                                .arg(withAlpha(Tokens::warning(), 0.16).name(QColor::HexArgb)));
        texts->addWidget(mark, 0, Qt::AlignLeft);
    }
    texts->addWidget(subject);
    auto* to = line(
        draft.to.empty() ? zirnQText("No recipient yet", "Alıcı belirtilmedi", language) : plainSingleLine(draft.to),
        reruvaz::zirnFont(ZirnTextStyle::caption),
        reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), card);
    to->setObjectName(QStringLiteral("draftRecipients"));
    texts->addWidget(to);
    auto* body = preview(draft.bodyText, 90, card);
    body->setObjectName(QStringLiteral("draftPreview"));
    texts->addWidget(body);
    row->addLayout(texts, 1);
    auto* trash = new QToolButton(card);
    trash->setObjectName(QStringLiteral("draftDelete"));
    // A bare symbol: what it does comes on hover, and a screen reader says it.
    trash->setToolTip(zirnQText("Delete Draft", "Taslağı Sil", language));
    trash->setAccessibleName(trash->toolTip());
    trash->setIcon(reruvaz::ZirnSymbols::icon("trash", Tokens::danger(), 12));
    trash->setAutoRaise(true);
    trash->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(trash, &QToolButton::clicked, this, [this, draft] { m_viewModel->deleteDraft(draft); });
    row->addWidget(trash, 0, Qt::AlignTop);
    return card;
}

QWidget* MailDraftListView::scheduledCard(const MailDraft& draft, QWidget* parent)
{
    const auto language = *m_viewModel->language;
    auto* card = new MailDraftCard(draft, withAlpha(violet(), 0.35), {}, parent);
    card->setCursor(Qt::ArrowCursor);
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(10, 10, 10, 10);
    lines->setSpacing(6);

    auto* dateLine = new QHBoxLayout;
    dateLine->setSpacing(6);
    auto* calendar = new QLabel(card);
    calendar->setPixmap(reruvaz::ZirnSymbols::pixmap("calendar.badge.clock", violet(), 12, devicePixelRatioF()));
    dateLine->addWidget(calendar);
    if (draft.scheduledSendDate) {
        auto* date = line(toQString(mailcontrols::localDateText(*draft.scheduledSendDate, language, true)),
            reruvaz::zirnFont(ZirnTextStyle::caption2, QFont::Bold, false), violet(), card);
        date->setObjectName(QStringLiteral("scheduledDate"));
        date->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        dateLine->addWidget(date);
    }
    dateLine->addStretch(1);
    if (draft.followUpDays) {
        const std::string days = std::to_string(*draft.followUpDays);
        auto* badge = reruvaz::zirnPlainLabel(zirnQText("Follow-up " + days + "d", days + "g takip", language),
            reruvaz::zirnFont(9.5, QFont::DemiBold), Tokens::warning());
        badge->setParent(card);
        badge->setObjectName(QStringLiteral("followUpBadge"));
        badge->setContentsMargins(6, 1, 6, 1);
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 7px; }")
                                 .arg(withAlpha(Tokens::warning(), 0.16).name(QColor::HexArgb)));
        dateLine->addWidget(badge);
    }
    lines->addLayout(dateLine);

    auto* subject = line(subjectOf(draft, language), reruvaz::zirnFont(13, QFont::DemiBold), Qt::white, card);
    subject->setObjectName(QStringLiteral("draftSubject"));
    lines->addWidget(subject);
    auto* to = line(zirnQText("To", "Kime", language) + QStringLiteral(": ") + plainSingleLine(draft.to),
        reruvaz::zirnFont(ZirnTextStyle::caption),
        reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), card);
    to->setObjectName(QStringLiteral("draftRecipients"));
    lines->addWidget(to);
    auto* body = preview(draft.bodyText, 100, card);
    body->setObjectName(QStringLiteral("draftPreview"));
    lines->addWidget(body);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 2, 0, 0);
    actions->setSpacing(6);
    const QFont buttonFont = reruvaz::zirnFont(ZirnTextStyle::caption2);
    auto* edit = new reruvaz::ZirnGlassButton(zirnQText("Edit", "Düzenle", language), card);
    edit->setObjectName(QStringLiteral("scheduledEdit"));
    edit->setSymbol("pencil");
    edit->setLabelFont(buttonFont);
    connect(edit, &QAbstractButton::clicked, this, [this, draft] {
        // The draft stays in the outbox; the composer decides what becomes of it.
        m_viewModel->activeComposeDraft.set(draft);
        m_viewModel->showComposerSheet.set(true);
    });
    actions->addWidget(edit);
    auto* send = new reruvaz::ZirnGlassButton(zirnQText("Send Now", "Şimdi Gönder", language), card);
    send->setObjectName(QStringLiteral("scheduledSendNow"));
    send->setSymbol("paperplane.fill");
    send->setLabelFont(buttonFont);
    send->setActive(true);
    connect(send, &QAbstractButton::clicked, this, [this, draft] { m_viewModel->sendScheduledDraftNow(draft); });
    actions->addWidget(send);
    actions->addStretch(1);
    auto* cancel = new QToolButton(card);
    cancel->setObjectName(QStringLiteral("scheduledCancel"));
    cancel->setIcon(reruvaz::ZirnSymbols::icon("xmark.circle", Tokens::danger(), 12));
    cancel->setToolTip(zirnQText("Cancel & Move to Drafts", "İptal Et & Taslaklara Taşı", language));
    cancel->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(cancel, &QToolButton::clicked, this, [this, draft] { m_viewModel->cancelScheduledDraft(draft, true); });
    actions->addWidget(cancel);
    lines->addLayout(actions);
    return card;
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailDraftLists.cpp"
