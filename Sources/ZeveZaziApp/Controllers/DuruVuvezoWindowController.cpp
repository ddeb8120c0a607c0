#include "ZeveZaziApp/Controllers/DuruVuvezoWindowController.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "ZeveZaziApp/Views/Shell/MainDuruVuvezoView.h"

namespace zevezazi {

namespace {

// The window's place as kept between runs: its inside (the normal size when it is maximised), the
// window manager's frame around it, and whether it was maximised, as nine integers
// "x,y,width,height,left,top,right,bottom,maximised". Qt's own saved geometry is not used: where
// it comes back it moves a window that fills the screen's height a title bar's height down
// (a title bar Qt guesses, on a window that draws its own), its bottom edge off the screen.
struct SavedPlace {
    QRect inside;
    QMargins border;
    bool maximized = false;
};

std::string placeText(const SavedPlace& place)
{
    const std::array<int, 9> values { place.inside.x(), place.inside.y(), place.inside.width(), place.inside.height(),
        place.border.left(), place.border.top(), place.border.right(), place.border.bottom(), place.maximized ? 1 : 0 };
    std::string text;
    for (const int value : values) {
        if (!text.empty())
            text += ',';
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text.append(digits, end);
    }
    return text;
}

std::optional<SavedPlace> parsePlace(std::string_view text)
{
    std::array<int, 9> values {};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            if (at == end || *at != ',')
                return std::nullopt;
            ++at;
        }
        const auto [next, error] = std::from_chars(at, end, values[i]);
        if (error != std::errc {})
            return std::nullopt;
        at = next;
    }
    const auto& v = values;
    if (at != end || v[2] <= 0 || v[3] <= 0 || std::any_of(v.begin() + 4, v.begin() + 8, [](int m) { return m < 0; })
        || (v[8] != 0 && v[8] != 1))
        return std::nullopt;
    return SavedPlace { QRect(v[0], v[1], v[2], v[3]), QMargins(v[4], v[5], v[6], v[7]), v[8] == 1 };
}

// "<sidebar> <list>" as written by saveFrame; anything else gives none.
std::optional<std::pair<int, int>> savedPaneWidths()
{
    const auto saved = reruvaz::ZirnDefaults::standard().string(DuruVuvezoWindowController::paneWidthsKey);
    if (!saved)
        return std::nullopt;
    const std::string_view text = *saved;
    const auto space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    int sidebar = 0;
    int threadList = 0;
    const auto first = std::from_chars(text.data(), text.data() + space, sidebar);
    const auto second = std::from_chars(text.data() + space + 1, text.data() + text.size(), threadList);
    if (first.ec != std::errc() || first.ptr != text.data() + space || second.ec != std::errc()
        || second.ptr != text.data() + text.size())
        return std::nullopt;
    return std::pair(sidebar, threadList);
}

} // namespace

DuruVuvezoWindowController::DuruVuvezoWindowController(
    reruvaz::ZirnAppLogger* logger, reruvaz::ZirnLanguage language, MainMenuHandler menuHandler, QObject* parent)
    : QObject(parent)
    , m_logger(logger)
    , m_language(language)
    , m_menuHandler(std::move(menuHandler))
{
}

DuruVuvezoWindowController::~DuruVuvezoWindowController()
{
    if (m_window && m_window->isVisible())
        saveFrame();
    // The window hides while it is torn down: by then it is no longer a main window, so this
    // filter must not see those events (nor read the pointer as one).
    QMainWindow* window = m_window.data();
    m_window = nullptr;
    if (window)
        window->removeEventFilter(this);
    delete window;
}

void DuruVuvezoWindowController::saveFrame() const
{
    if (!m_window)
        return;
    const QRect frame = m_window->frameGeometry();
    const QRect inside = m_window->geometry();
    const SavedPlace place { m_window->normalGeometry(),
        QMargins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
            frame.bottom() - inside.bottom()),
        m_window->isMaximized() };
    // A failed write only means the next run starts centred.
    (void)reruvaz::ZirnDefaults::standard().setString(frameKey, placeText(place));
    const auto [sidebar, threadList] = m_view->paneWidths();
    (void)reruvaz::ZirnDefaults::standard().setString(
        paneWidthsKey, std::to_string(sidebar) + " " + std::to_string(threadList));
}

QRect DuruVuvezoWindowController::fitSavedGeometry(
    const QRect& inside, const QMargins& border, const QRect& available, QSize minimum)
{
    const QSize room = available.marginsRemoved(border).size().expandedTo(QSize(1, 1));
    const QSize size = inside.size().boundedTo(room).expandedTo(minimum.boundedTo(room));
    const QRect frame = QRect(inside.topLeft(), size).marginsAdded(border);
    // The frame's top-left corner as far as it can stay, with the whole frame on the screen.
    const int left
        = std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - frame.width()));
    const int top
        = std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height()));
    return QRect(QPoint(left + border.left(), top + border.top()), size);
}

bool DuruVuvezoWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Close || event->type() == QEvent::Hide))
        saveFrame();
    return QObject::eventFilter(watched, event);
}

QMainWindow* DuruVuvezoWindowController::ensureWindow()
{
    if (m_window)
        return m_window;
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("DuruVuvezoStudioWindow"));
    window->setWindowTitle(QStringLiteral("ZeveZazi — by Davovav"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Frameless before anything goes in: new window flags reparent the window, which has Qt
    // polish everything in it again under the application's style sheet.
    reruvaz::zirnConfigureUnifiedTitlebar(window, reruvaz::ZirnUnifiedTitlebarMode::unifiedHeader);
    m_view = new MainDuruVuvezoView(m_logger, m_language, window);
    window->setCentralWidget(m_view);
    window->setMenuBar(buildMainMenu(window, m_language, m_menuHandler));
    // A window larger than the screen's free area hides its edges (the reader's actions, the
    // status line) where no pointer reaches them: both sizes give way to a smaller screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), initialSize);
    const QSize minimum = minimumSize.boundedTo(available.size());
    window->setMinimumSize(minimum);
    window->resize(initialSize.boundedTo(available.size()));
    // The last run's place and size, else the middle of the screen; never below the minimum.
    const auto saved = reruvaz::ZirnDefaults::standard().string(frameKey);
    const std::optional<SavedPlace> place = saved ? parsePlace(*saved) : std::nullopt;
    if (place) {
        // The screen it was on, where that one is still there.
        const QScreen* shownOn = QGuiApplication::screenAt(place->inside.center());
        const QRect free = shownOn ? shownOn->availableGeometry() : available;
        // Its inside, placed by position: the window manager puts its frame around it there.
        window->setGeometry(fitSavedGeometry(place->inside, place->border, free, minimumSize));
        if (place->maximized)
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
    } else if (saved && window->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved)))) {
        // Kept by an older build in Qt's form.
        window->setGeometry(fitSavedGeometry(window->normalGeometry(), {}, available, minimumSize));
    } else {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(available.center());
        window->move(frame.topLeft());
    }
    if (const auto widths = savedPaneWidths())
        m_view->setPaneWidths(widths->first, widths->second);
    window->installEventFilter(this);
    m_window = window;
    Q_EMIT windowCreated(m_view);
    return window;
}

void DuruVuvezoWindowController::setLanguage(reruvaz::ZirnLanguage language)
{
    if (language == m_language)
        return;
    m_language = language;
    if (!m_window)
        return;
    // The old bar goes with its actions, so each key keeps exactly one owner.
    m_window->setMenuBar(buildMainMenu(m_window, m_language, m_menuHandler));
    m_view->setLanguage(language);
}

void DuruVuvezoWindowController::openStudioWindow()
{
    QMainWindow* window = ensureWindow();
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_DuruVuvezoWindowController.cpp"
