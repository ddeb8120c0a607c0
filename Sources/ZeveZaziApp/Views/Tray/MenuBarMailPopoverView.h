#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/Views/Tray/MenuBarTrayStatus.h"

class QVBoxLayout;

namespace zevezazi {

struct MenuBarPopoverConversation {
    std::string threadID;
    std::string sender; // "Unknown" / "Bilinmiyor" is filled in by the view when empty
    std::string subject;
};

struct MenuBarPopoverContent {
    reruvaz::ZirnLanguage language = reruvaz::ZirnLanguage::en;
    std::int64_t unreadCount = 0;
    std::int64_t blockedTrackers = 0;
    bool isSyncing = false;
    std::optional<MenuBarCode> code;
    // Newest first; the view lists the first five.
    std::vector<MenuBarPopoverConversation> conversations;
    // None are known yet (a large mailbox's are being made): no rows, and no "All caught up".
    bool awaitingConversations = false;
};

// The tray's popover, a small window that closes when the pointer clicks elsewhere: the name
// with the unread and blocked-tracker counts and a sync button, the active code as a card that
// copies it, up to five unread conversations and the compose and open-studio buttons.
class MenuBarMailPopoverView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 330;
    static constexpr std::size_t maximumConversations = 5;

    explicit MenuBarMailPopoverView(QWidget* parent = nullptr);

    void setContent(const MenuBarPopoverContent& content);
    const MenuBarPopoverContent& content() const { return m_content; }
    // Shows the popover with its top left corner near `point`, kept on that point's screen, with
    // the keyboard's focus on its first conversation (else its first control).
    void popUp(const QPoint& point);

Q_SIGNALS:
    void syncRequested();
    void copyCodeRequested(const QString& code);
    void conversationChosen(const QString& threadID);
    void composeRequested();
    void openStudioRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void focusFirstControl();

    MenuBarPopoverContent m_content;
    QVBoxLayout* m_column;
};

} // namespace zevezazi
