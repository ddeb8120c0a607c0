// The banner a before-send plugin's objection raises: its reason, Return to Draft and Send Anyway.
// The notice over a draft that may have been sent, and the question before it goes again. And the
// toast pill over the footer, which the sheet would otherwise hide.
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnToastBanner.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi {

namespace {

// A frame tinted with the warning colour: a symbol beside a heading over a wrapped text, in a
// column the caller may add to (the plugin warning's buttons).
struct WarningFrame {
    QFrame* frame = nullptr;
    QVBoxLayout* column = nullptr;
    QLabel* heading = nullptr;
    QLabel* text = nullptr;
};

WarningFrame makeWarningFrame(QWidget* parent, const QString& name, std::string_view symbol, qreal pixelRatio)
{
    using namespace reruvaz;
    WarningFrame made;
    made.frame = new QFrame(parent);
    made.frame->setObjectName(name);
    QColor fill = ZirnGlassTokens::warning();
    fill.setAlphaF(0.14f);
    QColor stroke = ZirnGlassTokens::warning();
    stroke.setAlphaF(0.55f);
    made.frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                                  .arg(name, fill.name(QColor::HexArgb), stroke.name(QColor::HexArgb)));
    made.column = new QVBoxLayout(made.frame);
    made.column->setContentsMargins(11, 11, 11, 11);
    made.column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* mark = new QLabel(made.frame);
    mark->setPixmap(ZirnSymbols::pixmap(symbol, ZirnGlassTokens::warning(), 16, pixelRatio));
    top->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    made.heading = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption, QFont::Bold), ZirnGlassTokens::warning());
    made.text = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), Qt::white, true);
    texts->addWidget(made.heading);
    texts->addWidget(made.text);
    top->addLayout(texts, 1);
    made.column->addLayout(top);
    return made;
}

} // namespace

void MailComposerSheetView::buildPossiblySentNotice(QWidget* parent, QBoxLayout* content)
{
    const WarningFrame notice = makeWarningFrame(
        parent, QStringLiteral("possiblySentNotice"), "exclamationmark.triangle.fill", devicePixelRatioF());
    m_possiblySentNotice = notice.frame;
    m_possiblySentHeading = notice.heading;
    m_possiblySentText = notice.text;
    m_possiblySentText->setObjectName(QStringLiteral("possiblySentText"));
    content->addWidget(notice.frame);
}

void MailComposerSheetView::refreshPossiblySentNotice()
{
    // The draft's mark does not change while the sheet is open; its words follow the language.
    const auto notice = m_viewModel.resendNotice(m_state.draft);
    m_possiblySentNotice->setVisible(notice.has_value());
    m_possiblySentHeading->setText(notice ? toQString(notice->heading) : QString());
    m_possiblySentText->setText(notice ? toQString(notice->text) : QString());
}

bool MailComposerSheetView::confirmResendIfPossiblySent()
{
    if (m_state.resendConfirmed)
        return true;
    const auto notice = m_viewModel.resendNotice(m_state.draftForSending());
    if (!notice)
        return true;
    bool again = false;
    if (m_confirmResend) {
        again = m_confirmResend(*notice);
    } else {
        QMessageBox box(
            QMessageBox::Warning, toQString(notice->question), toQString(notice->detail), QMessageBox::NoButton, this);
        box.setTextFormat(Qt::PlainText);
        const auto escaped = [](const std::string& text) { return toQString(text).replace('&', QStringLiteral("&&")); };
        QPushButton* send = box.addButton(escaped(notice->sendAnyway), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(escaped(notice->cancel), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        again = box.clickedButton() == send;
    }
    // Asked, the sheet holds the person's work whatever the answer: closing keeps it.
    m_state.actedOn = true;
    m_state.resendConfirmed = again;
    return again;
}

void MailComposerSheetView::buildWarningBanner(QWidget* parent, QBoxLayout* content)
{
    using namespace reruvaz;
    const WarningFrame made = makeWarningFrame(
        parent, QStringLiteral("sendWarningBanner"), "exclamationmark.shield.fill", devicePixelRatioF());
    QFrame* banner = made.frame;
    QVBoxLayout* column = made.column;
    m_warningHeading = made.heading;
    m_warningReason = made.text;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_returnToDraft = new ZirnGlassButton({}, banner);
    m_returnToDraft->setSymbol("pencil");
    m_returnToDraft->setLabelFont(zirnFont(ZirnTextStyle::caption, QFont::DemiBold));
    m_sendAnyway = new ZirnPrimaryButton({}, banner);
    buttons->addWidget(m_returnToDraft);
    buttons->addWidget(m_sendAnyway);
    column->addLayout(buttons);
    m_warningBanner = banner;
    content->addWidget(banner);
    connect(m_returnToDraft, &QAbstractButton::clicked, this, &MailComposerSheetView::returnToDraft);
    connect(m_sendAnyway, &QAbstractButton::clicked, this, &MailComposerSheetView::sendAnyway);
    m_warningConnection = m_viewModel.pendingSendWarning.changed().connect([this] { refreshWarningBanner(); });
}

void MailComposerSheetView::retranslateWarningBanner()
{
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    auto t = [language](
                 std::string_view en, std::string_view tr) { return toQString(reruvaz::zirnText(en, tr, language)); };
    m_warningHeading->setText(t("Send Safety Check Warning", "Gönderim Güvenlik Uyarısı"));
    m_returnToDraft->setLabel(t("Return to Draft", "Düzenlemeye Dön"));
    m_sendAnyway->setLabel(t("Send Anyway", "Yine de Gönder"));
    refreshWarningBanner();
}

void MailComposerSheetView::refreshWarningBanner()
{
    const auto& warning = *m_viewModel.pendingSendWarning;
    m_warningBanner->setVisible(warning.has_value());
    m_warningReason->setText(warning ? toQString(warning->reason) : QString());
}

void MailComposerSheetView::returnToDraft()
{
    m_state.didExplicitlyFinish = false;
    m_state.actedOn = true;
    m_viewModel.pendingSendWarning.set(std::nullopt);
}

void MailComposerSheetView::sendAnyway()
{
    // The sheet's draft as it stands now, edits made while the warning showed included, rather
    // than the copy taken when Send was pressed.
    if (!m_viewModel.pendingSendWarning->has_value())
        return;
    MailDraft current = m_state.draftForSending();
    current.bypassPluginWarnings = true;
    // Refused for a recipient that is no address, the warning stays up to answer.
    if (!m_viewModel.evaluateBeforeSendAndQueue(current))
        return;
    m_state.didExplicitlyFinish = true;
    m_viewModel.pendingSendWarning.set(std::nullopt);
}

void MailComposerSheetView::buildToast()
{
    m_toast = new reruvaz::ZirnToastBanner(QString(), false, this);
    m_toast->setObjectName(QStringLiteral("composerToast"));
    m_toast->hide();
    m_toastConnection = m_viewModel.toastMessage.changed().connect([this] { refreshToast(); });
    m_toastErrorConnection = m_viewModel.toastIsError.changed().connect([this] { refreshToast(); });
}

void MailComposerSheetView::refreshToast()
{
    const auto& message = *m_viewModel.toastMessage;
    if (!message) {
        m_toast->hide();
        return;
    }
    m_toast->setMessage(toQString(*message), *m_viewModel.toastIsError);
    m_toast->show();
    m_toast->raise();
    placeToast();
}

void MailComposerSheetView::placeToast()
{
    if (!m_toast || m_toast->isHidden())
        return;
    // Centred above the footer, no wider than the sheet's margins allow; the pill wraps its text.
    const int width = std::min(m_toast->sizeHint().width(), std::max(120, this->width() - 64));
    const int height
        = m_toast->heightForWidth(width) > 0 ? m_toast->heightForWidth(width) : m_toast->sizeHint().height();
    const int bottom = (m_footer ? m_footer->mapTo(this, QPoint(0, 0)).y() : this->height()) - 12;
    m_toast->setGeometry((this->width() - width) / 2, bottom - height, width, height);
}

void MailComposerSheetView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeToast();
    placeSuggestions();
}

} // namespace zevezazi
