#pragma once

#include <mutex>
#include <vector>

namespace reruvaz {

struct ZirnProcessRunner;

// A cancel switch shared between the thread that runs a child process and any thread that wants
// it stopped. Once cancelled it stays cancelled, so one token can stop a whole sequence of runs.
// Share it through std::shared_ptr; every member is safe to call from any thread.
class ZirnProcessCancellation {
public:
    ZirnProcessCancellation() = default;
    ZirnProcessCancellation(const ZirnProcessCancellation&) = delete;
    ZirnProcessCancellation& operator=(const ZirnProcessCancellation&) = delete;

    bool isCancelled() const;
    // Wakes every run using the token; each one terminates its child (see ZirnProcessRunner) and
    // throws ZirnProcessError::cancelled once the child has been reaped. Never blocks on a run.
    void cancel();

private:
    friend struct ZirnProcessRunner;

    // The token does not signal children itself: only the run that owns a child knows whether it
    // has been reaped already, and a signal sent after that could hit an unrelated process that was
    // given the same id. So it only wakes the runs, through their eventfd descriptors.
    //
    // Registers a run's descriptor for its life; the run must keep the descriptor open until the
    // attachment is gone, so cancel() never writes to a closed or reused descriptor. A null token
    // attaches nothing.
    class Attachment {
    public:
        Attachment(ZirnProcessCancellation* token, int wakeFd);
        ~Attachment();
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;
        // Whether the token was already cancelled when the run attached.
        bool wasCancelled() const { return m_wasCancelled; }

    private:
        ZirnProcessCancellation* m_token;
        int m_wakeFd;
        bool m_wasCancelled = false;
    };

    mutable std::mutex m_lock;
    bool m_cancelled = false;
    std::vector<int> m_wakeFds;
};

} // namespace reruvaz
