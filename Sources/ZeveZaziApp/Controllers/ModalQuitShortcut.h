#pragma once

#include <QObject>

#include <functional>

namespace zevezazi {

// Ctrl+Q while a sheet, a palette or an alert is in front of the studio window. The menu's Quit
// belongs to the studio window, and a window-modal sheet blocks that window's keys, so the menu
// never sees the press; this filter on the application takes it from whatever modal window has
// the keyboard and asks for the same quit. Without a modal window it does nothing: the menu's
// own key is there.
class ModalQuitShortcut final : public QObject {
    Q_OBJECT

public:
    // Installs itself on the application until destroyed.
    explicit ModalQuitShortcut(std::function<void()> quit, QObject* parent = nullptr);
    ~ModalQuitShortcut() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_quit;
};

} // namespace zevezazi
