#include "ZeveZaziApp/Views/Tray/MenuBarMailPopoverView.h"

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
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

QString text(std::string_view en, std::string_view tr, reruvaz::ZirnLanguage language)
{
    return QString::fromStdString(reruvaz::zirnText(en, tr, language));
}

QString colour(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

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

} // namespace

MenuBarMailPopoverView::MenuBarMailPopoverView(QWidget* parent) : QWidget(parent, Qt::Popup)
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
    sync->setSymbol("arrow.triangle.2.circlepath");
    sync->setEnabled(!m_content.isSyncing);
    connect(sync, &QAbstractButton::clicked, this, &MenuBarMailPopoverView::syncRequested);
    header->addWidget(sync);
    m_column->addLayout(header);

    // The active code, copied by a click.
    if (m_content.code) {
        auto* card = new QPushButton(this);
        card->setObjectName(QStringLiteral("codeCard"));
        card->setCursor(Qt::PointingHandCursor);
        card->setText(text("Latest OTP (", "Son Doğrulama Kodu (", language)
            + QString::fromStdString(m_content.code->sender) + QStringLiteral(")\n")
            + QString::fromStdString(m_content.code->code));
        card->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border-radius: 10px;"
                                           " padding: 8px 10px; text-align: left; font-weight: bold; }")
                                .arg(colour(ZirnGlassTokens::warning())));
        const QString code = QString::fromStdString(m_content.code->code);
        connect(card, &QPushButton::clicked, this, [this, code] { Q_EMIT copyCodeRequested(code); });
        m_column->addWidget(card);
    }

    // Up to five unread conversations, or the caught-up card.
    if (m_content.conversations.empty()) {
        auto* empty = new QLabel(text("All caught up — Inbox Zero!", "Her şey okundu — Sıfır Okunmamış!", language), this);
        empty->setObjectName(QStringLiteral("caughtUp"));
        empty->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 10px;")
                                 .arg(colour(ZirnGlassTokens::textPrimary()), colour(ZirnGlassTokens::surface1())));
        m_column->addWidget(empty);
    } else {
        auto* list = new QVBoxLayout;
        list->setSpacing(5);
        const std::size_t shown = std::min(m_content.conversations.size(), maximumConversations);
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& conversation = m_content.conversations[i];
            const QString sender = conversation.sender.empty() ? text("Unknown", "Bilinmiyor", language)
                                                               : QString::fromStdString(conversation.sender);
            auto* row = new QPushButton(sender + QStringLiteral("\n") + QString::fromStdString(conversation.subject), this);
            row->setObjectName(QStringLiteral("conversation"));
            row->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border-radius: 8px;"
                                              " padding: 6px 9px; text-align: left; }")
                                   .arg(colour(ZirnGlassTokens::surface1())));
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
    for (QAbstractButton* button : { static_cast<QAbstractButton*>(compose), static_cast<QAbstractButton*>(open) }) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(button, 1);
    }
    connect(compose, &QAbstractButton::clicked, this, &MenuBarMailPopoverView::composeRequested);
    connect(open, &QAbstractButton::clicked, this, &MenuBarMailPopoverView::openStudioRequested);
    m_column->addLayout(actions);
    adjustSize();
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
    show();
    activateWindow();
}

void MenuBarMailPopoverView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    reruvaz::ZirnGroundBackground::paint(painter, rect(), reruvaz::ZirnProductPalette::deepCobalt);
}

} // namespace zevezazi
