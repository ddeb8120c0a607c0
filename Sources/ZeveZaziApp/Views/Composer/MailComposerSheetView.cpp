#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegion>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <string>

#include "ReruVaz/Design/Glass/ZirnBrandMark.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Design/Window/ZirnSheetWindow.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailLinkQuestion.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"

namespace zevezazi {

namespace {

bool isBlankText(const std::string& text) { return reruvaz::text::trimWhitespaceAndNewlines(text).empty(); }

// 09:00 local time on the next calendar day (Qt moves a time that a daylight-saving jump skips
// forward); an hour from now when the calendar gives nothing. The next calendar day, not the day
// 24 hours ahead: before a 23-hour day that would be two days on.
reruvaz::TimePoint defaultScheduleDate(reruvaz::TimePoint now)
{
    using namespace std::chrono;
    const qint64 current = duration_cast<seconds>(now.time_since_epoch()).count();
    const QDate day = QDateTime::fromSecsSinceEpoch(current).date().addDays(1);
    const QDateTime nine(day, QTime(9, 0));
    if (!nine.isValid())
        return now + hours(1);
    return reruvaz::TimePoint(seconds(nine.toSecsSinceEpoch()));
}

// The preview's rounded frame: a white card outlined in the accent, whose content is clipped to
// the rounded shape inside the outline.
class PreviewFrame final : public QWidget {
public:
    explicit PreviewFrame(QWidget* parent)
        : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSpacing(0);
    }

    void setContent(QWidget* content)
    {
        m_content = content;
        layout()->addWidget(content);
        clipContent();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor outline = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
        outline.setAlphaF(0.45f);
        reruvaz::zirnPaintGlassShape(painter, QRectF(rect()), radius, Qt::white, outline);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        clipContent();
    }

private:
    static constexpr qreal radius = 10;

    void clipContent()
    {
        if (!m_content || m_content->size().isEmpty())
            return;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(m_content->size())), radius - 1, radius - 1);
        m_content->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

    QWidget* m_content = nullptr;
};

QLineEdit* glassField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    reruvaz::zirnGlassInputField(field, 8, 10, 6);
    return field;
}

} // namespace

// ---- state ----

MailComposerUIState::MailComposerUIState(MailDraft initialDraft, reruvaz::TimePoint now)
    : draft(std::move(initialDraft))
{
    showCCBCC = !draft.cc.empty() || !draft.bcc.empty();
    enableScheduleSend = draft.scheduledSendDate.has_value();
    scheduledDate = draft.scheduledSendDate ? *draft.scheduledSendDate : defaultScheduleDate(now);
    enableFollowUp = draft.followUpDays && *draft.followUpDays >= 1;
    followUpDays = enableFollowUp ? *draft.followUpDays : 3;
    openedAs = draftForSaving();
}

MailDraft MailComposerUIState::draftForSaving() const
{
    // The schedule goes in as chosen: a schedule picked in the sheet is kept, a cleared one is
    // not left behind in the saved draft.
    MailDraft copy = draft;
    copy.followUpDays = enableFollowUp ? std::optional(followUpDays) : std::nullopt;
    copy.scheduledSendDate = enableScheduleSend ? std::optional(scheduledDate) : std::nullopt;
    return copy;
}

MailDraft MailComposerUIState::draftForSending() const
{
    MailDraft copy = draftForSaving();
    copy.bypassPluginWarnings = false;
    return copy;
}

bool MailComposerUIState::isUntouchedNewMessage() const
{
    return !actedOn && isBlankText(openedAs.to) && isBlankText(openedAs.cc) && isBlankText(openedAs.bcc)
        && isBlankText(openedAs.subject) && openedAs.attachmentPaths.empty() && draftForSaving() == openedAs;
}

bool MailComposerUIState::isBlank() const
{
    // CC, BCC and attachments count too: a draft holding only those is still someone's work.
    return isBlankText(draft.to) && isBlankText(draft.cc) && isBlankText(draft.bcc) && isBlankText(draft.subject)
        && isBlankText(draft.bodyText) && draft.attachmentPaths.empty();
}

// ---- sheet ----

MailComposerSheetView::MailComposerSheetView(DuruVuvezoViewModel& viewModel, MailDraft initialDraft, QWidget* parent)
    : QDialog(parent)
    , m_viewModel(viewModel)
    , m_state(std::move(initialDraft), viewModel.clock().now())
{
    const auto isThisDraft = [&](const MailDraft& d) { return d.id == m_state.draft.id; };
    m_storedBeforeOpening = std::any_of(m_viewModel.drafts->begin(), m_viewModel.drafts->end(), isThisDraft)
        || std::any_of(m_viewModel.scheduledDrafts->begin(), m_viewModel.scheduledDrafts->end(), isThisDraft);
    reruvaz::zirnMakeSheetWindow(this);
    setObjectName(QStringLiteral("MailComposerSheet"));
    setMinimumSize(740, 590);
    resize(800, 660);
    buildLayout();
    retranslate();
    refreshFromState();

    // The view model closes the sheet once a send has passed; the close-time save then runs as
    // for any other way out.
    m_sheetShownConnection = m_viewModel.showComposerSheet.changed().connect([this] {
        if (!*m_viewModel.showComposerSheet && isVisible())
            done(QDialog::Accepted);
    });
    m_languageConnection = m_viewModel.language.changed().connect([this] { retranslate(); });
}

MailComposerSheetView::~MailComposerSheetView()
{
    // Focus moves while the fields are torn down; the suggestions no longer follow it.
    disconnect(qApp, nullptr, this, nullptr);
}

void MailComposerSheetView::buildLayout()
{
    using namespace reruvaz;
    auto* ground = new ZirnGroundBackground(ZirnProductPalette::deepCobalt, this);
    ground->lower();
    auto* groundLayout = new QVBoxLayout(this);
    groundLayout->setContentsMargins(0, 0, 0, 0);
    groundLayout->addWidget(ground);
    auto* column = new QVBoxLayout(ground);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QFont titleFont = font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    QFont captionFont = font();
    captionFont.setPixelSize(11);
    QFont labelFont = captionFont;
    labelFont.setWeight(QFont::DemiBold);

    auto divider = [&](double opacity) {
        QColor colour = ZirnGlassTokens::borderSubtle();
        colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
        auto* line = new ZirnRoundedFill(colour, 0, ground);
        line->setFixedHeight(1);
        return line;
    };

    // Header: mark, title, templates, Save Draft, close.
    m_header = new ZirnSheetHeader(new ZirnBrandMark(20, ZirnBrandMark::Style::app(ZirnAppIdentity::zeveZazi)),
        { .margins = { 16, 12, 16, 12 }, .spacing = 10, .titleFont = titleFont }, *m_viewModel.language, ground);
    m_title = m_header->title();
    m_header->addStretch();
    m_header->addWidget(buildTemplatesMenu(ground));
    m_saveDraft = new ZirnGlassButton({}, ground);
    m_saveDraft->setSymbol("tray.and.arrow.down");
    m_saveDraft->setLabelFont(captionFont);
    m_header->addWidget(m_saveDraft);
    m_close = m_header->addCloseButton([this] {
        m_viewModel.showComposerSheet.set(false);
        reject();
    });
    m_close->setObjectName(QStringLiteral("composerClose"));
    column->addWidget(m_header);
    column->addWidget(divider(1.0));

    // Content: fields, toolbar, body.
    auto* content = new QVBoxLayout;
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(10);
    auto row = [&](QLabel*& label, QLineEdit*& field) {
        auto* holder = new QWidget(ground);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        label = zirnPlainLabel({}, labelFont, ZirnGlassTokens::textMuted());
        label->setFixedWidth(62);
        field = glassField(holder);
        label->setBuddy(field);
        layout->addWidget(label);
        layout->addWidget(field, 1);
        content->addWidget(holder);
        return holder;
    };
    buildPossiblySentNotice(ground, content);
    QWidget* sender = buildSenderRow(ground);
    content->addWidget(sender);
    m_fromLabel->setFont(labelFont);
    m_ccBccSwitch = new ZirnGlassButton(QStringLiteral("CC / BCC"), ground);
    m_ccBccSwitch->setLabelFont(labelFont);
    sender->layout()->addWidget(m_ccBccSwitch);
    row(m_toLabel, m_to);
    m_ccRow = row(m_ccLabel, m_cc);
    m_bccRow = row(m_bccLabel, m_bcc);
    row(m_subjectLabel, m_subject);
    buildSuggestionLists();
    m_to->setPlaceholderText(QStringLiteral("name@example.com"));
    m_cc->setPlaceholderText(QStringLiteral("cc@example.com"));
    m_bcc->setPlaceholderText(QStringLiteral("bcc@example.com"));
    content->addWidget(divider(0.6));

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(5);
    buildMarkdownToolbar(ground, toolbar);
    toolbar->addStretch(1);
    m_previewSwitch = new ZirnGlassButton({}, ground);
    m_previewSwitch->setLabelFont(labelFont);
    toolbar->addWidget(m_previewSwitch);
    content->addLayout(toolbar);

    m_bodyStack = new QStackedWidget(ground);
    m_body = new QPlainTextEdit(m_bodyStack);
    QFont bodyFont = font();
    bodyFont.setPointSizeF(13.5);
    m_body->setFont(bodyFont);
    refreshBodyFrame();
    m_previewFrame = new PreviewFrame(m_bodyStack);
    m_previewFrame->setObjectName(QStringLiteral("composerPreview"));
    m_previewFrame->setMinimumHeight(220);
    m_bodyStack->addWidget(m_body);
    m_bodyStack->addWidget(m_previewFrame);
    content->addWidget(m_bodyStack, 1);
    buildAttachmentChips(content);

    buildWarningBanner(ground, content);
    buildStrip(ground, content);
    column->addLayout(content, 1);
    column->addWidget(divider(1.0));

    // Footer: status, Discard, Send.
    auto* footerHolder = new ZirnRoundedFill(QColor(0, 0, 0, 46), 0, ground);
    auto* footer = new QHBoxLayout(footerHolder);
    footer->setContentsMargins(16, 12, 16, 12);
    footer->setSpacing(10);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    m_statusSymbol = new QLabel(footerHolder);
    status->addWidget(m_statusSymbol);
    m_status = zirnPlainLabel({}, captionFont, ZirnGlassTokens::textSecondary());
    status->addWidget(m_status);
    footer->addLayout(status);
    footer->addStretch(1);
    m_discard = new ZirnGlassButton({}, footerHolder);
    footer->addWidget(m_discard);
    m_send = new ZirnPrimaryButton({}, footerHolder);
    m_send->setSymbol("paperplane.fill");
    footer->addWidget(m_send);
    column->addWidget(footerHolder);
    m_footer = footerHolder;
    buildToast();

    m_to->setText(toQString(m_state.draft.to));
    m_cc->setText(toQString(m_state.draft.cc));
    m_bcc->setText(toQString(m_state.draft.bcc));
    m_subject->setText(toQString(m_state.draft.subject));
    m_body->setPlainText(toQString(m_state.draft.bodyText));

    connect(m_to, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.draft.to = text.toStdString();
        // Only Send follows the To text; the rest of the sheet stays as it is on a keystroke.
        m_send->setEnabled(!isBlankText(m_state.draft.to));
        noteEdited();
    });
    connect(m_cc, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.draft.cc = text.toStdString();
        noteEdited();
    });
    connect(m_bcc, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.draft.bcc = text.toStdString();
        noteEdited();
    });
    connect(m_subject, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A pasted line break never becomes part of the subject header.
        std::string subject = text.toStdString();
        std::replace_if(
            subject.begin(), subject.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        m_state.draft.subject = std::move(subject);
        noteEdited();
    });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        m_state.draft.bodyText = m_body->toPlainText().toStdString();
        refreshPolishControls();
        if (m_state.showHTMLPreview)
            refreshFromState();
        noteEdited();
    });
    connect(m_ccBccSwitch, &QAbstractButton::clicked, this, [this] {
        m_state.showCCBCC = !m_state.showCCBCC;
        refreshFromState();
    });
    connect(m_previewSwitch, &QAbstractButton::clicked, this, &MailComposerSheetView::togglePreview);
    connect(m_saveDraft, &QAbstractButton::clicked, this, &MailComposerSheetView::saveDraftAndClose);
    connect(m_discard, &QAbstractButton::clicked, this, &MailComposerSheetView::discard);
    connect(m_send, &QAbstractButton::clicked, this, &MailComposerSheetView::send);
}

void MailComposerSheetView::retranslate()
{
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    auto t = [language](
                 std::string_view en, std::string_view tr) { return toQString(reruvaz::zirnText(en, tr, language)); };
    setWindowTitle(t("Compose Message", "Yeni E-Posta Oluştur"));
    m_title->setText(t("Compose Message", "Yeni E-Posta Oluştur"));
    m_header->setLanguage(language);
    m_saveDraft->setLabel(t("Save Draft", "Taslağı Kaydet"));
    m_fromLabel->setText(t("From", "Kimden"));
    refreshAccountMenu();
    m_toLabel->setText(t("To", "Kime"));
    m_ccLabel->setText(QStringLiteral("CC"));
    m_bccLabel->setText(QStringLiteral("BCC"));
    m_subjectLabel->setText(t("Subject", "Konu"));
    m_subject->setPlaceholderText(t("Subject line…", "Konu başlığı…"));
    m_body->setAccessibleName(t("Message", "İleti"));
    m_discard->setLabel(t("Discard", "Vazgeç"));
    if (m_chipArea) { // the attachments' remove buttons are named in the language too
        m_shownChips.clear();
        refreshAttachmentChips();
    }
    retranslateStrip();
    refreshPossiblySentNotice();
    retranslateWarningBanner();
    retranslateMarkdownToolbar();
    retranslateTemplates();
    refreshFromState();
}

void MailComposerSheetView::refreshFromState()
{
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    auto t = [language](
                 std::string_view en, std::string_view tr) { return toQString(reruvaz::zirnText(en, tr, language)); };
    m_ccRow->setVisible(m_state.showCCBCC);
    m_bccRow->setVisible(m_state.showCCBCC);
    m_ccBccSwitch->setActive(m_state.showCCBCC);
    m_ccBccSwitch->setLabel(m_state.showCCBCC ? t("Hide CC/BCC", "CC/BCC Gizle") : QStringLiteral("CC / BCC"));

    m_previewSwitch->setActive(m_state.showHTMLPreview);
    m_previewSwitch->setSymbol(m_state.showHTMLPreview ? "pencil" : "eye.fill");
    m_previewSwitch->setLabel(
        m_state.showHTMLPreview ? t("Edit Markdown", "Markdown Düzenle") : t("HTML Preview", "HTML Önizleme"));
    if (m_state.showHTMLPreview) {
        refreshPreview();
        m_bodyStack->setCurrentWidget(m_previewFrame);
    } else {
        m_bodyStack->setCurrentWidget(m_body);
    }

    const std::string_view statusSymbol
        = m_state.enableScheduleSend ? "calendar.badge.clock" : "arrow.uturn.backward.circle";
    if (statusSymbol != m_statusSymbolName) {
        m_statusSymbolName = statusSymbol;
        m_statusSymbol->setPixmap(reruvaz::ZirnSymbols::pixmap(statusSymbol, reruvaz::ZirnGlassTokens::textSecondary(),
            m_status->fontMetrics().height(), devicePixelRatioF()));
    }
    if (m_state.enableScheduleSend) {
        m_status->setText(t("Saved to Scheduled Outbox — sends even after restart",
            "Zamanlananlara kaydedilir — yeniden başlatılsa da gönderilir"));
        m_send->setLabel(t("Schedule Send", "Gönderimi Planla"));
    } else {
        const std::string seconds = std::to_string(m_viewModel.settings->undoSendSeconds);
        m_status->setText(toQString(reruvaz::zirnText("Undo-Send active: " + seconds + "s grace window",
            "Geri Alma aktif: " + seconds + " sn bekleme", language)));
        m_send->setLabel(t("Send Message", "Gönder"));
    }
    m_send->setEnabled(!isBlankText(m_state.draft.to));
    m_send->setDisabledReason(t("Add a recipient in To first", "Önce Kime alanına bir alıcı ekleyin"));
    refreshStrip();
}

void MailComposerSheetView::refreshPreview()
{
    // The very text the recipients will get, drawn the way the reader draws mail: scripts off,
    // nothing loaded from outside. The page reloads only when that text changed.
    const std::string html = MIMEComposer::htmlBody(m_state.draft);
    auto* frame = static_cast<PreviewFrame*>(m_previewFrame);
    if (MailSandboxedWebView::htmlViewAvailable()) {
        if (!m_previewWeb) {
            m_previewWeb = new MailSandboxedWebView(frame);
            m_previewWeb->setObjectName(QStringLiteral("composerPreviewWeb"));
            m_previewWeb->setLanguage(*m_viewModel.language);
            frame->setContent(m_previewWeb);
            connect(m_previewWeb, &MailSandboxedWebView::linkActivated, this,
                [this](const QUrl& url, const QString& linkText) {
                    // Web links open in the browser as the reader opens them. A mailto link would open
                    // a second message over the one being written, and any other kind leads nowhere.
                    if (mailLinkAction(url) != MailLinkAction::openInBrowser)
                        return;
                    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
                    // A link quoted from another mail that reads like one address and leads to another
                    // opens only once asked, as in the reader.
                    if (const auto mismatch = MailLinkTextCheck::mismatch(linkText.toStdString(), address)) {
                        const bool open = m_confirmLink
                            ? m_confirmLink(*mismatch)
                            : askToOpenMismatchedLink(this, *mismatch, *m_viewModel.language);
                        if (!open)
                            return;
                    }
                    const std::string cleaned = PrivacyShieldEngine::cleanTrackingURL(address);
                    if (m_openLink)
                        m_openLink(cleaned);
                    else
                        (void)reruvaz::ZirnWebBrowser::open(cleaned);
                });
        }
        m_previewWeb->setDocument(html, m_state.draft.bodyText, false);
        return;
    }
    if (!m_previewText) {
        auto* holder = new QWidget(frame);
        holder->setAutoFillBackground(false);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(6);
        QFont noteFont = font();
        noteFont.setPixelSize(11);
        // Dark amber and ink: the text sits on the white card the mail itself is drawn on.
        m_previewNote = reruvaz::zirnPlainLabel({}, noteFont, QColor(0x9A, 0x5B, 0x00));
        m_previewNote->setObjectName(QStringLiteral("composerHTMLViewUnavailable"));
        m_previewNote->setWordWrap(true);
        column->addWidget(m_previewNote);
        m_previewText = new QPlainTextEdit(holder);
        m_previewText->setObjectName(QStringLiteral("composerPreviewText"));
        m_previewText->setReadOnly(true);
        m_previewText->setFrameShape(QFrame::NoFrame);
        m_previewText->setStyleSheet(QStringLiteral("QPlainTextEdit { color: #142138; background: transparent; }"));
        column->addWidget(m_previewText, 1);
        frame->setContent(holder);
    }
    m_previewNote->setText(toQString(MailSandboxedWebView::htmlViewUnavailableNote(*m_viewModel.language)));
    const QString text = toQString(MIMEParserEngine::htmlToPlainText(html));
    if (m_previewText->toPlainText() != text)
        m_previewText->setPlainText(text);
}

void MailComposerSheetView::togglePreview()
{
    m_state.showHTMLPreview = !m_state.showHTMLPreview;
    refreshFromState();
}

void MailComposerSheetView::saveDraftAndClose()
{
    m_state.didExplicitlyFinish = true;
    m_viewModel.saveDraft(m_state.draftForSaving(), false);
    m_viewModel.showComposerSheet.set(false);
    done(QDialog::Accepted);
}

void MailComposerSheetView::discard()
{
    m_state.didExplicitlyFinish = true;
    m_viewModel.deleteDraft(m_state.draft);
    m_viewModel.showComposerSheet.set(false);
    done(QDialog::Rejected);
}

void MailComposerSheetView::send()
{
    if (isBlankText(m_state.draft.to))
        return;
    // A schedule that is already (or all but) due would go out at once, not when it says: the
    // writer picks a new time or turns the schedule off.
    if (m_state.enableScheduleSend && m_state.scheduledDate <= m_viewModel.clock().now() + std::chrono::seconds(35)) {
        m_viewModel.showToast(
            reruvaz::zirnText(
                "The scheduled time has passed. Pick a time at least a minute from now, or turn Schedule Send off.",
                "Planlanan zaman geçti. En az bir dakika sonrasını seçin ya da Zamanlı Gönderim'i kapatın.",
                *m_viewModel.language),
            true);
        refreshStrip();
        return;
    }
    if (!confirmResendIfPossiblySent())
        return;
    // The before-send plugins run first; once they let it through, the view model closes the
    // sheet through showComposerSheet. A block leaves the sheet open with the warning banner, and
    // a recipient that is no address leaves it open with the error toast and nothing sent.
    if (!m_viewModel.evaluateBeforeSendAndQueue(m_state.draftForSending()))
        return;
    m_viewModel.pendingSendWarning.set(std::nullopt);
    m_state.didExplicitlyFinish = true;
    m_state.actedOn = true;
}

void MailComposerSheetView::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && (event->modifiers() & Qt::ControlModifier)) {
        send();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        m_viewModel.showComposerSheet.set(false);
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MailComposerSheetView::done(int result)
{
    autoSaveDraftIfNeeded();
    QDialog::done(result);
}

void MailComposerSheetView::autoSaveDraftIfNeeded()
{
    if (m_closed)
        return;
    m_closed = true;
    // What the silent save still waits for is saved here, or not at all, as the close decides.
    m_viewModel.composerClosed();
    // A send held by a plugin warning is not finished: closing then keeps the draft, so the
    // text is not lost when the writer never comes back to the warning.
    const auto& warning = *m_viewModel.pendingSendWarning;
    const bool heldByWarning = warning && warning->draft.id == m_state.draft.id;
    if (!heldByWarning && (m_state.didExplicitlyFinish || m_state.isBlank() || m_state.isUntouchedNewMessage())) {
        // Emptied again after the silent save kept some of it: nothing of it is kept, as before
        // there was a silent save; a stored draft goes back to what it held when the sheet opened.
        if (!m_state.didExplicitlyFinish && m_editsHandedOver) {
            if (m_storedBeforeOpening)
                m_viewModel.saveDraft(m_state.openedAs, true);
            else
                m_viewModel.deleteDraft(m_state.draft);
        }
        return;
    }
    m_viewModel.saveDraft(m_state.draftForSaving(), true);
}

void MailComposerSheetView::noteEdited()
{
    if (m_closed || m_state.isBlank() || m_state.isUntouchedNewMessage())
        return;
    m_editsHandedOver = true;
    m_viewModel.composerDraftEdited(m_state.draftForSaving());
}

} // namespace zevezazi
