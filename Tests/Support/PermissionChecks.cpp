#include "Support/PermissionChecks.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace reruvaz::test {

namespace {

bool readCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool writeCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    return ::syscall(SYS_capset, &header, data) == 0;
}

constexpr unsigned bypassMask
    = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER); // all below 32

} // namespace

PermissionChecks::PermissionChecks()
{
    if (::geteuid() != 0)
        return;
    __user_cap_data_struct data[2] {};
    if (!readCapabilities(data)) {
        m_active = false;
        return;
    }
    m_savedEffective[0] = data[0].effective;
    m_savedEffective[1] = data[1].effective;
    data[0].effective &= ~bypassMask;
    m_dropped = writeCapabilities(data);
    m_active = m_dropped;
}

PermissionChecks::~PermissionChecks()
{
    if (!m_dropped)
        return;
    __user_cap_data_struct data[2] {};
    if (!readCapabilities(data))
        return;
    data[0].effective = m_savedEffective[0];
    data[1].effective = m_savedEffective[1];
    writeCapabilities(data);
}

} // namespace reruvaz::test
