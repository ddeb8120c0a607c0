#include "ReruVaz/Suite/ZirnPulseLiveStatus.h"

#include "ReruVaz/Suite/SuiteJsonFields.h"

namespace reruvaz {

template <class Self, class Visit>
requires std::same_as<std::remove_const_t<Self>, ZirnPulseLiveStatus>
void visitFields(Self& status, Visit&& visit)
{
    visit("timestamp", status.timestamp);
    visit("senderPID", status.senderPID);
    visit("cpuTotalPercent", status.cpuTotalPercent);
    visit("gpuTotalPercent", status.gpuTotalPercent);
    visit("memoryUsedPercent", status.memoryUsedPercent);
    visit("swapUsedBytes", status.swapUsedBytes);
    visit("cpuTempCelsius", status.cpuTempCelsius);
    visit("gpuTempCelsius", status.gpuTempCelsius);
    visit("socTempCelsius", status.socTempCelsius);
    visit("fanMaxRPM", status.fanMaxRPM);
    visit("systemWatts", status.systemWatts);
    visit("healthScore", status.healthScore);
    visit("thermalState", status.thermalState);
    visit("nvmeHealthPercent", status.nvmeHealthPercent);
}

std::optional<double> ZirnPulseLiveStatus::headlineTempCelsius() const
{
    if (cpuTempCelsius)
        return cpuTempCelsius;
    if (socTempCelsius)
        return socTempCelsius;
    return gpuTempCelsius;
}

std::optional<std::string> encodeLiveStatus(const ZirnPulseLiveStatus& status)
{
    return suitejson::encodeRecord(status);
}

std::optional<ZirnPulseLiveStatus> decodePulseLiveStatus(std::string_view text)
{
    return suitejson::decodeRecord<ZirnPulseLiveStatus>(text, suitejson::Leniency::strict);
}

} // namespace reruvaz
