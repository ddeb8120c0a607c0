#pragma once

// For widget tests that draw the studio header: the version the program itself installs at start
// (the project's version and build number from CMake), so the pictures show what users see and
// not the kit's stand-in. Only the two version values of the kit's main bundle change. Call at
// static initialisation:
//     const bool buildVersionShown = zevezazi::test::installBuildVersion();

#include <utility>

#include "ReruVaz/Files/ZirnBundle.h"
#include "ZeveZaziApp/App/ApplicationBundle.h"

namespace zevezazi::test {

inline bool installBuildVersion()
{
    reruvaz::ZirnBundle bundle = reruvaz::ZirnBundle::main();
    const reruvaz::ZirnBundle program = applicationBundle();
    for (const char* key : { "CFBundleShortVersionString", "CFBundleVersion" })
        if (const auto found = program.info.find(key); found != program.info.end())
            bundle.info[key] = found->second;
    reruvaz::ZirnBundle::setMain(std::move(bundle));
    return true;
}

} // namespace zevezazi::test
