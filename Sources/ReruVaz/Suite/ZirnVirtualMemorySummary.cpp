#include "ReruVaz/Suite/ZirnVirtualMemorySummary.h"

#include <algorithm>
#include <cmath>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Suite/SaturatingSum.h"
#include "ReruVaz/Text/ZirnByteFormatter.h"

namespace reruvaz {

namespace {

double percentOf(std::int64_t part, std::int64_t whole)
{
    if (whole < 1)
        return 0;
    const double percent = static_cast<double>(part) / static_cast<double>(whole) * 100.0;
    return std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
}

} // namespace

bool ZirnVirtualMemorySummary::isZirnRAMVirtualExpansionActive() const
{
    return activeDiskPoolCount >= 1 || mountedSparseDiskCount >= 1 || mountedRAMDiskCount >= 1;
}

bool ZirnVirtualMemorySummary::isAnyVirtualMemoryActive() const
{
    return isZirnRAMVirtualExpansionActive() || swapUsedBytes >= 1;
}

bool ZirnVirtualMemorySummary::isSwapActive() const { return swapUsedBytes >= 1 || swapTotalBytes >= 1; }

std::int64_t ZirnVirtualMemorySummary::totalZirnRAMVirtualCapacityBytes() const
{
    return saturatingSum({ diskPoolVirtualBytes, sparseDiskVirtualBytes, ramDiskTotalBytes });
}

std::int64_t ZirnVirtualMemorySummary::totalVirtualAllocatedBytes() const
{
    return saturatingSum({ std::max(swapTotalBytes, swapUsedBytes), totalZirnRAMVirtualCapacityBytes() });
}

std::int64_t ZirnVirtualMemorySummary::totalVirtualUsedBytes() const
{
    return saturatingSum({ swapUsedBytes, diskPoolActualDiskBytes, sparseDiskActualBytes, ramDiskTotalBytes });
}

std::int64_t ZirnVirtualMemorySummary::totalEffectiveMemoryCapacityBytes() const
{
    return saturatingSum({ physicalTotalBytes, totalVirtualAllocatedBytes() });
}

std::int64_t ZirnVirtualMemorySummary::totalEffectiveUsedBytes() const
{
    return saturatingSum({ physicalUsedBytes, totalVirtualUsedBytes() });
}

double ZirnVirtualMemorySummary::physicalUsedPercent() const
{
    return percentOf(physicalUsedBytes, physicalTotalBytes);
}

double ZirnVirtualMemorySummary::swapUsedPercent() const { return percentOf(swapUsedBytes, swapTotalBytes); }

double ZirnVirtualMemorySummary::virtualUsedPercent() const
{
    return percentOf(totalVirtualUsedBytes(), totalVirtualAllocatedBytes());
}

std::string ZirnVirtualMemorySummary::compactBadgeText() const
{
    using ZirnByteFormatter::format;
    std::vector<std::string> parts;
    if (activeDiskPoolCount >= 1)
        parts.push_back("Pool " + format(diskPoolVirtualBytes));
    if (mountedSparseDiskCount >= 1)
        parts.push_back("vDisk " + format(sparseDiskVirtualBytes));
    if (mountedRAMDiskCount >= 1)
        parts.push_back("RAMDisk " + format(ramDiskTotalBytes));
    if (swapUsedBytes >= 1)
        parts.push_back("Swap " + format(swapUsedBytes));
    else if (parts.empty() && swapTotalBytes >= 1)
        parts.push_back("Swap 0 B / " + format(swapTotalBytes));
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : " + ") + part;
    return text;
}

std::string ZirnVirtualMemorySummary::virtualSpaceUsageText() const
{
    const auto allocated = totalVirtualAllocatedBytes();
    if (allocated < 1)
        return "0 B";
    return ZirnByteFormatter::format(totalVirtualUsedBytes()) + " / " + ZirnByteFormatter::format(allocated);
}

std::string ZirnVirtualMemorySummary::compactVirtualUsedToken() const
{
    const auto used = totalVirtualUsedBytes();
    if (used >= 1) {
        const double gigabytes = static_cast<double>(used) / 1e9;
        if (gigabytes >= 100)
            return number::formatFixed(gigabytes, 0) + "G";
        if (gigabytes >= 1)
            return number::formatFixed(gigabytes, 1) + "G";
        return number::formatFixed(static_cast<double>(used) / 1e6, 0) + "M";
    }
    const auto allocated = totalVirtualAllocatedBytes();
    if (allocated < 1)
        return "0G";
    const double gigabytes = static_cast<double>(allocated) / 1e9;
    return number::formatFixed(gigabytes, gigabytes < 10 ? 1 : 0) + "G";
}

} // namespace reruvaz
