// The conversation's header (subject, authentication, actions, label picker, popovers) and the
// one-time-code and privacy banners below it.
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnElidedLabel.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Glass/ZirnWrapRow.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailCopyMenu.h"
#include "ZeveZaziApp/Views/Common/MailFaceButton.h"
#include "ZeveZaziApp/Views/Common/MailLabelPill.h"
#include "ZeveZaziApp/Views/Common/MailPopover.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneViewParts.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPopovers.h"

namespace zevezazi {

using namespace readerparts;
using reruvaz::zirnText;

namespace {

// The pull-down menu button of the header (more actions, follow-up): the symbol on a rounded
// surface2 fill.
QToolButton* menuButton(const char* symbol, const std::string& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(reruvaz::ZirnSymbols::icon(symbol, tokens::textPrimary(), 13));
    button->setIconSize(QSize(13, 13));
    button->setToolTip(q(help));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton{background:rgba(255,255,255,18);border:none;border-radius:7px;"
                                         "padding:5px 8px}QToolButton::menu-indicator{image:none;width:0}"));
    return button;
}

// The narrowest title column the actions stand beside; narrower, they go above it.
constexpr int titleColumnFloor = 200;

bool threadHasHTML(const MailThread& thread)
{
    return std::any_of(thread.messages.begin(), thread.messages.end(),
        [](const SharedMailMessage& message) { return message->htmlBody && !message->htmlBody.empty(); });
}

} // namespace

bool MailReaderPaneView::latestHasArticleLink(const MailThread& thread) const
{
    // A newsletter offers the hand-off whatever it links to, so its body is not searched.
    if (thread.messages.empty() || thread.category == SmartSplitCategory::newsletters)
        return false;
    const auto link = m_documents->articleLink(thread.messages.back());
    return link && link->url;
}

QWidget* MailReaderPaneView::otpSection(const MailThread& thread)
{
    if (thread.latestOTP)
        return otpBanner(*thread.latestOTP);
    // Holds the banner's place; hidden, it takes no room and no spacing.
    auto* none = new QWidget;
    none->hide();
    return none;
}

QWidget* MailReaderPaneView::privacySection(const MailThread& thread)
{
    if (const auto* latest = thread.latestMessage())
        return privacyBanner(*latest, thread);
    auto* none = new QWidget;
    none->hide();
    return none;
}

QWidget* MailReaderPaneView::header(const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    auto* box = new reruvaz::ZirnWrapRow(m_threadPage);
    box->setObjectName(QStringLiteral("readerHeader"));
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 36));
    box->setPalette(palette);
    QBoxLayout* row = box->row();
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* subjectRow = new QHBoxLayout;
    subjectRow->setSpacing(6);
    // Ordinary text: selectable, and wrapped rather than cut when longer than the pane is wide.
    auto* subject = plainLabel(thread.subject, reruvaz::zirnFont(17, QFont::Bold), Qt::white, box);
    subject->setObjectName(QStringLiteral("readerSubject"));
    subject->setWordWrap(true);
    subject->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    giveCopyMenu(subject, [vm = &m_viewModel] { return *vm->language; });
    subjectRow->addWidget(subject, 1);
    if (thread.isMuted) {
        auto* muted = new reruvaz::ZirnRoundedFill(tokens::surface2(), 8, box);
        muted->setObjectName(QStringLiteral("readerMutedChip"));
        auto* chip = new QHBoxLayout(muted);
        chip->setContentsMargins(6, 2, 6, 2);
        chip->addWidget(reruvaz::zirnSymbolLabel(q(zirnText("Muted", "Sessiz", language)), "speaker.slash.fill",
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::textMuted()));
        subjectRow->addWidget(muted);
    }
    titles->addLayout(subjectRow);

    auto* participantsRow = new QHBoxLayout;
    participantsRow->setSpacing(8);
    auto* participants = plainLabel<reruvaz::ZirnElidedLabel>(readerpane::participantsLine(thread.participants),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textSecondary(), box);
    participants->setObjectName(QStringLiteral("readerParticipants"));
    participantsRow->addWidget(participants, 1);
    const auto* latest = thread.latestMessage();
    if (latest) {
        const auto& badge = latest->privacyReport.authBadge;
        const QColor tint = toneColor(readerpane::authBadgeTone(badge));
        auto* pill = reruvaz::ZirnViewParts::chip(readerpane::authBadgeText(badge), tint);
        pill->setParent(box);
        pill->setFont(reruvaz::zirnFont(9.5, QFont::Bold, true));
        pill->setObjectName(QStringLiteral("readerAuthPill"));
        participantsRow->addWidget(pill);
    }
    titles->addLayout(participantsRow);

    // The thread's labels, in its order; an id that names no label is left out.
    std::vector<MailLabel> labels;
    for (const auto& id : thread.labelIDs)
        for (const auto& label : *m_viewModel.labels)
            if (label.id == id) {
                labels.push_back(label);
                break;
            }
    if (!labels.empty()) {
        auto* holder = new QWidget(box);
        holder->setObjectName(QStringLiteral("readerLabels"));
        auto* flow = new reruvaz::ZirnFlowLayout(holder, 5, 4);
        flow->setContentsMargins(0, 2, 0, 0);
        for (const auto& label : labels) {
            std::function<void()> remove;
            if (m_commands.toggleLabel)
                remove = [run = m_commands.toggleLabel, label, thread] { run(label, thread); };
            auto* pill = new MailLabelPill(label, false, std::move(remove), holder);
            // The pill's remove mark is a bare "x": hovering it says what it takes off.
            if (QAbstractButton* removeButton = pill->removeButton()) {
                const QString name = q(zirnText("Remove Label", "Etiketi Kald\u0131r", language));
                removeButton->setToolTip(name);
                removeButton->setAccessibleName(name);
            }
            flow->addWidget(pill);
        }
        titles->addWidget(holder);
    }

    const auto glassButton = [box](const char* symbol, std::optional<QColor> tint, const std::string& help,
                                 std::function<void()> run, const char* name) {
        auto* button = new reruvaz::ZirnGlassButton({}, box);
        button->setSymbol(symbol);
        if (tint)
            button->setContentColour(*tint);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setFixedWidth(button->sizeHint().height() + 8);
        button->setToolTip(q(help));
        button->setObjectName(QString::fromLatin1(name));
        QObject::connect(button, &QAbstractButton::clicked, box, std::move(run));
        return button;
    };
    const MailThread shown = thread;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    // Mail archived, trashed or filed as junk by mistake goes back from here; the archive's own
    // conversations have nothing to archive.
    if (thread.liesWhollyIn({ MailMailboxKind::archive, MailMailboxKind::trash, MailMailboxKind::junk }))
        buttons->addWidget(glassButton(
            "tray.and.arrow.down", std::nullopt, zirnText("Move to Inbox", "Gelen Kutusuna Ta\u015f\u0131", language),
            [this, shown] { m_viewModel.moveThreadToInbox(shown); }, "readerMoveToInbox"));
    if (!thread.liesWhollyIn({ MailMailboxKind::archive }))
        buttons->addWidget(glassButton(
            "archivebox", std::nullopt, zirnText("Archive (E)", "Ar\u015fivle (E)", language),
            [this, shown] { m_viewModel.archiveThread(shown); }, "readerArchive"));
    buttons->addWidget(glassButton(
        thread.isStarred ? "star.fill" : "star", thread.isStarred ? std::optional(tokens::warning()) : std::nullopt,
        zirnText("Star (S)", "Y\u0131ld\u0131zla (S)", language), [this, shown] { m_viewModel.toggleStar(shown); },
        "readerStar"));
    auto* labelsButton = glassButton(
        "tag", labels.empty() ? tokens::textPrimary() : m_accent, zirnText("Labels (L)", "Etiketler (L)", language),
        [this] {
            m_ui.showLabelPopover = !m_ui.showLabelPopover;
            refresh();
        },
        "readerLabelsButton");
    labelsButton->setActive(!labels.empty());
    buttons->addWidget(labelsButton);
    m_labelsButton = labelsButton;
    auto* snoozeButton = glassButton(
        "clock", thread.isSnoozed ? tokens::warning() : tokens::textPrimary(),
        zirnText("Snooze (H)", "Ertele (H)", language),
        [this] {
            m_ui.showCustomSnoozePopover = !m_ui.showCustomSnoozePopover;
            refresh();
        },
        "readerSnoozeButton");
    snoozeButton->setActive(thread.isSnoozed);
    buttons->addWidget(snoozeButton);
    m_snoozeButton = snoozeButton;
    buttons->addWidget(followUpButton(thread, box));
    buttons->addWidget(glassButton(
        "arrowshape.turn.up.left.fill", std::nullopt, zirnText("Reply (R)", "Yan\u0131tla (R)", language),
        [this, shown] { m_viewModel.openReply(shown, false, false); }, "readerReply"));
    buttons->addWidget(glassButton(
        "arrowshape.turn.up.left.2.fill", std::nullopt,
        zirnText("Reply All (Shift+R)", "T\u00fcm\u00fcn\u00fc Yan\u0131tla (Shift+R)", language),
        [this, shown] { m_viewModel.openReply(shown, false, true); }, "readerReplyAll"));
    buttons->addWidget(glassButton(
        "arrowshape.turn.up.right.fill", std::nullopt, zirnText("Forward (F)", "\u0130let (F)", language),
        [this, shown] { m_viewModel.openReply(shown, true, false); }, "readerForward"));
    buttons->addWidget(glassButton(
        "trash", tokens::danger(), zirnText("Move to Trash", "\u00c7\u00f6p Kutusuna Ta\u015f\u0131", language),
        [this, shown] { m_viewModel.moveToTrash(shown); }, "readerTrash"));
    if (latest)
        buttons->addWidget(moreActionsButton(thread, *latest, box));
    // The actions keep one place, the top right corner, whatever the subject's length and the
    // labels: beside the titles while those get a readable width (the subject wraps there), above
    // them in a narrower pane. Measured by the subject, they jumped from conversation to
    // conversation.
    box->setTrailingStaysInTheCorner(true);
    box->setParts(titles, buttons, titleColumnFloor);
    return box;
}

QWidget* MailReaderPaneView::followUpButton(const MailThread& thread, QWidget* parent)
{
    const auto language = *m_viewModel.language;
    auto* button = menuButton("clock.arrow.circlepath",
        zirnText("Follow-Up Reminder", "Yan\u0131t Takip Hat\u0131rlat\u0131c\u0131s\u0131", language), parent);
    button->setObjectName(QStringLiteral("readerFollowUp"));
    auto* menu = new QMenu(button);
    for (const int days : { 2, 5, 7 }) {
        const auto count = std::to_string(days);
        auto* action = menu->addAction(q(zirnText("Remind in " + count + " days if no reply",
            "Yan\u0131t gelmezse " + count + " g\u00fcn sonra hat\u0131rlat", language)));
        const std::string threadID = thread.id;
        const std::string subject = thread.subject;
        const std::string recipient = readerpane::followUpRecipient(thread);
        connect(action, &QAction::triggered, this, [this, threadID, subject, recipient, days] {
            m_viewModel.addFollowUpReminder(threadID, subject, recipient, days, false);
        });
    }
    button->setMenu(menu);
    return button;
}

QWidget* MailReaderPaneView::moreActionsButton(const MailThread& thread, const MailMessage& latest, QWidget* parent)
{
    const auto language = *m_viewModel.language;
    auto* button
        = menuButton("ellipsis.circle", zirnText("More Actions", "Di\u011fer \u0130\u015flemler", language), parent);
    button->setObjectName(QStringLiteral("readerMoreActions"));
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("readerMoreActionsMenu"));
    const std::string sender = latest.from.email;
    const std::string senderName = latest.from.shortName();
    const MailMessage message = latest;
    const MailThread shown = thread;
    const auto entries
        = readerpane::moreActionEntries(thread.isMuted, readerpane::isListed(*m_viewModel.vipEmails, sender),
            readerpane::isListed(*m_viewModel.blockedSenders, sender), language);
    for (const auto& entry : entries) {
        if (entry.action == readerpane::MoreAction::separator) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(
            reruvaz::ZirnSymbols::icon(entry.symbol, entry.destructive ? tokens::danger() : tokens::textPrimary(), 14),
            reruvaz::zirnEscapedMnemonic(q(entry.text)));
        std::function<void()> run;
        switch (entry.action) {
        case readerpane::MoreAction::viewRawSource:
            run = [this, message] { m_viewModel.inspectingRawMessage.set(message); };
            break;
        case readerpane::MoreAction::exportEML:
            if (m_commands.exportMessageEML)
                run = [command = m_commands.exportMessageEML, message] { command(message); };
            break;
        case readerpane::MoreAction::print:
            if (m_commands.printMessage)
                run = [command = m_commands.printMessage, message] { command(message); };
            break;
        case readerpane::MoreAction::toggleMute:
            if (m_commands.toggleMuteThread)
                run = [command = m_commands.toggleMuteThread, shown] { command(shown); };
            break;
        case readerpane::MoreAction::toggleVIP:
            if (m_commands.toggleVIP)
                run = [command = m_commands.toggleVIP, sender] { command(sender); };
            break;
        case readerpane::MoreAction::createRule:
            if (m_commands.createRuleFromSender)
                run = [command = m_commands.createRuleFromSender, sender, senderName] {
                    command(sender, senderName, MailRuleAction::archive);
                };
            break;
        case readerpane::MoreAction::toggleBlock:
            if (m_commands.toggleBlockSender)
                run = [command = m_commands.toggleBlockSender, sender] { command(sender); };
            break;
        case readerpane::MoreAction::separator:
            break;
        }
        action->setEnabled(bool(run));
        if (run)
            connect(action, &QAction::triggered, this, std::move(run));
    }
    button->setMenu(menu);
    return button;
}

QWidget* MailReaderPaneView::labelPickerContent(const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("readerLabelPicker"));
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    stack->addWidget(plainLabel(zirnText("Assign Labels", "Etiket Uygula", language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::subheadline, QFont::Bold), Qt::white, content));
    for (const auto& label : *m_viewModel.labels) {
        const bool on = std::find(thread.labelIDs.begin(), thread.labelIDs.end(), label.id) != thread.labelIDs.end();
        const QColor colour = mailcontrols::mailColor(label.hexColor);
        auto* row = new MailFaceButton(on ? reruvaz::ZirnViewParts::withOpacity(colour, 0.15f) : tokens::surface1(),
            QColor(0, 0, 0, 0), 7, content);
        row->setObjectName(QStringLiteral("labelPickerRow-") + q(label.id.string()));
        row->setCheckable(true);
        row->setChecked(on);
        auto* face = new QHBoxLayout(row);
        face->setContentsMargins(8, 5, 8, 5);
        face->setSpacing(8);
        face->addWidget(reruvaz::ZirnViewParts::symbol(
            on ? "checkmark.circle.fill" : "circle", on ? colour : tokens::textMuted(), 13));
        face->addWidget(reruvaz::ZirnViewParts::symbol(label.symbolName.c_str(), colour, 13));
        face->addWidget(
            plainLabel(label.name, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Medium), Qt::white, row),
            1);
        row->setEnabled(bool(m_commands.toggleLabel));
        // The popover stays open; its rows redraw from the changed thread.
        connect(row, &QAbstractButton::clicked, this, [run = m_commands.toggleLabel, label, thread] {
            if (run)
                run(label, thread);
        });
        stack->addWidget(row);
    }
    return content;
}

void MailReaderPaneView::syncPopovers(const MailThread* thread)
{
    const MailMessage* latest = thread ? thread->latestMessage() : nullptr;
    if (latest && m_ui.showTrackerPopover && m_trackersPill) {
        // The report of the latest message, which may differ from the conversation's total on the pill.
        m_trackerPopover->setContent(new MailShieldReportPopover(latest->privacyReport, *m_viewModel.language));
        if (!m_trackerPopover->isVisible())
            m_trackerPopover->openAt(m_trackersPill);
    } else if (m_trackerPopover->isVisible()) {
        m_trackerPopover->hide();
    }

    if (thread && m_ui.showLabelPopover && m_labelsButton) {
        m_labelPopover->setContent(labelPickerContent(*thread));
        if (!m_labelPopover->isVisible())
            m_labelPopover->openAt(m_labelsButton);
    } else if (m_labelPopover->isVisible()) {
        m_labelPopover->hide();
    }

    if (thread && m_ui.showCustomSnoozePopover && m_snoozeButton) {
        // Built when it opens: the custom moment being edited lives in it while it stays open.
        if (!m_snoozePopover->isVisible()) {
            const MailThread shown = *thread;
            m_snoozePopover->setContent(new MailCustomSnoozePopover(m_viewModel,
                reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt),
                [this, shown](reruvaz::TimePoint date) {
                    if (m_commands.snoozeThreadUntil)
                        m_commands.snoozeThreadUntil(shown, date);
                    m_ui.showCustomSnoozePopover = false;
                    refresh();
                }));
            if (auto* content = m_snoozePopover->content())
                for (auto* button : content->findChildren<QAbstractButton*>())
                    button->setEnabled(bool(m_commands.snoozeThreadUntil));
            m_snoozePopover->openAt(m_snoozeButton);
        }
    } else if (m_snoozePopover->isVisible()) {
        m_snoozePopover->hide();
    }

    const auto insightsFor = m_ui.insightsSenderMessageID;
    QWidget* anchor = nullptr;
    const MailMessage* message = nullptr;
    if (thread && insightsFor) {
        if (auto found = m_avatarButtons.find(*insightsFor); found != m_avatarButtons.end())
            anchor = found->second;
        for (const auto& candidate : thread->messages)
            if (candidate->id == *insightsFor)
                message = candidate.get();
    }
    if (anchor && message) {
        m_insightsPopover->setContent(new MailSenderInsightsPopover(
            m_viewModel, m_commands, message->from.email,
            [this] {
                m_ui.insightsSenderMessageID.reset();
                m_insightsPopover->hide();
            },
            reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt)));
        if (!m_insightsPopover->isVisible())
            m_insightsPopover->openAt(anchor);
    } else if (m_insightsPopover->isVisible()) {
        m_insightsPopover->hide();
    }
}

void MailReaderPaneView::openInsights(const reruvaz::Uuid& messageID)
{
    // One popover at a time: another message's closes first.
    if (m_insightsPopover->isVisible() && m_ui.insightsSenderMessageID != messageID) {
        m_insightsPopover->onClosed = nullptr;
        m_insightsPopover->hide();
        m_insightsPopover->onClosed = [this] { m_ui.insightsSenderMessageID.reset(); };
    }
    m_ui.insightsSenderMessageID = messageID;
    refresh();
}

QWidget* MailReaderPaneView::otpBanner(const std::string& code)
{
    const auto language = *m_viewModel.language;
    // An amber box, apart from the glass cards around it, so that a code waiting to be typed is
    // seen first.
    auto* card = new reruvaz::ZirnGlassCard(
        12, 12, reruvaz::withOpacity(tokens::warning(), 0.14), reruvaz::withOpacity(tokens::warning(), 0.45));
    card->setObjectName(QStringLiteral("readerOTPBanner"));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(reruvaz::ZirnViewParts::symbol("key.viewfinder", tokens::warning(), 18));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        plainLabel(zirnText("2FA / OTP Code Detected", "Do\u011frulama (OTP) Kodu Alg\u0131land\u0131", language),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), tokens::warning(), card));
    auto* codeLabel = plainLabel(code, reruvaz::zirnFont(20, QFont::Bold, true), Qt::white, card);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(codeLabel);
    row->addLayout(texts);
    row->addStretch();
    auto* copy = new reruvaz::ZirnPrimaryButton(q(zirnText("Copy Code", "Kodu Kopyala", language)), card);
    copy->setObjectName(QStringLiteral("readerCopyCode"));
    copy->setSymbol("doc.on.doc.fill");
    connect(copy, &QAbstractButton::clicked, this, [this, code] { m_viewModel.copyOTP(code); });
    row->addWidget(copy);
    card->contentLayout()->addLayout(row);
    return card;
}

QWidget* MailReaderPaneView::privacyBanner(const MailMessage& latest, const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    const auto& settings = *m_viewModel.settings;
    auto* card = new reruvaz::ZirnGlassCard(10, 11);
    card->setObjectName(QStringLiteral("readerPrivacyBanner"));
    auto* holder = new QWidget(card);
    auto* flow = new reruvaz::ZirnFlowLayout(holder, 8, 8);
    const auto pill = [holder, flow](const std::string& text, const char* symbol, bool active, const char* name) {
        auto* button = new reruvaz::ZirnGlassButton(q(text), holder);
        button->setSymbol(symbol);
        button->setActive(active);
        button->setObjectName(QString::fromLatin1(name));
        flow->addWidget(button);
        return button;
    };
    const bool plainOnly = *m_viewModel.showPlainTextOnly;
    const auto pills = readerpane::privacyPills(latest, threadHasHTML(thread), latestHasArticleLink(thread),
        thread.category == SmartSplitCategory::newsletters, settings.blockExternalImagesByDefault, plainOnly);

    const auto trackers = thread.totalBlockedTrackers;
    auto* trackersPill = pill(readerpane::trackersPillText(trackers, language),
        "shield.lefthalf.filled.badge.checkmark", trackers > 0, "readerTrackersPill");
    m_trackersPill = trackersPill;
    connect(trackersPill, &QAbstractButton::clicked, this, [this] {
        m_ui.showTrackerPopover = !m_ui.showTrackerPopover;
        refresh();
    });

    if (pills.remoteImages) {
        const bool allowed = m_viewModel.remoteImagesAllowedMessageIDs->contains(latest.id);
        auto* images
            = pill(readerpane::remoteImagesPillText(allowed, latest.privacyReport.externalImageCount, language),
                allowed ? "eye.slash" : "photo", allowed, "readerRemoteImagesPill");
        const auto id = latest.id;
        connect(images, &QAbstractButton::clicked, this, [this, id] { m_viewModel.toggleRemoteImages(id); });
    }
    if (pills.readerPaper) {
        const bool dark = settings.readerDarkMode;
        auto* paper = pill(readerpane::readerPaperPillText(dark, language), dark ? "sun.max.fill" : "moon.stars.fill",
            dark, "readerPaperPill");
        connect(paper, &QAbstractButton::clicked, this, [this] {
            m_viewModel.settings.modify(
                [](MailSettings& changed) { changed.readerDarkMode = !changed.readerDarkMode; });
            m_viewModel.persistAll();
        });
    }
    auto* plain = pill(readerpane::plainTextPillText(plainOnly, language),
        plainOnly ? "doc.richtext" : "text.alignleft", plainOnly, "readerPlainTextPill");
    connect(plain, &QAbstractButton::clicked, this,
        [this] { m_viewModel.showPlainTextOnly.set(!*m_viewModel.showPlainTextOnly); });
    // Held by the buttons: the view model may replace the stored message before the click.
    const SharedMailMessage message = thread.messages.back();
    if (pills.unsubscribe) {
        auto* unsubscribe
            = pill(readerpane::unsubscribePillText(language), "bell.slash.fill", false, "readerUnsubscribePill");
        connect(unsubscribe, &QAbstractButton::clicked, this, [this, message] { m_viewModel.unsubscribe(*message); });
    }
    if (pills.zozoVoru) {
        auto* handOff = pill(readerpane::zozoVoruPillText(language), "book.pages.fill", false, "readerZozoVoruPill");
        connect(handOff, &QAbstractButton::clicked, this,
            [this, message] { m_viewModel.sendNewsletterToZozoVoru(message); });
    }
    card->contentLayout()->addWidget(holder);
    return card;
}

} // namespace zevezazi
