#include "ZeveZaziApp/ViewModels/Sending/ComposerAutosave.h"

#include <utility>

#include "ReruVaz/Concurrency/MainActor.h"

namespace zevezazi {

// Shared with the timers' jobs, which hold it weakly: one that comes after the owner is gone does
// nothing. A job saves only when nothing happened since it was set: an edit moves `edits` (the
// pause starts again), a save moves `saves` (the longest wait starts again with the next edit).
struct ComposerAutosave::State {
    std::function<void(const MailDraft&)> save;
    std::optional<MailDraft> waiting;
    std::uint64_t edits = 0;
    std::uint64_t saves = 0;

    void saveWaiting()
    {
        if (!waiting)
            return;
        ++saves;
        const MailDraft draft = std::move(*waiting);
        waiting.reset();
        save(draft);
    }
};

ComposerAutosave::ComposerAutosave(std::function<void(const MailDraft&)> save)
    : m_state(std::make_shared<State>())
{
    m_state->save = std::move(save);
}

ComposerAutosave::~ComposerAutosave() = default;

void ComposerAutosave::edited(MailDraft draft)
{
    State& state = *m_state;
    const bool firstSinceSaved = !state.waiting;
    state.waiting = std::move(draft);
    const std::uint64_t edit = ++state.edits;
    const std::weak_ptr<State> weak = m_state;
    reruvaz::MainActor::postAfter(pauseWait, [weak, edit] {
        if (const auto shared = weak.lock(); shared && shared->edits == edit)
            shared->saveWaiting();
    });
    if (!firstSinceSaved)
        return;
    // However long the typing goes on without a pause.
    const std::uint64_t saves = state.saves;
    reruvaz::MainActor::postAfter(longestWait, [weak, saves] {
        if (const auto shared = weak.lock(); shared && shared->saves == saves)
            shared->saveWaiting();
    });
}

void ComposerAutosave::saveNow() { m_state->saveWaiting(); }

void ComposerAutosave::cancel()
{
    m_state->waiting.reset();
    ++m_state->edits;
    ++m_state->saves;
}

std::optional<reruvaz::Uuid> ComposerAutosave::waitingDraft() const
{
    return m_state->waiting ? std::optional(m_state->waiting->id) : std::nullopt;
}

} // namespace zevezazi
