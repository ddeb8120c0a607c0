#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zevezazi::mainThreadSampler {

// Samples of the main thread's stack while one of its turns runs long, for a traced run to say
// what a long turn did where no event or job it delivered was long: the work between them (a
// posted event let go of after its delivery, Qt's own passes) or the kernel's. A watcher thread
// sees the turn go past `afterNanoseconds` from its last mark and from then on interrupts the main
// thread with a signal every few milliseconds; the handler keeps the return addresses.
// Call start on the main thread; nothing is sampled before it.
void start(std::int64_t afterNanoseconds);
// The main thread's turn goes on from `now` (steady clock, ns): called at each turn's end.
void markTurn(std::int64_t now);
// No more samples from now on (the event loop ends: what follows is no turn); start does not
// sample again.
void stop();
// One sample: when it was taken (steady clock, ns) and its frames, innermost first, each as
// "<file of the module>+0x<offset in it>", which a symbolizer reads with the module's symbols.
struct Sample {
    std::int64_t at = 0;
    std::vector<std::string> frames;
};
// The samples taken since the last call, oldest first. Main thread.
std::vector<Sample> takeSamples();

} // namespace zevezazi::mainThreadSampler
