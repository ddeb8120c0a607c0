#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

namespace zevezazi {

// Why the store refused to write one of its files. Failures of the file system itself (the
// folder cannot be created, the write fails) are thrown as std::filesystem::filesystem_error
// instead; these cases are the store's own refusals to destroy data it could not load whole.
// The detail (file name and reason) is English in every language.
class MailStoreError : public std::runtime_error {
public:
    enum class Case {
        // The file was there at loading but could not be read (permissions, an I/O error, too
        // large) or could not be moved aside after failing to decode, so what the application
        // holds is not its content. It stays as it is until it is moved away or loaded again.
        fileKeptUnloaded,
        // Some records of the file were skipped at loading, and the copy of the original that
        // must exist before it is overwritten could not be made.
        backupFailed,
        // The file would have grown past the size a later loading reads (a very large list of
        // drafts, say); the previous version stays.
        tooLarge,
    };

    static MailStoreError fileKeptUnloaded(std::string detail);
    static MailStoreError backupFailed(std::string detail);
    static MailStoreError tooLarge(std::string detail);

    Case errorCase() const { return m_case; }
    const std::string& detail() const { return m_detail; }

    std::string description(reruvaz::ZirnLanguage language) const;
    // The description in the current interface language.
    std::string errorDescription() const;

private:
    MailStoreError(Case errorCase, std::string detail);

    Case m_case;
    std::string m_detail;
};

} // namespace zevezazi
