#pragma once

// Ours and its anchor timed one after the other in turns, the one going first alternating, so
// that neither always finds the server, the caches or a busy moment of the machine as the other
// left them.

namespace reruvaz::test {

// Runs `ours` then `anchor` on even turns, the other way round on odd ones.
template <typename Ours, typename Anchor> void runInTurnOrder(int turn, Ours&& ours, Anchor&& anchor)
{
    if (turn % 2 == 0) {
        ours();
        anchor();
    } else {
        anchor();
        ours();
    }
}

} // namespace reruvaz::test
