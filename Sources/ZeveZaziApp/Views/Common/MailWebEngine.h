#pragma once

// The browser engine's side of the mail view (MailSandboxedWebView). The engine (QtWebEngine and
// Chromium, some 150 MB of libraries to map and relocate) lives in a module of its own,
// libzevezazi-webengine.so, which MailWebEngineModule loads once the window's first frame is out
// (MailWebEnginePreload) or when the first page is made: the start itself does not load it. Only
// this header is shared by the two sides, and only Qt's own types cross it.

#include <cstdlib>
#include <functional>

class QByteArray;
class QString;
class QUrl;
class QVariant;
class QWebEngineView;
class QWidget;

namespace zevezazi {

// One mail page: on the one off-the-record profile of all mail pages, which keeps no cookies and
// no cache, with JavaScript, plugins, file access, hyperlink auditing, drops and the stock
// context menu off. The document is served from memory; every other request is refused, except
// http(s) images while the document's remote images are allowed. Only the first load of a
// document navigates.
class MailWebEnginePage {
public:
    struct Events {
        // The load of the document in hand ended; loads of documents replaced since are not reported.
        std::function<void(bool ok)> documentLoaded;
        // The page's renderer ended other than normally.
        std::function<void()> rendererFailed;
        std::function<void()> contentsResized;
        // A link the page was asked to follow in its own frame or in a new window; the page stays.
        std::function<void(const QUrl&)> linkFollowed;
        // The link under the pointer, empty when it left the link.
        std::function<void(const QString&)> linkHovered;
    };

    virtual ~MailWebEnginePage() = default;
    // The engine's view that shows the page, a child of the widget the page was made for.
    virtual QWebEngineView* view() const = 0;
    virtual QWidget* widget() const = 0;
    // Serves `html` under a new address, in place of the document before, and loads it.
    virtual void load(const QByteArray& html, bool remoteImagesAllowed) = 0;
    // The document served now; empty when none is.
    virtual QByteArray document() const = 0;
    // Runs `script` in the application's own world, which the page's disabled scripts cannot
    // reach or see, and hands its result to `done`.
    virtual void runScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
};

// What the module offers, through its one exported function, zevezaziMailWebEngine.
struct MailWebEngine {
    // Raised whenever this header changes: a module of another build is refused, not called wrongly.
    static constexpr int currentVersion = 2;
    int version = currentVersion;
    // Starts the engine itself ahead of the first page (Chromium's browser side and the profile of
    // the mail pages), which the first page would otherwise start. Main thread.
    void (*start)() = nullptr;
    // A page shown inside `parent`, reporting to `events`; the caller owns it.
    MailWebEnginePage* (*makePage)(QWidget* parent, MailWebEnginePage::Events events) = nullptr;
};

// Whether the user chose how Qt Quick draws (its scene-graph backend): only then may pages be
// drawn with OpenGL; otherwise they are drawn in software.
inline bool sceneGraphChosenByUser()
{
    for (const char* chosen : { "QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND" })
        if (std::getenv(chosen))
            return true;
    return false;
}

// The module's entry. Its first call registers the documents' scheme and chooses how pages reach
// the screen, before any page exists.
using MailWebEngineEntry = const MailWebEngine* (*)();
inline constexpr const char* mailWebEngineEntryName = "zevezaziMailWebEngine";

// The module's second export, callable on any thread once the module is loaded and before the
// entry's first call: loads what that first call would otherwise load on the main thread (the
// OpenGL driver behind the engine's shared context).
using MailWebEngineWarmUp = void (*)();
inline constexpr const char* mailWebEngineWarmUpName = "zevezaziMailWebEngineWarmUp";

} // namespace zevezazi
