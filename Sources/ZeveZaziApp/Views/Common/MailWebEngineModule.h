#pragma once

// Finds and loads the browser engine's module (MailWebEngine.h), ahead of the first mail page
// (MailWebEnginePreload) or when it is made. It is looked for only in fixed places: beside the
// program (the build folder), then where an install puts it, relative to the program's folder and
// as configured at build time.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"

namespace zevezazi {

struct MailWebEngine;

class MailWebEngineModule {
public:
    static constexpr const char* fileName = "libzevezazi-webengine.so";

    // While one is held, the warnings Qt gives for its browser engine loaded after the
    // application object are dropped, from whichever thread the load runs on; every other
    // message goes on to the handler before. Made and released on the main thread.
    class QuietLoad {
    public:
        QuietLoad();
        ~QuietLoad();
        QuietLoad(const QuietLoad&) = delete;
        QuietLoad& operator=(const QuietLoad&) = delete;
    };

    // The files the module is looked for at, in order, for a program in `programFolder`.
    static std::vector<std::filesystem::path> searchPaths(const std::filesystem::path& programFolder);
    // The file engine() loads: the one chosen by useModule(), else the first search path that
    // holds a file; none when no search path does.
    static std::optional<std::filesystem::path> moduleFile();
    // Loads the module at `file` and checks that it is of this build; a module once loaded stays.
    // The error says which file failed and why.
    static reruvaz::Result<const MailWebEngine*, std::string> load(const std::filesystem::path& file);
    // Maps `file` with its libraries and runs its warm-up, on the calling thread (a worker), while
    // the caller holds a QuietLoad; a later load() of the same file then only checks and starts
    // it. What fails here is left for that load() to report.
    static void mapAhead(const std::filesystem::path& file);
    // The engine, loaded at the first call (on the main thread) from moduleFile(); none when it
    // cannot be loaded.
    static const MailWebEngine* engine();
    // Whether engine() was called already, loaded or not.
    static bool wasLoadAttempted();
    // Why engine() has none, for the log: what was looked for where, and what failed.
    static const std::string& failure();
    // Makes engine() take the module at `file` instead of searching, and loads it now: the tests
    // load the build's module before their application object, as a linked engine would be.
    static void useModule(const std::filesystem::path& file);

    // Moments of the engine's load and of the first page, for the start-up trace: called with
    // names such as "html-engine-ready", from the main thread or a worker. None by default.
    static void setMomentReporter(std::function<void(std::string_view moment)> report);
    static void reportMoment(std::string_view moment);

private:
    static reruvaz::Result<const MailWebEngine*, std::string> loadAndCheck(const std::filesystem::path& file);
};

} // namespace zevezazi
