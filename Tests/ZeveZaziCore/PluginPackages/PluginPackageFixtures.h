#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Zip archives made at test time with Python's zipfile module, hostile ones included: the
// archive writer under test is never used to make the archives it has to refuse.
namespace zevezazi::test {

struct ZipEntry {
    std::string name;
    std::string data {};
    std::optional<unsigned> unixMode {}; // with the file-type bits; none: no Unix attributes
    std::size_t repeatZeros = 0; // data made of this many zero bytes instead
};

// Writes the archive; with `lieAboutSizes`, every entry's recorded uncompressed size reads 10.
void writeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries, bool lieAboutSizes = false);

// The relative paths and contents of every regular file below `folder`, sorted.
std::vector<std::pair<std::string, std::string>> filesBelow(const std::filesystem::path& folder);

} // namespace zevezazi::test
