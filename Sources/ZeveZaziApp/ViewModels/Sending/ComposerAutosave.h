#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ZeveZaziCore/Models/MailDraft.h"

namespace zevezazi {

// Saves the draft open in the composer while it is written, silently: a few seconds after the
// typing pauses, and at least every longestWait while it goes on, so that a kill, a crash or a
// power cut loses at most those seconds of it. Its waits are main-actor timers, on the clock the
// main actor's backend keeps (a test's moves it). Main thread only.
class ComposerAutosave {
public:
    static constexpr std::chrono::milliseconds pauseWait { 3000 };
    static constexpr std::chrono::milliseconds longestWait { 30000 };

    // `save` stores a draft as the composer's own silent save does.
    explicit ComposerAutosave(std::function<void(const MailDraft&)> save);
    ~ComposerAutosave();
    ComposerAutosave(const ComposerAutosave&) = delete;
    ComposerAutosave& operator=(const ComposerAutosave&) = delete;

    // The draft as it would be saved now, after an edit.
    void edited(MailDraft draft);
    // Saves what waits at once (a quit).
    void saveNow();
    // Nothing waits any more: the composer was closed, or its draft saved, sent or discarded.
    void cancel();
    // The draft whose edits wait to be saved, if any.
    std::optional<reruvaz::Uuid> waitingDraft() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace zevezazi
