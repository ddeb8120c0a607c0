// The message column: cards built newest first in blocks, collapsed strips, the web views of HTML
// bodies and the attachments strip.
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnElidedLabel.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/ZirnByteFormatter.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailAvatarBadge.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailCopyMenu.h"
#include "ZeveZaziApp/Views/Common/MailFaceButton.h"
#include "ZeveZaziApp/Views/Common/MailKeyboardPlace.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneViewParts.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldReaderDocument.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

namespace zevezazi {

using namespace readerparts;
using reruvaz::zirnText;

namespace {

// A word-wrapped label of a text set once (a message's plain body) that lays the text out once
// per width. In one layout pass the column asks a wrapped label its height for a width many
// times over, and QLabel lays the whole text out again for each question, also at width 0 for
// its minimum: for a body of a few thousand words that held the main thread for a tenth of a
// second at each redraw. Its width follows the card; its height always comes from the width.
class WrappedTextLabel final : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        // QLabel's own choice for wrapped text: about eighty characters wide.
        const QMargins margins = contentsMargins();
        const int width = fontMetrics().averageCharWidth() * 80 + margins.left() + margins.right();
        return { width, heightForWidth(width) };
    }
    QSize minimumSizeHint() const override
    {
        const QMargins margins = contentsMargins();
        return { minimumTextWidth + margins.left() + margins.right(),
            fontMetrics().lineSpacing() + margins.top() + margins.bottom() };
    }

    int heightForWidth(int width) const override
    {
        if (const auto found = m_heights.find(width); found != m_heights.end())
            return found->second;
        const int height = QLabel::heightForWidth(width);
        // A window dragged wider and narrower asks for ever new widths.
        if (m_heights.size() >= 32)
            m_heights.clear();
        m_heights.emplace(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_heights.clear();
        QLabel::changeEvent(event);
    }

private:
    static constexpr int minimumTextWidth = 20;
    mutable std::map<int, int> m_heights;
};

// The controls of the column's sections and messages in the order they stand, top to bottom.
std::vector<QWidget*> tabStopsInLayoutOrder(const QLayout& column)
{
    std::vector<QWidget*> stops;
    for (int i = 0; i < column.count(); ++i) {
        QWidget* widget = column.itemAt(i)->widget();
        if (!widget)
            continue;
        if (widget->focusPolicy() & Qt::TabFocus)
            stops.push_back(widget);
        for (QWidget* child : widget->findChildren<QWidget*>())
            if (child->focusPolicy() & Qt::TabFocus)
                stops.push_back(child);
    }
    return stops;
}

// The messages are made after the quick reply below them (in a pass of their own), older ones
// later still above the others: Tab reached the messages only after the quick reply. The
// column's controls stand in the order they are seen, after the header's.
void placeColumnInTabOrder(QLayout* column)
{
    if (column && column->parentWidget())
        mailPlaceInTabOrder(*column->parentWidget(), tabStopsInLayoutOrder(*column));
}

} // namespace

void MailReaderPaneView::buildMessages(const MailThread& thread)
{
    ++m_columnBuilds;
    // The messages stand between the plugin cards and the closing stretch; what stood there goes,
    // its web views taken out first for the new cards to reuse.
    const int at = m_contentLayout->indexOf(m_pluginsSection) + 1;
    while (m_contentLayout->count() - 1 > at) {
        auto* item = m_contentLayout->takeAt(at);
        if (auto* widget = item->widget())
            retireWidget(widget, m_webViews);
        delete item;
    }
    m_avatarButtons.clear();
    m_usedWebViews.clear();
    // The newest messages, and as many older ones as the person already scrolled to.
    const std::size_t count = thread.messages.size();
    const std::size_t built = std::min(count, std::max(readerpane::messagesBuiltAtFirst, m_builtMessageCount));
    const std::size_t first = count - built;
    m_olderMark = nullptr;
    m_scrollAnchor = nullptr;
    int next = at;
    if (first > 0) {
        auto* mark = new QWidget;
        mark->setObjectName(QStringLiteral("readerOlderMessages"));
        mark->setFixedHeight(1);
        m_contentLayout->insertWidget(next++, mark);
        m_olderMark = mark;
    }
    m_newestMessage = nullptr;
    // In blocks from the newest back, as the older ones are added later.
    std::vector<QWidget*> blocks;
    for (std::size_t end = count; end > first;) {
        const std::size_t from = end - std::min(end - first, readerpane::messagesBuiltPerStep);
        blocks.push_back(messageBlock(thread, from, end));
        end = from;
    }
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
        m_contentLayout->insertWidget(next++, *block);
    m_builtMessageCount = built;
    // A message that now shows plain text, or is collapsed, or is gone, gives its web view up.
    for (auto it = m_webViews.begin(); it != m_webViews.end();) {
        if (m_usedWebViews.contains(it->first)) {
            ++it;
        } else {
            delete it->second;
            it = m_webViews.erase(it);
        }
    }
    m_documents->keepOnly(m_usedWebViews);
    placeColumnInTabOrder(m_contentLayout);
}

void MailReaderPaneView::afterScrollRangeChanged()
{
    if (!m_scroll)
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    if (m_scrollAnchor)
        bar->setValue(m_scrollAnchor->y() - m_scrollAnchorOffset);
    else if (m_keepNewestInView && m_newestMessage)
        bar->setValue(
            m_newestMessage->mapTo(m_scroll->widget(), QPoint(0, 0)).y() - m_contentLayout->contentsMargins().top());
}

QWidget* MailReaderPaneView::messageBlock(const MailThread& thread, std::size_t from, std::size_t end)
{
    // One widget for a run of messages: showing it lays the pane's column out once, where each
    // message of its own would lay out the whole column again as it appears.
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnSpacing);
    for (std::size_t i = from; i < end; ++i) {
        QWidget* container = messageContainer(*thread.messages[i], thread);
        layout->addWidget(container);
        if (i + 1 == thread.messages.size())
            m_newestMessage = container;
    }
    return block;
}

void MailReaderPaneView::buildOlderWhenNear()
{
    if (!m_olderMark || m_olderBuildPosted)
        return;
    // Looked at once the event has run its course: the scroll bar's signals come before its new
    // value, and a build moves the bar again.
    m_olderBuildPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_olderBuildPosted = false;
        // Within a screen of the messages not built yet.
        if (m_olderMark && m_scroll
            && m_scroll->verticalScrollBar()->value() <= m_olderMark->y() + m_scroll->viewport()->height())
            buildOlderMessages();
    });
}

void MailReaderPaneView::buildOlderMessages()
{
    if (!m_olderMark || !m_shownThread || !m_contentLayout || !m_scroll)
        return;
    const auto& messages = m_shownThread->messages;
    const std::size_t count = messages.size();
    const std::size_t first = count - std::min(count, m_builtMessageCount);
    const std::size_t from = first - std::min(first, readerpane::messagesBuiltPerStep);
    int at = m_contentLayout->indexOf(m_olderMark) + 1;
    // What the person is looking at stays put while the new messages push it down.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    if (!m_keepNewestInView) {
        if (QWidget* anchor = m_contentLayout->itemAt(at) ? m_contentLayout->itemAt(at)->widget() : nullptr) {
            m_scrollAnchor = anchor;
            m_scrollAnchorOffset = anchor->y() - bar->value();
        }
    }
    m_contentLayout->insertWidget(at, messageBlock(*m_shownThread, from, first));
    placeColumnInTabOrder(m_contentLayout);
    m_builtMessageCount = count - from;
    if (from == 0) {
        m_contentLayout->removeWidget(m_olderMark);
        m_olderMark->deleteLater();
        m_olderMark = nullptr;
    }
    // Laid out now, so that the view moves with what it showed before it is painted again.
    m_contentLayout->activate();
    afterScrollRangeChanged();
    buildOlderWhenNear();
}

QWidget* MailReaderPaneView::messageContainer(const MailMessage& message, const MailThread& thread)
{
    const auto* last = thread.latestMessage();
    const bool isLast = last && last->id == message.id;
    const auto count = thread.messages.size();
    if (m_viewModel.isMessageExpanded(message, thread))
        return expandedCard(message, readerpane::isMessageCollapsible(count, isLast));
    return collapsedStrip(message);
}

void MailReaderPaneView::toggleExpanded(const reruvaz::Uuid& messageID)
{
    // The message clicked stays where it is rather than the newest being brought back.
    m_keepNewestInView = false;
    m_viewModel.toggleMessageExpanded(messageID);
}

QWidget* MailReaderPaneView::collapsedStrip(const MailMessage& message)
{
    auto* strip = new MailFaceButton(faded(tokens::surface1(), 0.75f), tokens::borderSubtle(), 10, nullptr);
    strip->setObjectName(QStringLiteral("readerCollapsed-") + q(message.id.string()));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);
    row->addWidget(new MailAvatarBadge(message.from.shortName(), message.from.email, 24,
        readerpane::isListed(*m_viewModel.vipEmails, message.from.email), std::nullopt, strip));
    row->addWidget(plainLabel(
        message.from.shortName(), reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), Qt::white, strip));
    auto* snippet = plainLabel(
        message.snippet, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textSecondary(), strip);
    snippet->setMinimumWidth(20);
    snippet->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(snippet, 1);
    row->addSpacing(8);
    if (!message.attachments.empty())
        row->addWidget(reruvaz::ZirnViewParts::symbol("paperclip", tokens::textMuted(), 11));
    row->addWidget(plainLabel(mailcontrols::localDateText(message.date, *m_viewModel.language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true), tokens::textMuted(), strip));
    row->addWidget(reruvaz::ZirnViewParts::symbol("chevron.down", tokens::textMuted(), 10));
    const auto id = message.id;
    connect(strip, &QAbstractButton::clicked, this, [this, id] { toggleExpanded(id); });
    return strip;
}

QWidget* MailReaderPaneView::expandedCard(const MailMessage& message, bool collapsible)
{
    const auto language = *m_viewModel.language;
    const bool isVIP = readerpane::isListed(*m_viewModel.vipEmails, message.from.email);
    auto* card = new reruvaz::ZirnGlassCard(14, 12);
    card->setObjectName(QStringLiteral("readerMessage-") + q(message.id.string()));
    card->contentLayout()->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    const auto id = message.id;
    auto* avatarButton = new MailFaceButton(QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), 0, card);
    avatarButton->setObjectName(QStringLiteral("readerAvatar-") + q(id.string()));
    avatarButton->setAccessibleName(q(message.from.shortName()));
    auto* avatarLayout = new QHBoxLayout(avatarButton);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    avatarLayout->addWidget(
        new MailAvatarBadge(message.from.shortName(), message.from.email, 32, isVIP, std::nullopt, avatarButton));
    connect(avatarButton, &QAbstractButton::clicked, this, [this, id] { openInsights(id); });
    m_avatarButtons[id] = avatarButton;
    top->addWidget(avatarButton, 0, Qt::AlignTop);

    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    auto* senderButton = new MailFaceButton(QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), 0, card);
    senderButton->setObjectName(QStringLiteral("readerSender-") + q(id.string()));
    senderButton->setToolTip(q(zirnText("Click for Sender Insights",
        "G\u00f6nderen \u0130\u00e7g\u00f6r\u00fcleri i\u00e7in t\u0131klay\u0131n", language)));
    auto* senderRow = new QHBoxLayout(senderButton);
    senderRow->setContentsMargins(0, 0, 0, 0);
    senderRow->setSpacing(5);
    senderRow->addWidget(plainLabel<reruvaz::ZirnElidedLabel>(
        message.from.displayFormatted(), reruvaz::zirnFont(13, QFont::DemiBold), Qt::white, senderButton));
    senderRow->addWidget(
        reruvaz::ZirnViewParts::symbol("info.circle", reruvaz::ZirnViewParts::withOpacity(m_accent, 0.85f), 11));
    senderRow->addStretch();
    connect(senderButton, &QAbstractButton::clicked, this, [this, id] { openInsights(id); });
    // A right click on who wrote copies the address, to paste into another message or a note.
    senderButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(senderButton, &QWidget::customContextMenuRequested, this,
        [this, senderButton, address = message.from.email](const QPoint& at) {
            auto* menu = new QMenu(senderButton);
            menu->setObjectName(QStringLiteral("readerSenderMenu"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* copy = menu->addAction(q(zirnText("Copy Address", "Adresi Kopyala", *m_viewModel.language)));
            copy->setObjectName(QStringLiteral("copySenderAddress"));
            connect(copy, &QAction::triggered, this, [this, address] {
                if (const auto& clipboard = m_viewModel.desktop().clipboard)
                    clipboard->setText(address, false);
            });
            menu->popup(senderButton->mapToGlobal(at));
        });
    senderButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    who->addWidget(senderButton);
    if (const auto line = readerpane::recipientsLine(message.to, language)) {
        auto* label = plainLabel(*line, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textMuted(), card);
        label->setObjectName(QStringLiteral("readerTo"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        giveCopyMenu(label, [vm = &m_viewModel] { return *vm->language; });
        label->setMinimumWidth(20);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        who->addWidget(label);
    }
    if (const auto line = readerpane::copiesLine(message.cc)) {
        auto* label = plainLabel(*line, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textMuted(), card);
        label->setObjectName(QStringLiteral("readerCC"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        giveCopyMenu(label, [vm = &m_viewModel] { return *vm->language; });
        label->setMinimumWidth(20);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        who->addWidget(label);
    }
    top->addLayout(who, 1);

    auto* side = new QVBoxLayout;
    side->setSpacing(3);
    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(6);
    dateRow->addWidget(plainLabel(mailcontrols::localDateText(message.date, *m_viewModel.language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true), tokens::textMuted(), card));
    if (collapsible) {
        auto* collapse = new MailFaceButton(QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), 0, card);
        collapse->setObjectName(QStringLiteral("readerCollapse-") + q(id.string()));
        auto* face = new QHBoxLayout(collapse);
        face->setContentsMargins(2, 2, 2, 2);
        face->addWidget(reruvaz::ZirnViewParts::symbol("chevron.up", tokens::textMuted(), 10));
        connect(collapse, &QAbstractButton::clicked, this, [this, id] { toggleExpanded(id); });
        dateRow->addWidget(collapse);
    }
    side->addLayout(dateRow);
    if (message.extractedInvoice) {
        auto* invoice = plainLabel(readerpane::invoiceLine(*message.extractedInvoice),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::success(), card);
        invoice->setObjectName(QStringLiteral("readerInvoice"));
        side->addWidget(invoice, 0, Qt::AlignRight);
    }
    top->addLayout(side);
    top->setAlignment(who, Qt::AlignTop);
    top->setAlignment(side, Qt::AlignTop);
    card->contentLayout()->addLayout(top);
    card->contentLayout()->addWidget(hairline(card, faded(tokens::borderSubtle(), 0.6f)));

    const auto& settings = *m_viewModel.settings;
    const bool isHTML = readerpane::usesHTMLBody(message.htmlBody, *m_viewModel.showPlainTextOnly);
    const bool drawsHTML = isHTML && MailSandboxedWebView::htmlViewAvailable();
    if (isHTML && !drawsHTML) {
        auto* note = plainLabel(MailSandboxedWebView::htmlViewUnavailableNote(language),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::warning(), card);
        note->setObjectName(QStringLiteral("readerHTMLViewUnavailable"));
        note->setWordWrap(true);
        card->contentLayout()->addWidget(note);
    }
    if (drawsHTML && webViewsHeld()) {
        // The frame the body will fill once web views may be made.
        auto* pending = new QWidget(card);
        pending->setObjectName(QStringLiteral("readerWebPending"));
        const auto stored = m_ui.measuredWebHeights.find(message.id);
        pending->setFixedHeight(
            static_cast<int>(stored == m_ui.measuredWebHeights.end() ? readerpane::defaultWebHeight : stored->second));
        card->contentLayout()->addWidget(pending);
    } else if (drawsHTML) {
        const bool allowed = readerpane::remoteImagesAllowed(
            settings.blockExternalImagesByDefault, m_viewModel.remoteImagesAllowedMessageIDs->contains(message.id));
        m_usedWebViews.insert(message.id);
        auto*& view = m_webViews[message.id];
        if (!view) {
            view = makeWebView();
            connect(view, &MailSandboxedWebView::linkActivated, this, &MailReaderPaneView::openLink);
            connect(view, &MailSandboxedWebView::contentHeightChanged, this,
                [this, id](int height) { storeMeasuredHeight(id, height); });
        }
        view->setParent(card);
        view->setLanguage(language);
        const auto stored = m_ui.measuredWebHeights.find(message.id);
        view->setFixedHeight(
            static_cast<int>(stored == m_ui.measuredWebHeights.end() ? readerpane::defaultWebHeight : stored->second));
        // Until the document is made the view keeps showing what it showed (nothing yet, or the
        // message with its former settings); the document goes in when it arrives.
        if (const auto ready = m_documents->request(
                message, { settings.blockTrackingPixels, allowed, settings.readerDarkMode, language }))
            showDocument(*view, *ready);
        view->show();
        card->contentLayout()->addWidget(view);
    } else {
        auto* body = plainLabel<WrappedTextLabel>(readerpane::plainBodyText(message.plainTextBody, language),
            reruvaz::zirnFont(13.5), tokens::textPrimary(), card);
        body->setObjectName(QStringLiteral("readerPlainBody"));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        giveCopyMenu(body, [vm = &m_viewModel] { return *vm->language; });
        card->contentLayout()->addWidget(body);
    }
    if (!message.attachments.empty()) {
        card->contentLayout()->addSpacing(4);
        card->contentLayout()->addWidget(attachmentsStrip(message.attachments));
    }
    return card;
}

void MailReaderPaneView::showDocument(MailSandboxedWebView& view, const MailReaderDocuments::Ready& ready)
{
    if (ready.document)
        view.setDocument(*ready.document, *ready.plainText, ready.remoteImagesAllowed);
    else
        view.setPlainText(*ready.plainText);
}

void MailReaderPaneView::storeMeasuredHeight(const reruvaz::Uuid& messageID, int height)
{
    const auto found = m_ui.measuredWebHeights.find(messageID);
    const auto stored = found == m_ui.measuredWebHeights.end() ? std::nullopt : std::optional(found->second);
    const auto frame = readerpane::webFrameHeight(height);
    if (!frame)
        return;
    const auto next = readerpane::heightToStore(stored, *frame);
    if (!next)
        return;
    m_ui.measuredWebHeights[messageID] = *next;
    // Only the view's frame changes; the page is not loaded again.
    if (auto* view = webViewFor(messageID))
        view->setFixedHeight(static_cast<int>(*next));
}

QWidget* MailReaderPaneView::attachmentsStrip(const std::vector<MailAttachment>& attachments)
{
    const auto language = *m_viewModel.language;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("readerAttachments"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(plainLabel(readerpane::attachmentsTitle(attachments.size(), language),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::textMuted(), section));
    titleRow->addStretch();
    if (attachments.size() >= 2) {
        auto* saveAll
            = new reruvaz::ZirnGlassButton(q(zirnText("Save All", "T\u00fcm\u00fcn\u00fc Kaydet", language)), section);
        saveAll->setObjectName(QStringLiteral("readerSaveAll"));
        saveAll->setSymbol("square.and.arrow.down.on.square");
        saveAll->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::DemiBold));
        saveAll->setEnabled(bool(m_commands.saveAllAttachments));
        connect(saveAll, &QAbstractButton::clicked, this, [run = m_commands.saveAllAttachments, attachments] {
            if (run)
                run(attachments);
        });
        titleRow->addWidget(saveAll);
    }
    stack->addLayout(titleRow);
    auto* chips = new QWidget(section);
    auto* flow = new reruvaz::ZirnFlowLayout(chips, 8, 6);
    for (const auto& attachment : attachments) {
        auto* chip = new reruvaz::ZirnRoundedFill(tokens::surface2(), 8, chips);
        chip->setObjectName(QStringLiteral("readerAttachment-") + q(attachment.id.string()));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(9, 6, 9, 6);
        row->setSpacing(6);
        row->addWidget(reruvaz::ZirnViewParts::symbol("doc.fill", m_accent, 14));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = plainLabel(
            attachment.filename, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Medium), Qt::white, chip);
        name->setMaximumWidth(220);
        texts->addWidget(name);
        texts->addWidget(plainLabel(reruvaz::ZirnByteFormatter::format(attachment.byteSize),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true), tokens::textMuted(), chip));
        row->addLayout(texts);
        std::error_code error;
        const bool hasFile = attachment.localPath && std::filesystem::is_regular_file(*attachment.localPath, error);
        if (hasFile) {
            const auto iconButton = [chip](const char* symbol, const std::string& help, const char* name) {
                auto* button = new QToolButton(chip);
                button->setObjectName(QString::fromLatin1(name));
                button->setIcon(reruvaz::ZirnSymbols::icon(symbol, tokens::textPrimary(), 12));
                button->setToolTip(q(help));
                button->setAutoRaise(true);
                button->setCursor(Qt::PointingHandCursor);
                button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:1px}"));
                return button;
            };
            auto* open
                = iconButton("eye", zirnText("Open Attachment", "Eki A\u00e7", language), "readerAttachmentOpen");
            connect(open, &QAbstractButton::clicked, this, [this, attachment] { openAttachment(attachment); });
            row->addWidget(open);
            auto* reveal = iconButton("folder",
                zirnText("Reveal in File Manager", "Dosya Y\u00f6neticisinde G\u00f6ster", language),
                "readerAttachmentReveal");
            connect(reveal, &QAbstractButton::clicked, this, [this, path = *attachment.localPath] {
                const std::string folder = std::filesystem::path(path).parent_path().string();
                m_attachments.reveal(path, [pane = QPointer(this), folder] {
                    if (pane)
                        pane->m_viewModel.showToast(
                            zirnText("No file manager opened the attachment's folder: " + folder,
                                "Ekin klas\u00f6r\u00fcn\u00fc a\u00e7an bir dosya y\u00f6neticisi yok: " + folder,
                                *pane->m_viewModel.language),
                            true);
                });
            });
            row->addWidget(reveal);
        }
        flow->addWidget(chip);
    }
    stack->addWidget(chips);
    return section;
}

void MailReaderPaneView::openAttachment(const MailAttachment& attachment)
{
    if (!attachment.localPath)
        return;
    const auto& path = *attachment.localPath;
    if (readerpane::attachmentIsHTML(attachment.filename, attachment.mimeType)) {
        // HTML from a sender is drawn like a message: sanitised, in the sandboxed view, never
        // in a browser with access to the files beside it.
        std::ifstream file(path, std::ios::binary);
        std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto& settings = *m_viewModel.settings;
        const auto sanitized
            = PrivacyShieldEngine::analyzeAndSanitize(html, settings.blockTrackingPixels, true, MailAuthBadge {});
        if (!MailSandboxedWebView::htmlViewAvailable()) {
            auto* viewer = new QPlainTextEdit;
            viewer->setObjectName(QStringLiteral("readerAttachmentViewer"));
            viewer->setAttribute(Qt::WA_DeleteOnClose);
            viewer->setReadOnly(true);
            viewer->setWindowTitle(q(attachment.filename));
            viewer->resize(760, 640);
            viewer->setPlainText(q(MailSandboxedWebView::htmlViewUnavailableNote(*m_viewModel.language) + "\n\n"
                + MIMEParserEngine::htmlToPlainText(sanitized.sanitizedHTML)));
            viewer->show();
            m_attachmentViewer = viewer;
            return;
        }
        const auto document = PrivacyShieldEngine::withBlockedImagePlaceholdersIn(
            PrivacyShieldEngine::wrapForSandboxedWebView(sanitized.sanitizedHTML, settings.readerDarkMode, true),
            *m_viewModel.language);
        auto* viewer = new MailSandboxedWebView;
        viewer->setObjectName(QStringLiteral("readerAttachmentViewer"));
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->setWindowTitle(q(attachment.filename));
        viewer->setLanguage(*m_viewModel.language);
        viewer->resize(760, 640);
        connect(viewer, &MailSandboxedWebView::linkActivated, this, &MailReaderPaneView::openLink);
        viewer->setDocument(document, {}, false);
        viewer->show();
        m_attachmentViewer = viewer;
        return;
    }
    if (readerpane::attachmentNeedsConfirmation(attachment.filename, attachment.mimeType)
        && !m_attachments.confirmRisky(this, attachment.filename))
        return;
    m_attachments.open(path, [pane = QPointer(this), name = attachment.filename] {
        if (!pane)
            return;
        pane->m_viewModel.showToast(
            zirnText("No application here opens \u201c" + name
                    + "\u201d. Install one for this kind of file, or use the folder button to find it.",
                "Burada \u201c" + name
                    + "\u201d dosyas\u0131n\u0131 a\u00e7an bir uygulama yok. Bu t\u00fcr dosyalar i\u00e7in "
                      "bir uygulama kurun ya da dosyay\u0131 bulmak i\u00e7in klas\u00f6r d\u00fc\u011fmesini "
                      "kullan\u0131n.",
                *pane->m_viewModel.language),
            true);
    });
}

} // namespace zevezazi
