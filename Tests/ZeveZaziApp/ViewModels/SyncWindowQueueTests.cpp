#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziApp/ViewModels/SyncWindowQueue.h"

namespace zevezazi::test {
namespace {

// Runs `script` on a queue: "wA" pushes a window named A, "sB" a step named B, "|." takes. Returns
// the names of what each take handed over, in order, a "|" after each take.
std::string queueTakes(std::string_view script)
{
    SyncWindowQueue queue(8);
    std::string takes; // a step names itself when it runs
    for (std::size_t at = 0; at + 1 < script.size(); at += 3) {
        const char name = script[at + 1];
        if (script[at] == '|') {
            for (SyncWindowQueue::Item& item : queue.take()) {
                if (item.window)
                    takes += item.window->folder;
                else if (item.after)
                    item.after();
            }
            takes += "|";
            continue;
        }
        SyncWindowQueue::Item item;
        if (script[at] == 'w') {
            item.window = IMAPFetchResult {};
            item.window->folder = std::string(1, name);
        } else {
            item.after = [&takes, name] { takes += name; };
        }
        static_cast<void>(queue.push(std::move(item)));
    }
    return takes;
}

// A take hands over the items up to and with the first window, in the order they came, and leaves
// the rest, however the pushes and takes interleave.
TEST(SyncWindowQueue, TakesUpToTheFirstWindowInOrder)
{
    struct Case {
        const char* name;
        std::string_view script;
        std::string_view takes;
    };
    constexpr Case cases[] = {
        { "steps-before-a-window", "sA sB wC sD wE |. |. |.", "ABC|DE||" },
        { "steps-alone", "sA sB |. |.", "AB||" },
        { "windows-one-at-a-time", "wA wB |. |. |.", "A|B||" },
        { "pushed-between-takes", "wA sB |. wC sD |. |.", "A|BC|D|" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queueTakes(c.script), c.takes);
    }
}

} // namespace
} // namespace zevezazi::test
