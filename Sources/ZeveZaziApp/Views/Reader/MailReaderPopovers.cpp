#include "ZeveZaziApp/Views/Reader/MailReaderPopovers.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Glass/ZirnWrapRow.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailAvatarBadge.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailDateTimeField.h"
#include "ZeveZaziApp/Views/Common/MailFaceButton.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"
#include "ZeveZaziCore/Triage/TriageCalendar.h"

namespace zevezazi {

namespace tokens = reruvaz::ZirnGlassTokens;
using reruvaz::zirnText;

namespace {

QLabel* plain(const std::string& text, const QFont& font, const QColor& colour)
{
    auto* label = reruvaz::zirnPlainLabel(toQString(text), font, colour);
    label->setTextFormat(Qt::PlainText);
    return label;
}

reruvaz::TimePoint fromDateTime(const QDateTime& moment)
{
    return reruvaz::TimePoint(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

QDateTime toDateTime(reruvaz::TimePoint moment)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

} // namespace

MailCustomSnoozePopover::MailCustomSnoozePopover(DuruVuvezoViewModel& viewModel, QColor accent,
    std::function<void(reruvaz::TimePoint)> onSelectDate, QWidget* parent)
    : QWidget(parent)
    , m_now(viewModel.clock().now())
{
    setObjectName(QStringLiteral("customSnoozePopover"));
    const auto language = *viewModel.language;
    setFixedWidth(280);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    stack->addWidget(reruvaz::zirnSymbolLabel(
        toQString(zirnText("Snooze Conversation", "Yaz\u0131\u015fmay\u0131 Ertele", language)),
        "clock.badge.checkmark", reruvaz::zirnFont(reruvaz::ZirnTextStyle::subheadline, QFont::Bold), Qt::white));

    TriageCalendar calendar(QTimeZone::systemTimeZoneId().toStdString());
    auto* presets = new QVBoxLayout;
    presets->setSpacing(4);
    int index = 0;
    for (const auto& preset : readerpane::snoozePresets(calendar, m_now, language)) {
        auto* row = new MailFaceButton(tokens::surface1(), QColor(0, 0, 0, 0), 7, this);
        row->setObjectName(QStringLiteral("snoozePreset-%1").arg(index++));
        row->setAccessibleName(toQString(preset.title));
        auto* face = new QVBoxLayout(row);
        face->setContentsMargins(0, 0, 0, 0);
        // The moment goes under the title where the two do not fit on one line of the 280 wide
        // popover ("This Weekend (Sat 09:00)" with a whole date in English).
        auto* line = new reruvaz::ZirnWrapRow(row);
        line->row()->setContentsMargins(9, 6, 9, 6);
        line->row()->setSpacing(6);
        auto* titleRow = new QHBoxLayout;
        auto* title = plain(preset.title, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Medium), Qt::white);
        title->setObjectName(QStringLiteral("snoozePresetTitle"));
        titleRow->addWidget(title);
        titleRow->addStretch();
        auto* momentRow = new QHBoxLayout;
        auto* when = plain(mailcontrols::localDateText(preset.moment, language),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true), accent);
        when->setObjectName(QStringLiteral("snoozePresetMoment"));
        momentRow->addWidget(when);
        line->setParts(titleRow, momentRow, title->sizeHint().width(), Qt::AlignVCenter);
        face->addWidget(line);
        const auto moment = preset.moment;
        connect(row, &QAbstractButton::clicked, this, [onSelectDate, moment] { onSelectDate(moment); });
        presets->addWidget(row);
    }
    stack->addLayout(presets);
    stack->addWidget(reruvaz::ZirnViewParts::divider());

    auto* custom = new QVBoxLayout;
    custom->setSpacing(6);
    custom->addWidget(plain(zirnText("Custom Date & Time", "\u00d6zel Tarih ve Saat", language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::textMuted()));
    auto* picker = new MailDateTimeField(toDateTime(readerpane::initialCustomSnooze(m_now)), this);
    // Written as the preset rows and the toast after the choice write their moments.
    picker->setLanguage(language);
    m_picker = picker;
    m_picker->setObjectName(QStringLiteral("customSnoozePicker"));
    m_picker->setCalendarPopup(true);
    m_picker->setMinimumDateTime(toDateTime(readerpane::earliestCustomSnooze(m_now)));
    custom->addWidget(m_picker);
    auto* apply = new reruvaz::ZirnPrimaryButton(
        toQString(zirnText("Snooze to Custom Time", "Se\u00e7ili Zamana Ertele", language)), this);
    apply->setObjectName(QStringLiteral("customSnoozeApply"));
    connect(apply, &QAbstractButton::clicked, this,
        [this, onSelectDate] { onSelectDate(fromDateTime(m_picker->dateTime())); });
    custom->addWidget(apply);
    stack->addLayout(custom);
}

MailSenderInsightsPopover::MailSenderInsightsPopover(DuruVuvezoViewModel& viewModel, const MailReaderCommands& commands,
    const std::string& email, std::function<void()> onDismiss, QColor accent, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("senderInsightsPopover"));
    const auto language = *viewModel.language;
    const auto insight = viewModel.senderInsights(email);

    setFixedWidth(340);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new MailAvatarBadge(insight.displayName, insight.email, 40, insight.isVIP, std::nullopt, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(plain(insight.displayName, reruvaz::zirnFont(14, QFont::Bold), Qt::white));
    auto* address = plain(insight.email, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Normal, true),
        tokens::textSecondary());
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(address);
    header->addLayout(names, 1);
    stack->addLayout(header);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(8);
    const auto metricBox = [&](const std::string& value, const std::string& label, const char* name) {
        auto* box = new reruvaz::ZirnRoundedFill(tokens::surface2(), 8, this);
        box->setObjectName(QString::fromLatin1(name));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(9, 6, 9, 6);
        column->setSpacing(2);
        column->addWidget(plain(value, reruvaz::zirnFont(13, QFont::Bold, true), accent));
        column->addWidget(plain(label, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textMuted()));
        metrics->addWidget(box, 1);
    };
    metricBox(std::to_string(insight.totalMessages), zirnText("Emails", "E-Posta", language), "insightsEmails");
    metricBox(std::to_string(insight.totalAttachments), zirnText("Files", "Dosya", language), "insightsFiles");
    if (insight.lastContactDate)
        metricBox(mailcontrols::localDateText(*insight.lastContactDate, language, false),
            zirnText("Last Seen", "Son \u0130leti\u015fim", language), "insightsLastSeen");
    stack->addLayout(metrics);

    if (!insight.invoiceTotalsByCurrency.empty()) {
        auto* billing = new QVBoxLayout;
        billing->setSpacing(4);
        billing->addWidget(plain(zirnText("Detected Billing Total", "Alg\u0131lanan Fatura Toplam\u0131", language),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::textMuted()));
        auto* chips = new QWidget(this);
        auto* flow = new reruvaz::ZirnFlowLayout(chips, 6, 6);
        QColor chipFill = tokens::success();
        chipFill.setAlphaF(0.16f);
        for (const auto& text : readerpane::billingChips(insight.invoiceTotalsByCurrency)) {
            auto* chip = new reruvaz::ZirnRoundedFill(chipFill, 9, chips);
            chip->setObjectName(QStringLiteral("insightsBillingChip"));
            auto* row = new QHBoxLayout(chip);
            row->setContentsMargins(8, 3, 8, 3);
            auto* label
                = plain(text, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold, true), tokens::success());
            row->addWidget(label);
            flow->addWidget(chip);
        }
        billing->addWidget(chips);
        stack->addLayout(billing);
    }

    auto* actions = new QWidget(this);
    auto* flow = new reruvaz::ZirnFlowLayout(actions, 6, 6);
    const auto action = [&](const std::string& text, const char* symbol, bool active, bool enabled, const char* name) {
        auto* button = new reruvaz::ZirnGlassButton(toQString(text), actions);
        button->setSymbol(symbol);
        button->setActive(active);
        button->setEnabled(enabled);
        button->setObjectName(QString::fromLatin1(name));
        button->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
        flow->addWidget(button);
        return button;
    };
    const std::string sender = insight.email;
    const std::string displayName = insight.displayName;
    auto* vip = action(
        insight.isVIP ? zirnText("Remove VIP", "VIP Kald\u0131r", language) : zirnText("Mark VIP", "VIP Yap", language),
        insight.isVIP ? "crown.fill" : "crown", insight.isVIP, bool(commands.toggleVIP), "insightsVIP");
    connect(vip, &QAbstractButton::clicked, this, [run = commands.toggleVIP, sender] { run(sender); });
    auto* rule = action(zirnText("Auto-Archive Rule", "Kural Olu\u015ftur", language),
        "line.3.horizontal.decrease.circle", false, bool(commands.createRuleFromSender), "insightsRule");
    connect(rule, &QAbstractButton::clicked, this, [run = commands.createRuleFromSender, sender, displayName] {
        run(sender, displayName, MailRuleAction::archive);
    });
    auto* compose = action(zirnText("Compose", "Yaz", language), "square.and.pencil", false, true, "insightsCompose");
    connect(compose, &QAbstractButton::clicked, this, [&viewModel, sender, onDismiss] {
        viewModel.openNewComposer(sender, {}, {}, {}, {});
        onDismiss();
    });
    auto* block = action(insight.isBlocked ? zirnText("Unblock", "Engeli Kald\u0131r", language)
                                           : zirnText("Block Sender", "Engelle", language),
        "hand.raised.fill", false, bool(commands.toggleBlockSender), "insightsBlock");
    block->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
    QPalette blockPalette = block->palette();
    blockPalette.setColor(QPalette::ButtonText, tokens::danger());
    block->setPalette(blockPalette);
    connect(block, &QAbstractButton::clicked, this, [run = commands.toggleBlockSender, sender, onDismiss] {
        run(sender);
        onDismiss();
    });
    stack->addWidget(actions);

    stack->addWidget(reruvaz::ZirnViewParts::divider());
    stack->addWidget(plain(zirnText("Conversation History", "Yaz\u0131\u015fma Ge\u00e7mi\u015fi", language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::textMuted()));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("insightsHistory"));
    reruvaz::zirnMakeScrollPane(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(180);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(5);
    const std::size_t shown = std::min<std::size_t>(8, insight.recentMessages.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& message = insight.recentMessages[i];
        auto* row = new MailFaceButton(tokens::surface1(), QColor(0, 0, 0, 0), 7, list);
        row->setObjectName(QStringLiteral("insightsHistoryRow"));
        auto* face = new QHBoxLayout(row);
        face->setContentsMargins(8, 6, 8, 6);
        face->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(
            plain(message.subject, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::DemiBold), Qt::white));
        texts->addWidget(
            plain(message.snippet, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textSecondary()));
        face->addLayout(texts, 1);
        face->addWidget(plain(mailcontrols::localDateText(message.date, language, false),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true), tokens::textMuted()));
        const auto messageID = message.id;
        connect(row, &QAbstractButton::clicked, this, [&viewModel, messageID, onDismiss] {
            viewModel.openMessageInItsMailbox(messageID);
            onDismiss();
        });
        rows->addWidget(row);
    }
    rows->addStretch();
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll);
}

MailShieldReportPopover::MailShieldReportPopover(
    const MailPrivacyReport& report, reruvaz::ZirnLanguage language, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shieldReportPopover"));
    setFixedWidth(280);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    stack->addWidget(plain(readerpane::shieldReportTitle(language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::headline, QFont::DemiBold), Qt::white));
    auto* counts = plain(readerpane::shieldReportLine(report, language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textSecondary());
    counts->setWordWrap(true);
    stack->addWidget(counts);
    if (report.blockedTrackers.empty()) {
        stack->addWidget(plain(readerpane::shieldReportNoDomains(language),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textMuted()));
        return;
    }
    for (const auto& domain : report.blockedTrackers) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(reruvaz::ZirnViewParts::symbol("hand.raised.fill", tokens::danger(), 11));
        auto* name
            = plain(domain, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Normal, true), tokens::danger());
        name->setObjectName(QStringLiteral("shieldReportDomain"));
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(name, 1);
        stack->addLayout(row);
    }
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailReaderPopovers.cpp"
