#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "ZeveZaziCore/Store/MailStoreProtectedFile.h"

namespace zevezazi {

// What loading one data file could not do as it should, for the user to be told: their data is
// at stake, and a log line alone leaves them wondering where their mail went.
struct MailStoreLoadNotice {
    enum class Kind {
        // Parts of the file were damaged: the `keptRecords` whole records around the damage were
        // loaded, and the file as it was found is kept at `keptCopy` (none when that copy could
        // not be made yet: the file is then not replaced until it can be).
        damaged,
        // The file could not be used at all (damaged throughout, or too large to read): it was
        // moved to `keptCopy` and its default is used. (A journal whose changes went on with the
        // messages before it was found not to belong is copied there instead, and goes once the
        // messages are saved whole.)
        setAside,
        // The file is there but could not be read, or could not be used nor moved aside
        // (`reason`): its default is used, and it is left as it is and never overwritten until
        // the person takes the step `protectedFile` names.
        unreadable,
        // The messages journal was found shorter than where its entries were noted to end, over
        // the same messages file, when the sync marks were last saved: removed or cut by another
        // program while the store was closed, it lost the newest changes to the messages, some
        // of them already on the servers. The `keptRecords` messages were loaded, and what was
        // left of it is kept at `keptCopy` (none when nothing was left, or when the copy waits for
        // the next save, as for damaged).
        shortened,
    };
    Kind kind = Kind::damaged;
    std::string fileName;
    std::size_t keptRecords = 0;
    std::optional<std::filesystem::path> keptCopy;
    std::string reason; // English, for the log: what was wrong
    std::optional<MailStoreProtectedFile> protectedFile = std::nullopt; // for unreadable

    friend bool operator==(const MailStoreLoadNotice&, const MailStoreLoadNotice&) = default;
};

} // namespace zevezazi
