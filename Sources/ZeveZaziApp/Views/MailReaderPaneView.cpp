#include "ZeveZaziApp/Views/MailReaderPaneView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

#include "ReruVaz/Design/ZirnBrandMark.h"
#include "ReruVaz/Design/ZirnButtons.h"
#include "ReruVaz/Design/ZirnFlowLayout.h"
#include "ReruVaz/Design/ZirnFonts.h"
#include "ReruVaz/Design/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/ZirnGlassTokens.h"
#include "ReruVaz/Design/ZirnSymbols.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/MailReaderPaneValues.h"
#include "ZeveZaziApp/Views/MailSandboxedWebView.h"
#include "ZeveZaziCore/Models/MailURLCommand.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldReaderDocument.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

namespace zevezazi {

namespace tokens = reruvaz::ZirnGlassTokens;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Outside text (subjects, names, bodies) is never read as rich text.
QLabel* plainLabel(const std::string& text, const QFont& font, const QColor& color, QWidget* parent = nullptr)
{
    auto* label = new QLabel(q(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QColor toneColor(readerpane::AuthTone tone)
{
    switch (tone) {
    case readerpane::AuthTone::success:
        return tokens::success();
    case readerpane::AuthTone::danger:
        return tokens::danger();
    case readerpane::AuthTone::muted:
        break;
    }
    return tokens::textMuted();
}

QWidget* hairline(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, tokens::borderSubtle());
    line->setPalette(palette);
    return line;
}

void clearLayout(QLayout* layout, const std::map<reruvaz::Uuid, MailSandboxedWebView*>& kept)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Kept web views are taken out of the old cards before these go.
            for (const auto& [id, view] : kept)
                if (widget->isAncestorOf(view))
                    view->setParent(nullptr);
            // Out of the tree at once; deleted later, since a button of it may be the one whose
            // click started this redraw.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (auto* child = item->layout()) {
            clearLayout(child, kept);
        }
        delete item;
    }
}

} // namespace

MailReaderPaneView::MailReaderPaneView(DuruVuvezoViewModel& viewModel, QColor accent, QWidget* parent,
    std::function<bool(std::string_view)> openInBrowser)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_accent(accent)
    , m_openInBrowser(openInBrowser ? std::move(openInBrowser) : [](std::string_view url) { return reruvaz::ZirnWebBrowser::open(url); })
{
    setMinimumWidth(460);
    m_stack = new QStackedLayout(this);

    m_emptyPage = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch();
    auto* mark = new reruvaz::ZirnBrandMark(46, reruvaz::ZirnBrandMark::Style::app(reruvaz::ZirnAppIdentity::zeveZazi), m_emptyPage);
    emptyLayout->addWidget(mark, 0, Qt::AlignHCenter);
    m_emptyTitle = plainLabel({}, reruvaz::zirnFont(reruvaz::ZirnTextStyle::headline, QFont::DemiBold), Qt::white);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyTitle);
    m_emptyHint = plainLabel({}, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textSecondary());
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setContentsMargins(28, 0, 28, 0);
    emptyLayout->addWidget(m_emptyHint);
    emptyLayout->addStretch();
    m_stack->addWidget(m_emptyPage);

    m_threadPage = new QWidget(this);
    m_threadLayout = new QVBoxLayout(m_threadPage);
    m_threadLayout->setContentsMargins(0, 0, 0, 0);
    m_threadLayout->setSpacing(0);
    m_stack->addWidget(m_threadPage);

    const auto redraw = [this] { refresh(); };
    m_connections.push_back(m_viewModel.selectedThreadID.changed().connect(redraw));
    m_connections.push_back(m_viewModel.messages.changed().connect(redraw));
    m_connections.push_back(m_viewModel.language.changed().connect(redraw));
    m_connections.push_back(m_viewModel.settings.changed().connect(redraw));
    m_connections.push_back(m_viewModel.showPlainTextOnly.changed().connect(redraw));
    m_connections.push_back(m_viewModel.remoteImagesAllowedMessageIDs.changed().connect(redraw));
    m_connections.push_back(m_viewModel.labels.changed().connect(redraw));
    m_connections.push_back(m_viewModel.mutedThreadIDs.changed().connect(redraw));
    refresh();
}

MailReaderPaneView::~MailReaderPaneView()
{
    m_connections.clear();
    for (auto& [id, view] : m_webViews)
        if (view && !view->parent())
            delete view;
}

bool MailReaderPaneView::isShowingThread() const { return m_stack->currentWidget() == m_threadPage; }

MailSandboxedWebView* MailReaderPaneView::webViewFor(const reruvaz::Uuid& messageID) const
{
    const auto found = m_webViews.find(messageID);
    return found == m_webViews.end() ? nullptr : found->second;
}

void MailReaderPaneView::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    if (const auto thread = m_viewModel.selectedThread())
        showThread(*thread);
    else
        showEmptyState();
    m_refreshing = false;
}

void MailReaderPaneView::showEmptyState()
{
    const auto language = *m_viewModel.language;
    m_emptyTitle->setText(q(readerpane::emptyStateTitle(language)));
    m_emptyHint->setText(q(readerpane::emptyStateHint(language)));
    clearLayout(m_threadLayout, m_webViews);
    for (auto& [id, view] : m_webViews)
        delete view;
    m_webViews.clear();
    m_stack->setCurrentWidget(m_emptyPage);
}

void MailReaderPaneView::showThread(const MailThread& thread)
{
    // Web views of messages that are no longer shown go; the others are reused.
    std::map<reruvaz::Uuid, MailSandboxedWebView*> kept;
    for (const auto& message : thread.messages)
        if (auto found = m_webViews.find(message->id); found != m_webViews.end())
            kept.insert(*found);
    clearLayout(m_threadLayout, kept);
    for (auto& [id, view] : m_webViews)
        if (!kept.contains(id))
            delete view;
    m_webViews = std::move(kept);

    m_threadLayout->addWidget(header(thread));
    m_threadLayout->addWidget(hairline(m_threadPage));

    auto* scroll = new QScrollArea(m_threadPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 16, 16, 16);
    contentLayout->setSpacing(12);
    if (thread.latestOTP)
        contentLayout->addWidget(otpBanner(*thread.latestOTP));
    if (const auto* latest = thread.latestMessage())
        contentLayout->addWidget(privacyBanner(*latest, thread));
    m_usedWebViews.clear();
    for (const auto& message : thread.messages)
        contentLayout->addWidget(messageCard(*message));
    contentLayout->addStretch();
    // A message that now shows plain text gives its web view up.
    for (auto it = m_webViews.begin(); it != m_webViews.end();) {
        if (m_usedWebViews.contains(it->first)) {
            ++it;
        } else {
            delete it->second;
            it = m_webViews.erase(it);
        }
    }
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    m_threadLayout->addWidget(scroll, 1);
    m_stack->setCurrentWidget(m_threadPage);
}

QWidget* MailReaderPaneView::header(const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    auto* box = new QWidget(m_threadPage);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 36));
    box->setPalette(palette);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* subjectRow = new QHBoxLayout;
    subjectRow->setSpacing(6);
    auto* subject = plainLabel(thread.subject, reruvaz::zirnFont(17, QFont::Bold), Qt::white, box);
    subject->setObjectName(QStringLiteral("readerSubject"));
    subject->setTextInteractionFlags(Qt::TextSelectableByMouse);
    subjectRow->addWidget(subject);
    if (thread.isMuted) {
        auto* muted = plainLabel(reruvaz::zirnText("Muted", "Sessiz", language),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::textMuted(), box);
        muted->setContentsMargins(6, 2, 6, 2);
        subjectRow->addWidget(muted);
    }
    subjectRow->addStretch();
    titles->addLayout(subjectRow);

    auto* participantsRow = new QHBoxLayout;
    participantsRow->setSpacing(8);
    auto* participants = plainLabel(readerpane::participantsLine(thread.participants),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textSecondary(), box);
    participants->setObjectName(QStringLiteral("readerParticipants"));
    participantsRow->addWidget(participants, 1);
    if (const auto* latest = thread.latestMessage()) {
        const auto& badge = latest->privacyReport.authBadge;
        const QColor tint = toneColor(readerpane::authBadgeTone(badge));
        auto* pill = plainLabel(readerpane::authBadgeText(badge), reruvaz::zirnFont(9.5, QFont::Bold, true), tint, box);
        pill->setObjectName(QStringLiteral("readerAuthPill"));
        pill->setContentsMargins(6, 2, 6, 2);
        participantsRow->addWidget(pill);
    }
    titles->addLayout(participantsRow);
    row->addLayout(titles, 1);

    struct Action {
        const char* symbol;
        QColor tint;
        std::string help;
        std::function<void()> run;
    };
    const auto glassButton = [box](const Action& action) {
        auto* button = new reruvaz::ZirnGlassButton({}, box);
        button->setSymbol(action.symbol);
        button->setToolTip(q(action.help));
        QObject::connect(button, &QAbstractButton::clicked, box, action.run);
        return button;
    };
    const MailThread shown = thread;
    const std::vector<Action> actions = {
        { "archivebox", tokens::textPrimary(), reruvaz::zirnText("Archive (E)", "Ar\u015fivle (E)", language),
            [this, shown] { m_viewModel.archiveThread(shown); } },
        { thread.isStarred ? "star.fill" : "star", thread.isStarred ? tokens::warning() : tokens::textPrimary(),
            reruvaz::zirnText("Star (S)", "Y\u0131ld\u0131zla (S)", language), [this, shown] { m_viewModel.toggleStar(shown); } },
        { "arrowshape.turn.up.left.fill", tokens::textPrimary(), reruvaz::zirnText("Reply (R)", "Yan\u0131tla (R)", language),
            [this, shown] { m_viewModel.openReply(shown, false, false); } },
        { "arrowshape.turn.up.left.2.fill", tokens::textPrimary(),
            reruvaz::zirnText("Reply All (\u21e7R)", "T\u00fcm\u00fcn\u00fc Yan\u0131tla (\u21e7R)", language),
            [this, shown] { m_viewModel.openReply(shown, false, true); } },
        { "arrowshape.turn.up.right.fill", tokens::textPrimary(), reruvaz::zirnText("Forward (F)", "\u0130let (F)", language),
            [this, shown] { m_viewModel.openReply(shown, true, false); } },
        { "trash", tokens::danger(), reruvaz::zirnText("Move to Trash", "\u00c7\u00f6p Kutusuna Ta\u015f\u0131", language),
            [this, shown] { m_viewModel.moveToTrash(shown); } },
    };
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    for (const auto& action : actions)
        buttons->addWidget(glassButton(action));
    row->addLayout(buttons);
    return box;
}

QWidget* MailReaderPaneView::otpBanner(const std::string& code)
{
    const auto language = *m_viewModel.language;
    auto* card = new reruvaz::ZirnGlassCard(12, 12);
    card->setObjectName(QStringLiteral("readerOTPBanner"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* icon = new QLabel(card);
    icon->setPixmap(reruvaz::ZirnSymbols::pixmap("key.viewfinder", tokens::warning(), 18, devicePixelRatioF()));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(reruvaz::zirnText("2FA / OTP Code Detected", "Do\u011frulama (OTP) Kodu Alg\u0131land\u0131", language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), tokens::warning(), card));
    auto* codeLabel = plainLabel(code, reruvaz::zirnFont(20, QFont::Bold, true), Qt::white, card);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(codeLabel);
    row->addLayout(texts);
    row->addStretch();
    auto* copy = new reruvaz::ZirnPrimaryButton(q(reruvaz::zirnText("Copy Code", "Kodu Kopyala", language)), card);
    copy->setObjectName(QStringLiteral("readerCopyCode"));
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
    const auto trackers = thread.totalBlockedTrackers;
    auto* trackersPill = pill(readerpane::trackersPillText(trackers, language), "shield.lefthalf.filled.badge.checkmark",
        trackers > 0, "readerTrackersPill");
    trackersPill->setToolTip(q(readerpane::shieldReportLine(latest.privacyReport, language)));

    if (latest.privacyReport.externalImageCount >= 1 && settings.blockExternalImagesByDefault) {
        const bool allowed = m_viewModel.remoteImagesAllowedMessageIDs->contains(latest.id);
        auto* images = pill(readerpane::remoteImagesPillText(allowed, latest.privacyReport.externalImageCount, language),
            allowed ? "eye.slash" : "photo", allowed, "readerRemoteImagesPill");
        const auto id = latest.id;
        connect(images, &QAbstractButton::clicked, this, [this, id] { m_viewModel.toggleRemoteImages(id); });
    }
    const bool plainOnly = *m_viewModel.showPlainTextOnly;
    auto* plain = pill(readerpane::plainTextPillText(plainOnly, language), plainOnly ? "doc.richtext" : "text.alignleft",
        plainOnly, "readerPlainTextPill");
    connect(plain, &QAbstractButton::clicked, this, [this] { m_viewModel.showPlainTextOnly.set(!*m_viewModel.showPlainTextOnly); });
    card->contentLayout()->addWidget(holder);
    return card;
}

QWidget* MailReaderPaneView::messageCard(const MailMessage& message)
{
    auto* card = new reruvaz::ZirnGlassCard(14, 12);
    card->setObjectName(QStringLiteral("readerMessage-") + q(message.id.string()));
    auto* top = new QHBoxLayout;
    top->addWidget(plainLabel(message.from.displayFormatted(),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::subheadline, QFont::DemiBold), tokens::textPrimary(), card), 1);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(message.date.time_since_epoch()).count();
    const auto date = QLocale::system().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat);
    top->addWidget(plainLabel(date.toStdString(), reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textMuted(), card));
    card->contentLayout()->addLayout(top);

    const auto& settings = *m_viewModel.settings;
    if (readerpane::showsHTML(message.htmlBody.has_value(), *m_viewModel.showPlainTextOnly)) {
        const bool allowed = m_viewModel.remoteImagesAllowedMessageIDs->contains(message.id);
        const bool blockImages = settings.blockExternalImagesByDefault && !allowed;
        const auto sanitized = PrivacyShieldEngine::analyzeAndSanitize(
            message.htmlBody, settings.blockTrackingPixels, blockImages, message.privacyReport.authBadge);
        const auto document
            = PrivacyShieldEngine::wrapForSandboxedWebView(sanitized.sanitizedHTML, settings.readerDarkMode, blockImages);
        m_usedWebViews.insert(message.id);
        auto*& view = m_webViews[message.id];
        if (!view) {
            view = new MailSandboxedWebView;
            connect(view, &MailSandboxedWebView::linkActivated, this, &MailReaderPaneView::openLink);
        }
        view->setParent(card);
        view->setDocument(document, message.plainTextBody, !blockImages);
        view->show();
        card->contentLayout()->addWidget(view);
    } else {
        auto* body = plainLabel(message.plainTextBody, reruvaz::zirnFont(reruvaz::ZirnTextStyle::body), tokens::textPrimary(), card);
        body->setObjectName(QStringLiteral("readerPlainBody"));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card->contentLayout()->addWidget(body);
    }
    return card;
}

void MailReaderPaneView::openLink(const QUrl& url)
{
    const auto text = url.toString(QUrl::FullyEncoded).toStdString();
    switch (mailLinkAction(url)) {
    case MailLinkAction::openInBrowser:
        m_openInBrowser(PrivacyShieldEngine::cleanTrackingURL(text));
        break;
    case MailLinkAction::compose:
        if (const auto command = MailURLCommand::parse(text))
            if (const auto* compose = std::get_if<MailURLCommand::Compose>(&command->action))
                m_viewModel.openNewComposer(compose->to, compose->cc, compose->bcc, compose->subject, compose->body);
        break;
    case MailLinkAction::ignore:
        break;
    }
}

} // namespace zevezazi
