#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"

namespace zevezazi {

// How one send on a worker ended, for the main thread to take in.
struct SendOutcome {
    enum class Kind {
        accepted, // the server took the message (`composed`)
        possiblySent, // handed over; the connection broke before the server said whether it took it
        failed, // not sent: refused, or broken off before the message was handed over
    };
    Kind kind = Kind::failed;
    MailDraft draft; // as it went, the before-send plugins' additions in it
    MailAccount sender;
    MailPluginBeforeSendResult result;
    std::optional<ComposedRFC5322Message> composed;
    std::string password;
    std::string description; // why it failed, in the interface language
    // The outgoing file of this attempt, written as the message was handed over; empty when it
    // never was.
    std::string fileName;
};

// The sends that run on workers: how many still talk to their SMTP server, and how those that
// ended came out. Shared by the workers and the main thread, which takes the outcomes in a posted
// turn, or at once when a quit waits for them (waitUntilTalkingEnds).
struct SendRound {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t talking = 0;
    std::vector<SendOutcome> outcomes;
    // Set once a quit stopped waiting: a send still under way hands over nothing more, since
    // nothing would take in the server's answer.
    std::atomic<bool> closed = false;

    void begin()
    {
        const std::lock_guard lock(mutex);
        ++talking;
    }
    // `outcome`: none for a send that reports itself otherwise (the demo account's).
    void end(std::optional<SendOutcome> outcome)
    {
        {
            const std::lock_guard lock(mutex);
            --talking;
            if (outcome)
                outcomes.push_back(std::move(*outcome));
        }
        ended.notify_all();
    }
    std::vector<SendOutcome> take()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(outcomes, {});
    }
    // Whether every send ended before `deadline`.
    bool waitUntilTalkingEnds(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex);
        return ended.wait_until(lock, deadline, [&] { return talking == 0; });
    }
};

} // namespace zevezazi
