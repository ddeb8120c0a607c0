#pragma once

#include <sys/resource.h>

#include <csignal>

namespace reruvaz::test {

// Lowers the size a file may be written to for the life of the object, the way a full disk stops
// a write part way (and unlike a full disk, it binds root too). SIGXFSZ is ignored meanwhile, so
// the write fails with EFBIG instead of ending the process. The limit is the whole process's.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
        : m_oldHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        m_active = ::getrlimit(RLIMIT_FSIZE, &m_oldLimit) == 0;
        rlimit small = m_oldLimit;
        small.rlim_cur = bytes;
        m_active = m_active && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        if (m_active)
            ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    // False when the limit could not be set; the caller's test is then meaningless.
    bool active() const { return m_active; }

private:
    void (*m_oldHandler)(int);
    rlimit m_oldLimit {};
    bool m_active = false;
};

} // namespace reruvaz::test
