// The strip under the body: attach, open tracking, the outgoing-plugin count, the follow-up
// reminder and the scheduled send. Everything here changes the sheet's state only; Send and the
// saves write the choices into the draft.
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <string>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailDateTimeField.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziCore/PluginEngines/ViveDozevEngine.h"

namespace zevezazi {

namespace {

constexpr std::int64_t kFollowUpDayChoices[] = { 1, 2, 3, 5, 7 };

QDateTime toDateTime(reruvaz::TimePoint moment)
{
    return QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
}

reruvaz::TimePoint toTimePoint(const QDateTime& moment)
{
    return reruvaz::TimePoint(std::chrono::seconds(moment.toSecsSinceEpoch()));
}

QCheckBox* stripCheck(QWidget* parent)
{
    auto* check = new QCheckBox(parent);
    check->setFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
    QPalette colours = check->palette();
    colours.setColor(QPalette::WindowText, reruvaz::ZirnGlassTokens::textPrimary());
    check->setPalette(colours);
    return check;
}

} // namespace

void MailComposerSheetView::buildStrip(QWidget* parent, QBoxLayout* content)
{
    using namespace reruvaz;
    auto* strip = new QVBoxLayout;
    strip->setSpacing(8);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* second = new QHBoxLayout;
    second->setSpacing(10);
    strip->addLayout(first);
    strip->addLayout(second);
    m_trackingNote = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption2, QFont::Medium), ZirnGlassTokens::warning());
    m_trackingNote->setObjectName(QStringLiteral("trackingNote"));
    m_trackingNote->setWordWrap(true);
    m_trackingNote->hide();
    strip->addWidget(m_trackingNote);
    content->addLayout(strip);

    const QFont caption2 = zirnFont(ZirnTextStyle::caption2, QFont::DemiBold);
    m_attach = new ZirnGlassButton({}, parent);
    m_attach->setObjectName(QStringLiteral("composerAttach"));
    m_attach->setSymbol("paperclip");
    m_attach->setLabelFont(zirnFont(ZirnTextStyle::caption));
    m_attach->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    first->addWidget(m_attach);
    connect(m_attach, &QAbstractButton::clicked, this, &MailComposerSheetView::attachFilesFromPanel);

    // The AI menu: a spinner in place of the sparkles while a polish runs.
    m_aiSpinner = ZirnViewParts::spinner(10);
    m_aiSpinner->setParent(parent);
    m_aiSpinner->hide();
    first->addWidget(m_aiSpinner);
    m_aiMenu = new QToolButton(parent);
    m_aiMenu->setObjectName(QStringLiteral("composerAIPolish"));
    m_aiMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_aiMenu->setPopupMode(QToolButton::InstantPopup);
    m_aiMenu->setFont(zirnFont(ZirnTextStyle::caption));
    m_aiMenu->setIconSize(QSize(11, 11));
    m_aiMenu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_aiMenu->setStyleSheet(
        QStringLiteral("QToolButton{color:white;background:%1;border:none;border-radius:8px;padding:6px 10px}"
                       "QToolButton:disabled{color:%2}"
                       "QToolButton::menu-indicator{image:none;width:0}")
            .arg(
                ZirnGlassTokens::surface2().name(QColor::HexArgb), ZirnGlassTokens::textMuted().name(QColor::HexArgb)));
    m_aiMenu->setMenu(new QMenu(m_aiMenu));
    first->addWidget(m_aiMenu);
    first->addStretch(1);

    // The open-tracking pill: a capsule, green while this message carries the beacon.
    m_trackingPill = new QToolButton(parent);
    m_trackingPill->setObjectName(QStringLiteral("trackingPill"));
    m_trackingPill->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_trackingPill->setFont(caption2);
    m_trackingPill->setIconSize(QSize(10, 10));
    first->addWidget(m_trackingPill);
    connect(m_trackingPill, &QAbstractButton::clicked, this, [this] {
        m_state.draft.trackOpens = !m_state.draft.trackOpens;
        refreshStrip();
    });

    m_pluginBadge
        = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption2, QFont::Medium), ZirnGlassTokens::textSecondary());
    m_pluginBadge->setObjectName(QStringLiteral("pluginBadge"));
    m_pluginBadge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 9px; padding: 4px 8px; }")
                                     .arg(ZirnGlassTokens::surface1().name(QColor::HexArgb)));
    first->addWidget(m_pluginBadge);

    m_followUpCheck = stripCheck(parent);
    m_followUpCheck->setChecked(m_state.enableFollowUp);
    first->addWidget(m_followUpCheck);
    connect(m_followUpCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_state.enableFollowUp = on;
        refreshStrip();
    });
    m_daysPill = new QToolButton(parent);
    m_daysPill->setObjectName(QStringLiteral("followUpDays"));
    m_daysPill->setPopupMode(QToolButton::InstantPopup);
    m_daysPill->setFont(zirnFont(ZirnTextStyle::caption, QFont::Bold));
    QColor warningFill = ZirnGlassTokens::warning();
    warningFill.setAlphaF(0.18f);
    m_daysPill->setStyleSheet(
        QStringLiteral("QToolButton{color:%1;background:%2;border:none;border-radius:9px;padding:3px 8px}"
                       "QToolButton::menu-indicator{image:none;width:0}")
            .arg(ZirnGlassTokens::warning().name(QColor::HexArgb), warningFill.name(QColor::HexArgb)));
    m_daysPill->setMenu(new QMenu(m_daysPill));
    first->addWidget(m_daysPill);

    m_scheduleCheck = stripCheck(parent);
    m_scheduleCheck->setChecked(m_state.enableScheduleSend);
    second->addWidget(m_scheduleCheck);
    connect(m_scheduleCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_state.enableScheduleSend = on;
        refreshFromState();
    });
    m_schedulePicker = new MailDateTimeField(parent);
    m_schedulePicker->setObjectName(QStringLiteral("schedulePicker"));
    m_schedulePicker->setCalendarPopup(true);
    m_schedulePicker->setFont(zirnFont(ZirnTextStyle::caption));
    second->addWidget(m_schedulePicker);
    connect(m_schedulePicker, &QDateTimeEdit::dateTimeChanged, this,
        [this](const QDateTime& chosen) { m_state.scheduledDate = toTimePoint(chosen); });
    second->addStretch(1);
    m_formatNote = zirnPlainLabel(QStringLiteral("multipart/alternative · UTF-8"),
        zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), ZirnGlassTokens::textMuted());
    second->addWidget(m_formatNote);

    m_trackerConnection = m_viewModel.isOpenTrackerEnabled.changed().connect([this] { refreshStrip(); });
    m_reportsOpensConnection = m_viewModel.canReportOpens.changed().connect([this] { refreshStrip(); });
    m_pluginCountConnection = m_viewModel.activeOutgoingPluginsCount.changed().connect([this] { refreshStrip(); });
}

QDateTimeEdit* MailComposerSheetView::schedulePicker() const { return m_schedulePicker; }

void MailComposerSheetView::retranslateStrip()
{
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    auto t = [language](
                 std::string_view en, std::string_view tr) { return toQString(reruvaz::zirnText(en, tr, language)); };
    m_attach->setLabel(t("Attach File", "Dosya Ekle"));
    m_trackingPill->setText(reruvaz::zirnEscapedMnemonic(t("Open Tracking", "Açılma Takibi")));
    m_trackingPill->setToolTip(t("Inject ViveDozev 1×1 open & click beacon into this email",
        "Bu e-postaya ViveDozev 1×1 açılma ve tıklama takip pikseli ekle"));
    m_trackingNote->setText(toQString(ViveDozevEngine::trackingNeedsPublicBeaconText(language)));
    m_followUpCheck->setText(reruvaz::zirnEscapedMnemonic(t("Follow-up if no reply", "Yanıt gelmezse hatırlat")));
    m_scheduleCheck->setText(reruvaz::zirnEscapedMnemonic(t("Schedule Send (Persisted)", "Zamanlı Gönderim (Kalıcı)")));
    m_schedulePicker->setLanguage(language);
    m_aiMenu->setText(t("AI Polish", "AI İyileştir"));
    QMenu* tones = m_aiMenu->menu();
    tones->clear();
    for (const MailReplyTone tone : allMailReplyTones()) {
        const std::string name = title(tone, language);
        auto* choice
            = tones->addAction(reruvaz::zirnEscapedMnemonic(t("Polish (" + name + ")", "Düzenle (" + name + ")")));
        connect(choice, &QAction::triggered, this, [this, tone] { polishDraft(tone); });
    }
    QMenu* menu = m_daysPill->menu();
    menu->clear();
    for (const std::int64_t days : kFollowUpDayChoices) {
        const std::string count = std::to_string(days);
        auto* choice = menu->addAction(t(count + " day(s)", count + " gün"));
        connect(choice, &QAction::triggered, this, [this, days] {
            m_state.followUpDays = days;
            refreshStrip();
        });
    }
    refreshStrip();
}

void MailComposerSheetView::refreshStrip()
{
    using namespace reruvaz;
    const ZirnLanguage language = *m_viewModel.language;

    refreshPolishControls();

    const bool tracking = m_state.draft.trackOpens;
    m_trackingPill->setVisible(*m_viewModel.isOpenTrackerEnabled);
    // A tracked message whose opening nothing could report carries no beacon: the person learns
    // why, and where to set a public beacon address, before sending it.
    m_trackingNote->setVisible(*m_viewModel.isOpenTrackerEnabled && tracking && !*m_viewModel.canReportOpens);
    QColor border = ZirnGlassTokens::success();
    border.setAlphaF(0.9f);
    const QColor ink = tracking ? QColor(Qt::black) : ZirnGlassTokens::textSecondary();
    const QString pillSheet
        = QStringLiteral("QToolButton{color:%1;background:%2;border:1px solid %3;border-radius:10px;padding:5px 9px}")
              .arg(ink.name(QColor::HexArgb),
                  (tracking ? ZirnGlassTokens::success() : ZirnGlassTokens::surface2()).name(QColor::HexArgb),
                  (tracking ? border : ZirnGlassTokens::borderSubtle()).name(QColor::HexArgb));
    // Every keystroke in a field refreshes the strip: a style sheet set again repolishes the pill
    // even when it is the same, so the pill is restyled only when its look changes.
    if (m_trackingPill->styleSheet() != pillSheet) {
        m_trackingPill->setIcon(ZirnSymbols::icon(tracking ? "eye.fill" : "eye.slash", ink, 10));
        m_trackingPill->setStyleSheet(pillSheet);
    }

    const std::int64_t plugins = *m_viewModel.activeOutgoingPluginsCount;
    m_pluginBadge->setVisible(plugins >= 1);
    m_pluginBadge->setText(
        toQString(zirnText(std::to_string(plugins) + " plugin(s)", std::to_string(plugins) + " eklenti", language)));

    m_daysPill->setVisible(m_state.enableFollowUp);
    const std::string days = std::to_string(m_state.followUpDays);
    m_daysPill->setText(toQString(zirnText(days + "d", days + "g", language)));

    // Never earlier than a minute from now, read from the view model's clock at each refresh.
    m_schedulePicker->setVisible(m_state.enableScheduleSend);
    const QSignalBlocker quiet(m_schedulePicker);
    m_schedulePicker->setMinimumDateTime(toDateTime(m_viewModel.clock().now() + std::chrono::seconds(60)));
    m_schedulePicker->setDateTime(toDateTime(m_state.scheduledDate));
}

void MailComposerSheetView::refreshPolishControls()
{
    // While a polish runs the body and everything else that writes it wait for its answer.
    const bool polishing = m_state.isPolishing;
    m_aiSpinner->setVisible(polishing);
    if (polishing != m_aiMenu->icon().isNull())
        m_aiMenu->setIcon(polishing ? QIcon() : reruvaz::ZirnSymbols::icon("sparkles", Qt::white, 11));
    m_aiMenu->setEnabled(!polishing && !reruvaz::text::trimWhitespaceAndNewlines(m_state.draft.bodyText).empty());
    m_body->setReadOnly(polishing);
    for (QAbstractButton* button : m_formatButtons)
        button->setEnabled(!polishing);
    m_templatesButton->setEnabled(!polishing);
}

void MailComposerSheetView::polishDraft(MailReplyTone tone)
{
    if (m_state.isPolishing || reruvaz::text::trimWhitespaceAndNewlines(m_state.draft.bodyText).empty())
        return;
    m_state.isPolishing = true;
    m_state.actedOn = true;
    refreshStrip();
    // The answer may come after the sheet is gone; it then has nowhere to go.
    QPointer<MailComposerSheetView> sheet(this);
    m_viewModel.polishDraft(
        m_state.draft.subject, m_state.draft.bodyText, tone, [sheet](std::optional<std::string> polished) {
            if (sheet)
                sheet->finishPolish(std::move(polished));
        });
}

void MailComposerSheetView::finishPolish(std::optional<std::string> polished)
{
    m_state.isPolishing = false;
    refreshStrip();
    if (!polished)
        return; // the view model has said why; the body stays as it was
    // One step of the editor's undo history, so the writer can take the rewrite back.
    QTextCursor all(m_body->document());
    all.select(QTextCursor::Document);
    all.insertText(toQString(*polished));
}

} // namespace zevezazi
