#include "ReruVaz/Credits/ZirnCreditsTokenFile.h"

#include <nlohmann/json.hpp>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"

namespace reruvaz::ZirnCreditsTokenFile {

std::string tokenKey(std::string_view gatewayURL) { return "account-token " + std::string(gatewayURL); }

std::optional<Members> read(const std::filesystem::path& file)
{
    const auto bytes = readFile(file, maxFileBytes);
    if (!bytes)
        return std::nullopt;
    const auto json = readJsonOrDiscarded(*bytes);
    if (!json.is_object())
        return std::nullopt;
    Members members;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string())
            return std::nullopt;
        members.emplace(key, value.get<std::string>());
    }
    return members;
}

std::error_code write(const Members& members, const std::filesystem::path& file)
{
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (auto error = createPrivateDirectory(folder))
        return error;
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : members)
        json[key] = value;
    std::string bytes;
    try {
        bytes = writeJson(json, JsonStyle::pretty);
    } catch (const std::invalid_argument&) {
        // A member that is not UTF-8 (planted by hand) cannot be written back faithfully.
        return std::make_error_code(std::errc::illegal_byte_sequence);
    }
    return writeFileAtomically(file, bytes, privateFilePerms);
}

} // namespace reruvaz::ZirnCreditsTokenFile
