#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace reruvaz::test {

// Holds one item of the test session's keyring for as long as it lives. The suite's programs run
// side by side against one keyring (scripts/test-session.sh), and the item every store shares
// (the AI key) saved by a test of one program could be removed by a test of another before it
// was read back. Outside a test session it holds nothing.
class KeyringItemLock {
public:
    explicit KeyringItemLock(const std::string& item)
    {
        const char* session = std::getenv("ZEVEZAZI_TEST_SESSION");
        if (!session)
            return;
        m_fd = ::open((std::string(session) + "/" + item + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~KeyringItemLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    KeyringItemLock(const KeyringItemLock&) = delete;
    KeyringItemLock& operator=(const KeyringItemLock&) = delete;

private:
    int m_fd = -1;
};

// The one the AI key's tests hold.
inline constexpr const char* aiKeyItem = "ai-key";

} // namespace reruvaz::test
