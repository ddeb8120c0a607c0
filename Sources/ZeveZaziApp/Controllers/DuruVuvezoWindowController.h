#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/Controllers/ZeveZaziMainMenu.h"

namespace reruvaz {
class ZirnAppLogger;
}

namespace zevezazi {

class MainDuruVuvezoView;

// The one studio window: made on first demand at 1320 × 840 in the middle of the screen, never
// smaller than 1100 × 700, and only hidden when the user closes it, so that every later opening
// shows the same window with its state. On a screen whose free area is smaller, both sizes are
// cut to that area, so that the whole window shows.
class DuruVuvezoWindowController final : public QObject {
    Q_OBJECT

public:
    static constexpr QSize initialSize { 1320, 840 };
    static constexpr QSize minimumSize { 1100, 700 };
    // Where the window's place and size are kept between runs (the standard defaults).
    static constexpr std::string_view frameKey = "com.davovav.zevezazi.studioWindow";
    // The widths the person gave the sidebar and the thread list, "<sidebar> <list>".
    static constexpr std::string_view paneWidthsKey = "com.davovav.zevezazi.studioPaneWidths";

    DuruVuvezoWindowController(reruvaz::ZirnAppLogger* logger, reruvaz::ZirnLanguage language,
        MainMenuHandler menuHandler, QObject* parent = nullptr);
    ~DuruVuvezoWindowController() override;

    QMainWindow* ensureWindow();
    // The window if it was made; null before the first opening.
    QMainWindow* window() const { return m_window; }
    MainDuruVuvezoView* view() const { return m_view; }

    // Makes the window, shows it (un-minimised) and brings it to the front.
    void openStudioWindow();
    // The menus and the window's own texts in `language` from now on.
    void setLanguage(reruvaz::ZirnLanguage language);
    // Keeps the window's place and size for the next run; done whenever it is closed or hidden.
    void saveFrame() const;

    // Where a window whose inside was saved at `inside`, with the window manager's `border` around
    // it, goes on a screen whose free area is `available`: where it was when its frame fits there,
    // else as much of its size as fits, moved so that the whole frame is on the screen; never
    // smaller than `minimum` where the area has room for that.
    static QRect fitSavedGeometry(const QRect& inside, const QMargins& border, const QRect& available, QSize minimum);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // The window was made; its content is there to be wired.
    void windowCreated(MainDuruVuvezoView* view);

private:
    reruvaz::ZirnAppLogger* m_logger;
    reruvaz::ZirnLanguage m_language;
    MainMenuHandler m_menuHandler;
    QPointer<QMainWindow> m_window;
    MainDuruVuvezoView* m_view = nullptr;
};

} // namespace zevezazi
