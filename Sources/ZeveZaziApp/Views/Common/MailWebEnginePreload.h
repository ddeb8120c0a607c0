#pragma once

// Loads the browser engine once the window's first frame is out, so that the first HTML message a
// person opens does not wait for it: loaded with the page, the engine held the main thread for
// 0.5 to 1 s after the click. In three steps: the module mapped with its libraries and the OpenGL
// driver loaded, on a worker; then, each on the main thread and only once nobody has used the
// mouse or keyboard for a second (and a second after the first frame at the earliest), the module
// checked and initialised (some 10 ms), and the engine itself started (Chromium's browser side and
// the mail pages' profile, 0.3 to 0.5 s that no other thread can take). A page made before the
// steps are done loads what is left itself.

#include <functional>

class QObject;

namespace zevezazi {

class MailWebEnginePreload {
public:
    // Starts the steps, unless the engine was loaded (or failed to load) already, the HTML view
    // cannot work here (running as root), less than 1 GiB of memory is available or the
    // steps run already. Main thread, after the first frame.
    static void start();
    // Whether the steps are under way.
    static bool isRunning();
    // Runs `then` on the main thread once the steps are over, the engine ready or not, in a turn
    // of its own after the last step's; not once `context` is gone. False, and nothing is run,
    // when no steps are under way. While something waits (it is on the screen), the steps follow
    // one another sooner, and a person at work holds a main-thread step back for a few seconds at
    // most.
    static bool whenDone(QObject* context, std::function<void()> then);
    // Tests: as if the steps were under way (true), or as if they ended (false: what waits runs).
    static void setRunningForTesting(bool underWay);
};

} // namespace zevezazi
