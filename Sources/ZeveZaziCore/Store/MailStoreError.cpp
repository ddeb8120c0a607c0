#include "ZeveZaziCore/Store/MailStoreError.h"

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Localization/SystemErrorText.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

std::string mebibytes(std::uint64_t count) { return reruvaz::number::formatInteger(static_cast<std::int64_t>(count)); }

} // namespace

std::string MailStoreError::describe(const Parts& parts, reruvaz::ZirnLanguage language)
{
    using reruvaz::zirnText;
    switch (parts.errorCase) {
    case Case::fileKeptUnloaded:
        return parts.protectedFile ? parts.protectedFile->description(language) : parts.detail;
    case Case::backupFailed: {
        const std::string why = parts.error == std::errc::file_exists
            ? zirnText("too many earlier copies", "önceki kopyaları çok fazla", language)
            : reruvaz::systemErrorText(parts.error, language);
        return zirnText("Not saved, because a backup of the data file could not be made: ",
                   "Veri dosyasının yedeği alınamadığı için kaydedilmedi: ", language)
            + parts.file + " (" + why + ")";
    }
    case Case::tooLarge:
        return zirnText("Not saved, because the data file would grow too large to be loaded again: " + parts.detail,
            "Veri dosyası yeniden yüklenemeyecek kadar büyüyeceği için kaydedilmedi: " + parts.file + " "
                + mebibytes(parts.wouldHoldMiB) + " MiB tutacaktı, en çok " + mebibytes(parts.maxMiB) + " MiB olabilir",
            language);
    }
    return parts.detail;
}

MailStoreError::MailStoreError(Parts parts)
    : std::runtime_error(describe(parts, reruvaz::ZirnLanguage::en))
    , m_parts(std::move(parts))
{
}

MailStoreError MailStoreError::fileKeptUnloaded(MailStoreProtectedFile file, std::string detail)
{
    return MailStoreError(Parts { Case::fileKeptUnloaded, std::move(detail), std::move(file), {}, {}, 0, 0 });
}

MailStoreError MailStoreError::backupFailed(const std::filesystem::path& file, std::error_code error)
{
    const std::string name = file.filename().string();
    std::string detail
        = name + ": " + (error == std::errc::file_exists ? std::string("too many earlier copies") : error.message());
    return MailStoreError(Parts { Case::backupFailed, std::move(detail), std::nullopt, file.string(), error, 0, 0 });
}

MailStoreError MailStoreError::tooLarge(std::string_view fileName, std::uint64_t wouldHoldMiB, std::uint64_t maxMiB)
{
    std::string detail = std::string(fileName) + " would hold " + mebibytes(wouldHoldMiB) + " MiB, more than the "
        + mebibytes(maxMiB) + " MiB it may have";
    return MailStoreError(
        Parts { Case::tooLarge, std::move(detail), std::nullopt, std::string(fileName), {}, wouldHoldMiB, maxMiB });
}

std::string MailStoreError::description(reruvaz::ZirnLanguage language) const { return describe(m_parts, language); }

std::string MailStoreError::errorDescription() const { return description(reruvaz::language::current()); }

} // namespace zevezazi
