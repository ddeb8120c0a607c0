#pragma once

namespace reruvaz::test {

// Makes the calling thread subject to file permission bits for its lifetime, even as root: CI
// runs the suite as root, where a read-only folder or an unreadable file fails nothing and the
// failure paths behind them would never run. Root loses the capabilities that bypass those
// checks (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER) from its effective set, for this
// thread only (capset is per thread), and gets them back on destruction. For other users it does
// nothing. `active()` is false only when root could not drop them; such a test skips.
class PermissionChecks {
public:
    PermissionChecks();
    ~PermissionChecks();
    PermissionChecks(const PermissionChecks&) = delete;
    PermissionChecks& operator=(const PermissionChecks&) = delete;

    bool active() const { return m_active; }

private:
    bool m_active = true;
    bool m_dropped = false;
    unsigned m_savedEffective[2] = {};
};

} // namespace reruvaz::test
