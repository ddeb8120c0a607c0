#include "ZeveZaziApp/Controllers/DuruVuvezoWindowController.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>

#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "ZeveZaziApp/Views/Shell/MainDuruVuvezoView.h"

namespace zevezazi {

DuruVuvezoWindowController::DuruVuvezoWindowController(
    reruvaz::ZirnAppLogger* logger, reruvaz::ZirnLanguage language, MainMenuHandler menuHandler, QObject* parent)
    : QObject(parent), m_logger(logger), m_language(language), m_menuHandler(std::move(menuHandler))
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
    // A failed write only means the next run starts centred.
    (void)reruvaz::ZirnDefaults::standard().setString(frameKey, m_window->saveGeometry().toBase64().toStdString());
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
    reruvaz::zirnConfigureUnifiedTitlebar(window, reruvaz::ZirnUnifiedTitlebarMode::unifiedHeader);
    // The last run's place and size, else the middle of the screen; never below the minimum.
    const auto saved = reruvaz::ZirnDefaults::standard().string(frameKey);
    const bool restored = saved && window->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved)));
    if (restored) {
        window->resize(window->size().expandedTo(minimum).boundedTo(available.size()));
    } else {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(available.center());
        window->move(frame.topLeft());
    }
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
