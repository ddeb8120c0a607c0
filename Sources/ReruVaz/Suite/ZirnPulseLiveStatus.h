#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"

namespace reruvaz {

// The system monitor ZirnPulse's readings ("zirnpulse-live.json"); values as they stand.
struct ZirnPulseLiveStatus {
    TimePoint timestamp;
    std::int32_t senderPID = 0;
    double cpuTotalPercent = 0;
    double gpuTotalPercent = 0;
    double memoryUsedPercent = 0;
    std::int64_t swapUsedBytes = 0;
    std::optional<double> cpuTempCelsius;
    std::optional<double> gpuTempCelsius;
    std::optional<double> socTempCelsius;
    std::optional<std::int64_t> fanMaxRPM;
    std::optional<double> systemWatts;
    std::int64_t healthScore = 0;
    std::string thermalState;
    std::optional<std::int64_t> nvmeHealthPercent;

    bool isFresh(TimePoint now, double maxAgeSeconds) const
    {
        return suitefiles::isFresh(timestamp, senderPID, now, maxAgeSeconds);
    }
    // The processor's temperature, else the chip's, else the graphics processor's.
    std::optional<double> headlineTempCelsius() const;

    friend bool operator==(const ZirnPulseLiveStatus&, const ZirnPulseLiveStatus&) = default;
};

std::optional<std::string> encodeLiveStatus(const ZirnPulseLiveStatus& status);
std::optional<ZirnPulseLiveStatus> decodePulseLiveStatus(std::string_view text);

} // namespace reruvaz
