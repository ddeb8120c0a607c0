#pragma once

#include <QString>

#include <initializer_list>

namespace zevezazi::fontMatchAhead {

// Qt sets up each font it draws with (each face file at each pixel size) with a fontconfig
// match over every installed font, 0.2-0.3 ms each, under its font lock and for the thread that
// asked only: the window's first frame made some twenty of them on the main thread, one after
// another. While kept, fontconfig's answer to a match is kept for the whole process, so that
// the same question asked ahead on another thread is answered at once on the main thread. The
// answer is fontconfig's own, to the same question (every value and its binding) under the same
// configuration; the program adds no fonts of its own, and nothing is kept after the start.

// From now on, until stopKeeping.
void startKeeping();
// Drops what was kept; later matches go to fontconfig as before. Any thread.
void stopKeeping();
// Asks, without Qt, the questions Qt asks when it sets up each upright face of `family` at
// each of `pixelSizes`, so that their answers are kept. Any thread.
void matchAhead(const QString& family, std::initializer_list<int> pixelSizes);

} // namespace zevezazi::fontMatchAhead
