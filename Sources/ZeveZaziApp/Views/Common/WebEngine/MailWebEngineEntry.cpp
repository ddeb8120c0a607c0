// The module's one exported function (MailWebEngine.h).

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include "ZeveZaziApp/Views/Common/WebEngine/MailEnginePage.h"

namespace {

// A page reaches the window through a Qt Quick scene. Drawn with OpenGL, each frame of a page is
// composed on the main thread together with the whole window; on Mesa's software GL (llvmpipe: no
// GPU driver, virtual machines, remote desktops) a single frame of a large newsletter held the
// interface for 100 to 400 ms. Mail pages are still pictures (scripts off, one load), which
// Chromium's software compositor and Qt Quick's software renderer draw without that cost on any
// machine. A scene-graph backend chosen by the user is kept. Chosen before the first page, which
// makes the first Qt Quick window.
void chooseRendering()
{
    if (!zevezazi::sceneGraphChosenByUser())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

// The engine needs an OpenGL context shared with the application, even where pages are drawn in
// software (without one its first page ends the program). Linked into a program, the engine has
// Qt make it while the application object is built; loaded after the application object, Qt's
// own initialisation makes it now, before the first page. Qt asks for it before the application object
// so that every OpenGL context the application makes can share with it: none exists before this
// one, since the window is drawn in software. Making it at the start instead would load the
// OpenGL driver at every start (a third of a second on Mesa's software GL).
void shareOpenGLContexts()
{
    if (QCoreApplication::instance() && !QOpenGLContext::globalShareContext())
        QtWebEngineQuick::initialize();
}

void start() { zevezazi::MailEnginePage::startEngine(); }

zevezazi::MailWebEnginePage* makePage(QWidget* parent, zevezazi::MailWebEnginePage::Events events)
{
    return new zevezazi::MailEnginePage(parent, std::move(events));
}

} // namespace

extern "C" __attribute__((visibility("default"))) const zevezazi::MailWebEngine* zevezaziMailWebEngine()
{
    static const zevezazi::MailWebEngine engine = [] {
        zevezazi::MailEnginePage::registerDocumentScheme();
        chooseRendering();
        shareOpenGLContexts();
        return zevezazi::MailWebEngine { .start = start, .makePage = makePage };
    }();
    return &engine;
}

// A context made and dropped here loads the OpenGL driver (on Mesa's software GL some 150 ms of
// libraries, LLVM's among them) on the calling worker, so that the shared context made on the
// main thread later finds it loaded. Not where one exists already (a scene-graph backend the user
// chose makes it with the application), nor where the platform cannot make contexts off its main
// thread.
extern "C" __attribute__((visibility("default"))) void zevezaziMailWebEngineWarmUp()
{
    if (!QCoreApplication::instance() || QOpenGLContext::globalShareContext()
        || !QOpenGLContext::supportsThreadedOpenGL())
        return;
    QOpenGLContext context;
    context.create();
}
