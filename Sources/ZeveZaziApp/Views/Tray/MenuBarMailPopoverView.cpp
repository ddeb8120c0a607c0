#include "ZeveZaziApp/Views/Tray/MenuBarMailPopoverView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnBrandMark.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/Views/Common/MailPainting.h"

namespace zevezazi {

namespace {

QString text(std::string_view en, std::string_view tr, reruvaz::ZirnLanguage language)
{
    return QString::fromStdString(reruvaz::zirnText(en, tr, language));
}

QString colour(const QColor& color) { return color.name(QColor::HexArgb); }

void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        if (QLayout* inner = item->layout())
            clear(inner);
        delete item;
    }
}

QPixmap symbol(std::string_view name, const QColor& colour, int size, const QWidget* on)
{
    return reruvaz::ZirnSymbols::pixmap(name, colour, size, on->devicePixelRatioF());
}

// The active code on the warning tone: a key, who sent it over the code, and the copy symbol.
class CodeCard final : public QPushButton {
public:
    CodeCard(const QString& label, const QString& code, QWidget* parent)
        : QPushButton(label + QStringLiteral("\n") + code, parent)
        , m_label(label)
        , m_code(code)
        , m_key(symbol("key.fill", Qt::black, 13, this))
        , m_copy(symbol("doc.on.doc.fill", Qt::black, 13, this))
    {
        setAccessibleName(label + QStringLiteral(" ") + code);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        return { 300, QFontMetrics(labelFont()).height() + 1 + QFontMetrics(codeFont()).height() + 2 * kVertical };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), 10, reruvaz::ZirnGlassTokens::warning());
        QRect content = rect().adjusted(kHorizontal, kVertical, -kHorizontal, -kVertical);
        const QSize symbolSize = m_key.deviceIndependentSize().toSize();
        const int symbolTop = content.center().y() - symbolSize.height() / 2 + 1;
        painter.drawPixmap(QPoint(content.left(), symbolTop), m_key);
        painter.drawPixmap(QPoint(content.right() - symbolSize.width() + 1, symbolTop), m_copy);
        content.adjust(symbolSize.width() + kSpacing, 0, -(symbolSize.width() + kSpacing), 0);
        const QFontMetrics labelMetrics(labelFont());
        painter.setFont(labelFont());
        painter.setPen(QColor(0, 0, 0, 191));
        painter.drawText(QRect(content.left(), content.top(), content.width(), labelMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, labelMetrics.elidedText(m_label, Qt::ElideRight, content.width()));
        painter.setFont(codeFont());
        painter.setPen(Qt::black);
        painter.drawText(QRect(content.left(), content.top() + labelMetrics.height() + 1, content.width(),
                             QFontMetrics(codeFont()).height()),
            Qt::AlignLeft | Qt::AlignVCenter, m_code);
    }

private:
    static constexpr int kHorizontal = 10;
    static constexpr int kVertical = 8;
    static constexpr int kSpacing = 8;
    static QFont labelFont() { return reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold); }
    static QFont codeFont() { return reruvaz::zirnFont(15, QFont::Bold, true); }

    QString m_label;
    QString m_code;
    QPixmap m_key;
    QPixmap m_copy;
};

// An unread conversation: the accent dot, the sender over the subject, each on one line.
class ConversationRow final : public QPushButton {
public:
    ConversationRow(const QString& sender, const QString& subject, const QColor& accent, QWidget* parent)
        : QPushButton(sender + QStringLiteral("\n") + subject, parent)
        , m_sender(sender)
        , m_subject(subject)
        , m_accent(accent)
    {
        setAccessibleName(sender + QStringLiteral(" — ") + subject);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        return { 300, QFontMetrics(senderFont()).height() + 2 + QFontMetrics(subjectFont()).height() + 2 * kVertical };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), 8, reruvaz::ZirnGlassTokens::surface1());
        const QRect content = rect().adjusted(kHorizontal, kVertical, -kHorizontal, -kVertical);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_accent);
        painter.drawEllipse(QRectF(content.left(), content.top() + 5, 6, 6));
        const int textLeft = content.left() + 6 + 8;
        const int textWidth = content.right() - textLeft + 1;
        const QFontMetrics senderMetrics(senderFont());
        const QFontMetrics subjectMetrics(subjectFont());
        painter.setFont(senderFont());
        painter.setPen(Qt::white);
        painter.drawText(QRect(textLeft, content.top(), textWidth, senderMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, senderMetrics.elidedText(m_sender, Qt::ElideRight, textWidth));
        painter.setFont(subjectFont());
        painter.setPen(reruvaz::ZirnGlassTokens::textSecondary());
        painter.drawText(
            QRect(textLeft, content.top() + senderMetrics.height() + 2, textWidth, subjectMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, subjectMetrics.elidedText(m_subject, Qt::ElideRight, textWidth));
    }

private:
    static constexpr int kHorizontal = 9;
    static constexpr int kVertical = 6;
    static QFont senderFont() { return reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold); }
    static QFont subjectFont() { return reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2); }

    QString m_sender;
    QString m_subject;
    QColor m_accent;
};

} // namespace

MenuBarMailPopoverView::MenuBarMailPopoverView(QWidget* parent)
    : QWidget(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("MenuBarMailPopoverView"));
    setFixedWidth(width);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(14, 14, 14, 14);
    m_column->setSpacing(12);
    rebuild();
}

void MenuBarMailPopoverView::setContent(const MenuBarPopoverContent& content)
{
    m_content = content;
    rebuild();
}

void MenuBarMailPopoverView::rebuild()
{
    const bool heldKeyboard = isVisible() && isAncestorOf(QApplication::focusWidget());
    clear(m_column);
    const auto language = m_content.language;
    using namespace reruvaz;

    // Header: mark, name and counts, sync.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new ZirnBrandMark(22, ZirnBrandMark::Style::app(ZirnAppIdentity::zeveZazi), this));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* name = new QLabel(QStringLiteral("ZeveZazi"), this);
    name->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: bold;"));
    names->addWidget(name);
    const QString unread = QString::number(m_content.unreadCount);
    const QString blocked = QString::number(m_content.blockedTrackers);
    auto* summary = new QLabel(language == ZirnLanguage::tr
            ? unread + QStringLiteral(" okunmamış · ") + blocked + QStringLiteral(" izleyici engellendi")
            : unread + QStringLiteral(" unread · ") + blocked + QStringLiteral(" trackers blocked"),
        this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(colour(ZirnGlassTokens::textSecondary())));
    names->addWidget(summary);
    header->addLayout(names);
    header->addStretch(1);
    auto* sync = new ZirnGlassButton(QString(), this);
    sync->setObjectName(QStringLiteral("sync"));
    // Only a symbol shows: the pointer resting on it reads what it does.
    sync->setAccessibleName(text("Sync All Accounts Now", "Tüm Hesapları Şimdi Eşitle", language));
    sync->setToolTip(sync->accessibleName());
    sync->setSymbol("arrow.triangle.2.circlepath");
    sync->setEnabled(!m_content.isSyncing);
    connect(sync, &QAbstractButton::clicked, this, &MenuBarMailPopoverView::syncRequested);
    header->addWidget(sync);
    m_column->addLayout(header);

    // The active code, copied by a click.
    if (m_content.code) {
        const QString code = QString::fromStdString(m_content.code->code);
        auto* card = new CodeCard(text("Latest OTP (", "Son Doğrulama Kodu (", language)
                + QString::fromStdString(m_content.code->sender) + QStringLiteral(")"),
            code, this);
        card->setObjectName(QStringLiteral("codeCard"));
        connect(card, &QPushButton::clicked, this, [this, code] { Q_EMIT copyCodeRequested(code); });
        m_column->addWidget(card);
    }

    // Up to five unread conversations, or the caught-up card; neither while they are being made.
    if (m_content.conversations.empty() && !m_content.awaitingConversations) {
        auto* empty = new ZirnRoundedFill(ZirnGlassTokens::surface1(), 10, this);
        auto* emptyRow = new QHBoxLayout(empty);
        emptyRow->setContentsMargins(10, 10, 10, 10);
        emptyRow->setSpacing(8);
        auto* seal = new QLabel(empty);
        seal->setPixmap(symbol("checkmark.seal.fill", ZirnGlassTokens::success(), 13, this));
        emptyRow->addWidget(seal);
        auto* caughtUp
            = new QLabel(text("All caught up — Inbox Zero!", "Her şey okundu — Sıfır Okunmamış!", language), empty);
        caughtUp->setObjectName(QStringLiteral("caughtUp"));
        caughtUp->setFont(zirnFont(ZirnTextStyle::caption));
        caughtUp->setStyleSheet(QStringLiteral("color: %1;").arg(colour(ZirnGlassTokens::textPrimary())));
        emptyRow->addWidget(caughtUp, 1);
        m_column->addWidget(empty);
    } else if (!m_content.conversations.empty()) {
        auto* list = new QVBoxLayout;
        list->setSpacing(5);
        const std::size_t shown = std::min(m_content.conversations.size(), maximumConversations);
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& conversation = m_content.conversations[i];
            const QString sender = conversation.sender.empty() ? text("Unknown", "Bilinmiyor", language)
                                                               : QString::fromStdString(conversation.sender);
            auto* row = new ConversationRow(sender, QString::fromStdString(conversation.subject),
                palette::accentColor(ZirnProductPalette::deepCobalt), this);
            row->setObjectName(QStringLiteral("conversation"));
            const QString id = QString::fromStdString(conversation.threadID);
            connect(row, &QPushButton::clicked, this, [this, id] { Q_EMIT conversationChosen(id); });
            list->addWidget(row);
        }
        m_column->addLayout(list);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto* compose = new ZirnGlassButton(text("Compose", "Yeni", language), this);
    compose->setSymbol("square.and.pencil");
    auto* open = new ZirnPrimaryButton(text("Open Studio", "Stüdyoyu Aç", language), this);
    open->setSymbol("macwindow");
    for (QAbstractButton* button : { static_cast<QAbstractButton*>(compose), static_cast<QAbstractButton*>(open) }) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(button, 1);
    }
    connect(compose, &QAbstractButton::clicked, this, &MenuBarMailPopoverView::composeRequested);
    connect(open, &QAbstractButton::clicked, this, &MenuBarMailPopoverView::openStudioRequested);
    m_column->addLayout(actions);
    adjustSize();
    // New content while shown replaced the control that had the keyboard. The new controls of a
    // shown popover show in a turn after this one (their layout posts it), and only a shown control
    // takes the keyboard.
    if (heldKeyboard)
        QMetaObject::invokeMethod(this, &MenuBarMailPopoverView::focusFirstControl, Qt::QueuedConnection);
}

void MenuBarMailPopoverView::popUp(const QPoint& point)
{
    adjustSize();
    QRect frame(point, size());
    if (const QScreen* screen = QGuiApplication::screenAt(point)) {
        const QRect area = screen->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    }
    move(frame.topLeft());
    // Set before it shows: an opening popup takes the keyboard to the child named its focus, so
    // keys and a screen reader start on what the popover offers instead of nowhere.
    focusFirstControl();
    show();
    activateWindow();
}

void MenuBarMailPopoverView::focusFirstControl()
{
    QWidget* first = findChild<QPushButton*>(QStringLiteral("conversation"));
    for (QWidget* next = nextInFocusChain(); !first && next != this; next = next->nextInFocusChain()) {
        if (isAncestorOf(next) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus))
            first = next;
    }
    if (first)
        first->setFocus(Qt::PopupFocusReason);
}

void MenuBarMailPopoverView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    reruvaz::ZirnGroundBackground::paint(painter, rect(), reruvaz::ZirnProductPalette::deepCobalt);
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MenuBarMailPopoverView.cpp"
