#include "ZeveZaziApp/Controllers/MenuBarMailController.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <algorithm>

#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ZeveZaziApp/Views/Tray/MenuBarMailPopoverView.h"

namespace zevezazi {

MenuBarMailController::MenuBarMailController(reruvaz::ZirnLanguage language, QuickHandler quickHandler, QObject* parent)
    : QObject(parent)
    , m_language(language)
    , m_quickHandler(std::move(quickHandler))
    , m_status(menuBarStatus(0, std::nullopt, language))
{
}

void MenuBarMailController::placeInTray()
{
    if (m_tray || !isAvailable())
        return;
    m_tray = new QSystemTrayIcon(this);
    m_menu = new QMenu;
    m_tray->setContextMenu(m_menu);
    // The menu is built afresh before each showing, so the copy row follows the code.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_menu->clear();
        for (const auto& item : menuBarQuickMenu(m_code, m_language)) {
            if (item.title.empty()) {
                m_menu->addSeparator();
                continue;
            }
            QAction* action = m_menu->addAction(QString::fromStdString(item.title));
            if (item.action == MenuBarQuickAction::quit)
                action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
            const auto which = item.action;
            connect(action, &QAction::triggered, this, [this, which] {
                if (m_quickHandler)
                    m_quickHandler(which);
            });
        }
    });
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePopover();
    });
    drawTrayItem();
    m_tray->show();
}

MenuBarMailController::~MenuBarMailController() { tearDown(); }

bool MenuBarMailController::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

QPixmap MenuBarMailController::paintIcon(const MenuBarStatus& status, int side)
{
    const QColor tint = status.coloured ? QColor::fromRgbF(0.36f, 0.77f, 1.0f) : QColor(Qt::white);
    QPixmap canvas(side, side);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, reruvaz::ZirnSymbols::pixmap(status.symbol, tint, side));
    // The tray shows no title next to the icon, so the count goes onto it as a badge, in either
    // state: a one-time code stays up to 12 hours and must not hide the unread mail meanwhile.
    const QString title = QString::fromStdString(status.badge);
    if (!title.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(6, side * 7 / 16));
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const int badgeWidth = std::min(side, metrics.horizontalAdvance(title) + 4);
        const QRect badge(side - badgeWidth, side - metrics.height(), badgeWidth, metrics.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xE5, 0x48, 0x4D));
        painter.drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, title);
    }
    return canvas;
}

void MenuBarMailController::render(
    std::int64_t unreadCount, const std::optional<MenuBarCode>& code, reruvaz::ZirnLanguage language)
{
    m_language = language;
    m_code = code;
    m_status = menuBarStatus(unreadCount, code, m_language);
    drawTrayItem();
}

void MenuBarMailController::drawTrayItem()
{
    if (!m_tray)
        return;
    QIcon icon;
    for (const int side : { 16, 22, 24, 32, 48 })
        icon.addPixmap(paintIcon(m_status, side));
    m_tray->setIcon(icon);
    // The title leads the tooltip, since the tray has no place for it.
    const QString title = QString::fromStdString(m_status.title).trimmed();
    const QString tooltip = QString::fromStdString(m_status.tooltip);
    m_tray->setToolTip(title.isEmpty() ? tooltip : title + QStringLiteral("\n") + tooltip);
}

MenuBarMailPopoverView* MenuBarMailController::popover()
{
    if (!m_popover) {
        m_popover = new MenuBarMailPopoverView;
        Q_EMIT popoverCreated(m_popover);
    }
    return m_popover;
}

void MenuBarMailController::togglePopover()
{
    MenuBarMailPopoverView* view = popover();
    if (view->isVisible()) {
        view->hide();
        return;
    }
    Q_EMIT popoverAboutToShow();
    view->popUp(QCursor::pos());
}

void MenuBarMailController::tearDown()
{
    if (m_popover) {
        m_popover->hide();
        delete m_popover.data();
    }
    if (m_tray)
        m_tray->hide();
    delete m_menu;
    m_menu = nullptr;
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MenuBarMailController.cpp"
