#include "ZeveZaziApp/ViewModels/Sending/OutgoingMessageFiles.h"

#include "ReruVaz/Files/FileIO.h"

namespace zevezazi {

namespace {

constexpr std::string_view extension = ".eml";

} // namespace

OutgoingMessageFiles::OutgoingMessageFiles(const std::filesystem::path& dataFolder)
    : m_folder(dataFolder / folderName)
{
}

std::string OutgoingMessageFiles::write(
    const reruvaz::Uuid& draftID, std::span<const std::uint8_t> bytes, std::error_code& error) const
{
    const std::string name = draftID.string() + "." + reruvaz::Uuid::random().string() + std::string(extension);
    error = reruvaz::createPrivateDirectory(m_folder);
    if (!error)
        error = reruvaz::writeFileAtomically(
            m_folder / name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return error ? std::string() : name;
}

std::optional<reruvaz::Uuid> OutgoingMessageFiles::draftOf(std::string_view name)
{
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || !name.ends_with(extension))
        return std::nullopt;
    const auto attempt = name.substr(dot + 1, name.size() - dot - 1 - extension.size());
    if (!reruvaz::Uuid::parse(attempt))
        return std::nullopt;
    const auto draft = reruvaz::Uuid::parse(name.substr(0, dot));
    return draft ? std::optional(*draft) : std::nullopt;
}

std::vector<std::string> OutgoingMessageFiles::namesOf(const reruvaz::Uuid& draftID) const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        const std::string name = entry.path().filename().string();
        if (draftOf(name) == draftID && entry.is_regular_file(error))
            names.push_back(name);
    }
    return names;
}

std::set<reruvaz::Uuid> OutgoingMessageFiles::draftsWithFiles() const
{
    std::set<reruvaz::Uuid> drafts;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        if (const auto draft = draftOf(entry.path().filename().string()); draft && entry.is_regular_file(error))
            drafts.insert(*draft);
    }
    return drafts;
}

std::optional<std::vector<std::uint8_t>> OutgoingMessageFiles::read(std::string_view name) const
{
    auto bytes = reruvaz::readFileBytes(m_folder / name, maxMessageBytes, { .refuseSymbolicLink = true });
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

void OutgoingMessageFiles::removeAllBut(
    const std::set<reruvaz::Uuid>& keptDrafts, const std::set<std::string>& keptNames) const
{
    (void)reruvaz::removeFolderEntries(m_folder, std::filesystem::file_type::regular, [&](const auto& path) {
        const std::string name = path.filename().string();
        if (keptNames.contains(name))
            return false;
        const auto draft = draftOf(name);
        return !draft || !keptDrafts.contains(*draft);
    });
}

} // namespace zevezazi
