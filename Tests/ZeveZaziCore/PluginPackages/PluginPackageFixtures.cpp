#include "PluginPackageFixtures.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/TempDir.h"

namespace zevezazi::test {

namespace {

constexpr const char* zipWriter = R"(import json, struct, sys, zipfile
request = json.load(sys.stdin)
with zipfile.ZipFile(request["path"], "w", zipfile.ZIP_DEFLATED) as archive:
    for entry in request["entries"]:
        info = zipfile.ZipInfo(entry["name"])
        info.compress_type = zipfile.ZIP_DEFLATED
        if entry.get("mode") is not None:
            info.create_system = 3
            info.external_attr = entry["mode"] << 16
        data = bytes(entry["zeros"]) if entry["zeros"] else entry["data"].encode("utf-8")
        archive.writestr(info, data)
def record_size_as_ten(raw, signature, offset):
    at = raw.find(signature)
    while at >= 0:
        raw[at + offset:at + offset + 4] = struct.pack("<I", 10)
        at = raw.find(signature, at + 4)
if request["lie"]:
    raw = bytearray(open(request["path"], "rb").read())
    record_size_as_ten(raw, b"PK\x03\x04", 22)
    record_size_as_ten(raw, b"PK\x01\x02", 24)
    open(request["path"], "wb").write(bytes(raw))
)";

} // namespace

void writeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries, bool lieAboutSizes)
{
    nlohmann::json request { { "path", path.string() }, { "lie", lieAboutSizes },
        { "entries", nlohmann::json::array() } };
    for (const auto& entry : entries) {
        nlohmann::json item { { "name", entry.name }, { "data", entry.data }, { "zeros", entry.repeatZeros } };
        item["mode"] = entry.unixMode ? nlohmann::json(*entry.unixMode) : nlohmann::json();
        request["entries"].push_back(std::move(item));
    }
    const auto result
        = reruvaz::ZirnProcessRunner::run("/usr/bin/python3", { "-c", zipWriter }, { .standardInput = request.dump() });
    if (result.exitCode != 0)
        throw std::runtime_error("zip fixture: " + result.stderrString());
}

std::vector<std::pair<std::string, std::string>> filesBelow(const std::filesystem::path& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.emplace_back(entry.path().lexically_relative(folder).string(), reruvaz::test::readAll(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace zevezazi::test
