#include "ReruVaz/Suite/ZirnKillLiveStatus.h"

#include "ReruVaz/Suite/SuiteJsonFields.h"

namespace reruvaz {

template <class Self, class Visit>
requires std::same_as<std::remove_const_t<Self>, ZirnKillLiveStatus>
void visitFields(Self& status, Visit&& visit)
{
    visit("timestamp", status.timestamp);
    visit("senderPID", status.senderPID);
    visit("totalProcessCount", status.totalProcessCount);
    visit("unresponsiveCount", status.unresponsiveCount);
    visit("problematicCount", status.problematicCount);
    visit("unresponsiveAppNames", status.unresponsiveAppNames);
    visit("memoryLeakCount", status.memoryLeakCount);
    visit("autoFrozenPIDs", status.autoFrozenPIDs);
    visit("activeFocusProfileName", status.activeFocusProfileName);
    visit("reclaimedFocusBytes", status.reclaimedFocusBytes);
    visit("listeningPortCount", status.listeningPortCount);
}

std::optional<std::string> encodeLiveStatus(const ZirnKillLiveStatus& status)
{
    return suitejson::encodeRecord(status);
}

std::optional<ZirnKillLiveStatus> decodeKillLiveStatus(std::string_view text)
{
    return suitejson::decodeRecord<ZirnKillLiveStatus>(text, suitejson::Leniency::strict);
}

} // namespace reruvaz
