#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ReruVaz/Files/ZirnBundle.h"
#include "Support/TempDir.h"

namespace reruvaz::test {

// The four kinds of pack folder under one temporary root: the data home (shared and custom
// folders) and the main bundle's resources point into it while the object lives.
class PackFolders {
public:
    PackFolders()
    {
        ZirnBundle bundle;
        bundle.resourceDirectory = m_root.path() / "bundle";
        ZirnBundle::setMain(bundle);
    }
    ~PackFolders() { ZirnBundle::setMain(ZirnBundle {}); }
    PackFolders(const PackFolders&) = delete;
    PackFolders& operator=(const PackFolders&) = delete;

    std::filesystem::path registered() const { return m_root.path() / "registered"; }
    std::filesystem::path custom() const { return shared() / "Custom"; }
    std::filesystem::path bundle() const { return m_root.path() / "bundle" / "Localizations"; }
    std::filesystem::path shared() const { return m_root.path() / "data" / "Davovav" / "Localizations"; }

    static void write(const std::filesystem::path& folder, std::string_view name, std::string_view bytes)
    {
        std::filesystem::create_directories(folder);
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + (folder / name).string());
    }

private:
    TempDir m_root;
    ScopedEnv m_dataHome { "XDG_DATA_HOME", (m_root.path() / "data").c_str() };
};

} // namespace reruvaz::test
