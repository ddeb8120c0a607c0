#include "ReruVaz/Design/Window/ZirnSheetWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace reruvaz {

QRect zirnSheetPlace(const QRect& over, const QSize& sheetSize, const QRect& screen)
{
    // An odd leftover pixel goes to the right and bottom (QRect::center() would give it to the left).
    QRect place(
        QPoint(over.x() + (over.width() - sheetSize.width()) / 2, over.y() + (over.height() - sheetSize.height()) / 2),
        sheetSize);
    // The far edges first, so that a sheet larger than the screen keeps its top-left corner (its
    // title and close button) on it.
    if (place.right() > screen.right())
        place.moveRight(screen.right());
    if (place.bottom() > screen.bottom())
        place.moveBottom(screen.bottom());
    if (place.left() < screen.left())
        place.moveLeft(screen.left());
    if (place.top() < screen.top())
        place.moveTop(screen.top());
    return place;
}

namespace {

// How often, per placing, a sheet that Qt reports somewhere else is put back (see settle()).
constexpr int maxPlaceRepeats = 3;

// Places the sheet over the window it belongs to as it shows, and again as that window moves or
// changes size; gives it the keyboard focus once it is up, and back whenever that window takes
// it while the sheet is modal.
class SheetPlacer final : public QObject {
public:
    explicit SheetPlacer(QWidget* sheet)
        : QObject(sheet)
        , m_sheet(sheet)
    {
        sheet->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_sheet) {
            // The show event comes after the native window is made and before it is mapped: the
            // place set here goes to the window manager with the window's first request, and the
            // activation is carried out as the window is mapped (asked for later, it could take
            // the focus from a window opened in between, such as a file panel).
            if (event->type() == QEvent::Show && !event->spontaneous()) {
                follow();
                watchHandle();
                place();
                m_sheet->activateWindow();
            }
        } else if (watched == m_handle && (event->type() == QEvent::Move || event->type() == QEvent::Expose)) {
            settle();
        } else if (watched == m_over && m_sheet->isVisible()
            && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            place();
        } else if (watched == m_over && event->type() == QEvent::WindowActivate && m_sheet->isVisible()
            && m_sheet->windowModality() != Qt::NonModal) {
            // A click on the window behind makes it the active one (the window manager focuses
            // what is clicked, and Qt asks for it too), and Qt hands the focus on to a blocking
            // window only when that is application-modal: the keys then went to a window that
            // takes none. The sheet asks for them back.
            m_sheet->activateWindow();
        }
        return false;
    }

private:
    // The window to sit over can change between showings (a sheet given another parent).
    void follow()
    {
        QWidget* over = m_sheet->parentWidget() ? m_sheet->parentWidget()->window() : nullptr;
        if (over == m_over)
            return;
        if (m_over)
            m_over->removeEventFilter(this);
        m_over = over;
        if (m_over)
            m_over->installEventFilter(this);
    }

    void watchHandle()
    {
        QWindow* handle = m_sheet->windowHandle();
        if (handle == m_handle)
            return;
        m_handle = handle;
        if (m_handle)
            m_handle->installEventFilter(this);
    }

    void place()
    {
        if (!m_over)
            return;
        QScreen* screen = m_over->screen();
        const QRect area = screen ? screen->availableGeometry() : m_over->geometry();
        m_target = zirnSheetPlace(m_over->geometry(), m_sheet->size(), area).topLeft();
        m_repeats = 0;
        apply();
    }

    // setGeometry, not move: move takes a place that includes a frame Qt only guesses before the
    // window is mapped. The native window's place is set too when it differs from the widget's,
    // since Qt can hold the two apart for a while. The sheet keeps the size it has now.
    void apply()
    {
        const QRect wanted(m_target, m_sheet->size());
        if (wanted != m_sheet->geometry())
            m_sheet->setGeometry(wanted);
        if (m_handle && m_handle->position() != m_target)
            m_handle->setGeometry(wanted);
    }

    // Openbox maps an undecorated window by putting it into its frame at 0,0 and then moving the
    // frame where the window asked to be; Qt asks the server where the window is when the move
    // inside the frame arrives, may be told 0,0 in between, and no later event corrects it (the
    // window never moves inside its frame). Qt then keeps 0,0 as the native window's place, with
    // no move event when its last report was 0,0 too, while the widget keeps the place it asked
    // for: positions mapped to the screen (pop-ups, a click's place) come out wrong. That
    // shows by the window's first exposure, which follows the manager's placing. Asked again
    // for its own place, the manager answers with the place on the screen, which sets Qt right.
    // Bounded, so that a manager insisting on a place of its own is left its way.
    void settle()
    {
        if (!m_sheet->isVisible() || !m_handle || m_handle->position() == m_target || m_repeats >= maxPlaceRepeats
            || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        ++m_repeats;
        apply();
    }

    QWidget* m_sheet;
    QPointer<QWidget> m_over;
    QPointer<QWindow> m_handle;
    QPoint m_target;
    int m_repeats = 0;
};

} // namespace

void zirnMakeSheetWindow(QWidget* sheet)
{
    // A dialog type keeps the sheet transient for its parent's window (the manager holds it over
    // that window, and Wayland's compositor takes the parent as its xdg parent); a tool window
    // would be kept over every window of the program instead.
    sheet->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    new SheetPlacer(sheet);
}

} // namespace reruvaz
