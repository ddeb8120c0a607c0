#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "ZeveZaziCore/Store/MailStoreProtectedFile.h"

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

namespace zevezazi {

// Why the store refused to write one of its files. Failures of the file system itself (the
// folder cannot be created, the write fails) are thrown as std::filesystem::filesystem_error
// instead; these cases are the store's own refusals to destroy data it could not load whole.
// The detail (file name and reason) is English in every language, for the log; the description
// is the person's.
class MailStoreError : public std::runtime_error {
public:
    enum class Case {
        // The file was there at loading but could not be read (permissions, an I/O error) or
        // could not be moved aside after failing to decode, so what the application holds is not
        // its content. It stays as it is until it is moved away or loaded again.
        fileKeptUnloaded,
        // Some records of the file were skipped at loading, and the copy of the original that
        // must exist before it is overwritten could not be made.
        backupFailed,
        // The file would have grown past the size a later loading reads (a very large list of
        // drafts, say); the previous version stays.
        tooLarge,
    };

    static MailStoreError fileKeptUnloaded(MailStoreProtectedFile file, std::string detail);
    // `error` is file_exists when every name a copy may take is taken by earlier copies.
    static MailStoreError backupFailed(const std::filesystem::path& file, std::error_code error);
    static MailStoreError tooLarge(std::string_view fileName, std::uint64_t wouldHoldMiB, std::uint64_t maxMiB);

    Case errorCase() const { return m_parts.errorCase; }
    const std::string& detail() const { return m_parts.detail; }
    // For fileKeptUnloaded: the file protected, which may be another than the one refused (the
    // journal of the messages file), and the step that ends the refusal.
    const std::optional<MailStoreProtectedFile>& protectedFile() const { return m_parts.protectedFile; }

    std::string description(reruvaz::ZirnLanguage language) const;
    // The description in the current interface language.
    std::string errorDescription() const;

private:
    struct Parts {
        Case errorCase;
        std::string detail;
        std::optional<MailStoreProtectedFile> protectedFile;
        std::string file; // backupFailed: its path; tooLarge: its name
        std::error_code error; // backupFailed
        std::uint64_t wouldHoldMiB = 0; // tooLarge
        std::uint64_t maxMiB = 0; // tooLarge
    };
    explicit MailStoreError(Parts parts);
    static std::string describe(const Parts& parts, reruvaz::ZirnLanguage language);

    Parts m_parts;
};

} // namespace zevezazi
