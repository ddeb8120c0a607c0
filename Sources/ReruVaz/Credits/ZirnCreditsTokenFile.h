#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The credit account's token file: one JSON object mapping token keys to texts, shared by the
// maker's applications (and, in its legacy place, by the sibling application BrannickSEO). Members
// this process does not own are always written back unchanged.
namespace reruvaz::ZirnCreditsTokenFile {

using Members = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view fileName = "account.json";
// Far above any real file (a few tokens); a bigger file counts as damaged rather than being read
// into memory.
inline constexpr std::size_t maxFileBytes = 1024 * 1024;

// "account-token " followed by the gateway base URL exactly as resolved.
std::string tokenKey(std::string_view gatewayURL);

// The members when the file is one JSON object whose values are all texts; none when it is
// missing, unreadable, too big or anything else.
std::optional<Members> read(const std::filesystem::path& file);

// Writes the members as pretty-printed JSON with sorted keys. The folder (and any missing parent)
// is made 0700 first, the file is created 0600 under a temporary name and renamed over the target,
// so neither a reader in another process nor another user ever sees a partial or readable file.
[[nodiscard]] std::error_code write(const Members& members, const std::filesystem::path& file);

} // namespace reruvaz::ZirnCreditsTokenFile
