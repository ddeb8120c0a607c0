#include "ReruVaz/Suite/ZirnRAMLiveStatus.h"

#include <algorithm>
#include <cmath>

#include "ReruVaz/Suite/SaturatingSum.h"
#include "ReruVaz/Suite/SuiteJsonFields.h"

namespace reruvaz {

template <class Self, class Visit>
requires std::same_as<std::remove_const_t<Self>, ZirnRAMOffloadLiveProgress>
void visitFields(Self& progress, Visit&& visit)
{
    visit("timestamp", progress.timestamp);
    visit("isRunning", progress.isRunning);
    visit("isCompletedSummary", progress.isCompletedSummary);
    visit("stepIndex", progress.stepIndex);
    visit("totalSteps", progress.totalSteps);
    visit("fractionCompleted", progress.fractionCompleted);
    visit("phaseTitleEN", progress.phaseTitleEN);
    visit("phaseTitleTR", progress.phaseTitleTR);
    visit("detailEN", progress.detailEN);
    visit("detailTR", progress.detailTR);
    visit("allocatedBytes", progress.allocatedBytes);
    visit("targetBytes", progress.targetBytes);
    visit("frozenAppNames", progress.frozenAppNames);
    visit("livePressure", progress.livePressure);
}

template <class Self, class Visit>
requires std::same_as<std::remove_const_t<Self>, ZirnRAMLiveStatus>
void visitFields(Self& status, Visit&& visit)
{
    visit("timestamp", status.timestamp);
    visit("senderPID", status.senderPID);
    visit("physicalTotalBytes", status.physicalTotalBytes);
    visit("physicalUsedBytes", status.physicalUsedBytes);
    visit("compressedBytes", status.compressedBytes);
    visit("usedPercent", status.usedPercent);
    visit("swapTotalBytes", status.swapTotalBytes);
    visit("swapUsedBytes", status.swapUsedBytes);
    visit("swapFileCount", status.swapFileCount);
    visit("swapEncrypted", status.swapEncrypted);
    visit("pressureLevel", status.pressureLevel);
    visit("healthScore", status.healthScore);
    visit("activeDiskPoolCount", status.activeDiskPoolCount);
    visit("diskPoolVirtualBytes", status.diskPoolVirtualBytes);
    visit("diskPoolActualDiskBytes", status.diskPoolActualDiskBytes);
    visit("diskPoolNames", status.diskPoolNames);
    visit("mountedSparseDiskCount", status.mountedSparseDiskCount);
    visit("sparseDiskVirtualBytes", status.sparseDiskVirtualBytes);
    visit("sparseDiskActualBytes", status.sparseDiskActualBytes);
    visit("sparseDiskNames", status.sparseDiskNames);
    visit("mountedRAMDiskCount", status.mountedRAMDiskCount);
    visit("ramDiskTotalBytes", status.ramDiskTotalBytes);
    visit("ramDiskNames", status.ramDiskNames);
    visit("frozenAppCount", status.frozenAppCount);
    visit("frozenPIDs", status.frozenPIDs);
    visit("reclaimedFromFrozenBytes", status.reclaimedFromFrozenBytes);
    visit("offloadProgress", status.offloadProgress);
}

ZirnRAMOffloadLiveProgress ZirnRAMOffloadLiveProgress::make(ZirnRAMOffloadLiveProgress fields)
{
    fields.totalSteps = std::max<std::int64_t>(fields.totalSteps, 1);
    fields.fractionCompleted
        = std::isnan(fields.fractionCompleted) ? 0.0 : std::clamp(fields.fractionCompleted, 0.0, 1.0);
    return fields;
}

bool ZirnRAMLiveStatus::hasVirtualDiskExpansion() const
{
    return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
}

std::int64_t ZirnRAMLiveStatus::totalVirtualPoolCapacityBytes() const
{
    return saturatingSum({ diskPoolVirtualBytes, sparseDiskVirtualBytes });
}

std::int64_t ZirnRAMLiveStatus::totalVirtualDiskActualBytes() const
{
    return saturatingSum({ diskPoolActualDiskBytes, sparseDiskActualBytes });
}

std::optional<std::string> encodeLiveStatus(const ZirnRAMLiveStatus& status) { return suitejson::encodeRecord(status); }

std::optional<ZirnRAMLiveStatus> decodeRAMLiveStatus(std::string_view text)
{
    return suitejson::decodeRecord<ZirnRAMLiveStatus>(text, suitejson::Leniency::strict);
}

} // namespace reruvaz
