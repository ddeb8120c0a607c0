#include "ZeveZaziApp/Views/Common/MailWebEngineModule.h"

#include <QString>
#include <QtGlobal>

#include <dlfcn.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "ZeveZaziApp/Views/Common/MailWebEngine.h"

namespace zevezazi {

namespace {

struct LoadState {
    std::optional<std::filesystem::path> chosenFile;
    bool attempted = false;
    const MailWebEngine* engine = nullptr;
    std::string failure;
};

LoadState& loadState()
{
    static LoadState state;
    return state;
}

// Qt warns when its browser engine is initialised after the application object: the engine then
// makes its shared OpenGL context as it loads, before its first page (MailWebEngineEntry.cpp),
// and no OpenGL context exists before that one (the window is drawn in software), which is what
// those checks are about. Those warnings are dropped while a QuietLoad is held; every other
// message goes on to the handler before. The first of them comes from a static constructor, on
// the thread that maps the module.
constexpr const char* lateInitialisationWarnings[] = {
    "Qt WebEngine seems to be initialized from a plugin",
    "QtWebEngineQuick::initialize() called with QCoreApplication object already created",
    "Attribute Qt::AA_ShareOpenGLContexts must be set before QCoreApplication is created",
};

// Both changed on the main thread only, while no load runs on a worker: a worker's load starts
// after its QuietLoad is made and ends before it is released.
QtMessageHandler handlerBeforeLoad = nullptr;
int quietLoads = 0;

void dropLateInitialisationWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg)
        for (const char* warning : lateInitialisationWarnings)
            if (message.startsWith(QLatin1String(warning)))
                return;
    handlerBeforeLoad(type, context, message);
}

std::function<void(std::string_view)>& momentReporter()
{
    static std::function<void(std::string_view)> report;
    return report;
}

// Where engine() may find the module: the file chosen by useModule(), else every search path.
std::vector<std::filesystem::path> candidateFiles()
{
    if (const auto& chosen = loadState().chosenFile)
        return { *chosen };
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return MailWebEngineModule::searchPaths(error ? std::filesystem::path(".") : program.parent_path());
}

} // namespace

std::vector<std::filesystem::path> MailWebEngineModule::searchPaths(const std::filesystem::path& programFolder)
{
    std::vector<std::filesystem::path> paths { programFolder / fileName };
    const auto add = [&](const std::filesystem::path& path) {
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    };
    add((programFolder / ZEVEZAZI_WEBENGINE_FROM_PROGRAM / fileName).lexically_normal());
    add(std::filesystem::path(ZEVEZAZI_WEBENGINE_INSTALL_FOLDER) / fileName);
    return paths;
}

MailWebEngineModule::QuietLoad::QuietLoad()
{
    if (quietLoads++ == 0)
        handlerBeforeLoad = qInstallMessageHandler(dropLateInitialisationWarnings);
}

MailWebEngineModule::QuietLoad::~QuietLoad()
{
    if (--quietLoads == 0)
        qInstallMessageHandler(handlerBeforeLoad);
}

reruvaz::Result<const MailWebEngine*, std::string> MailWebEngineModule::load(const std::filesystem::path& file)
{
    const QuietLoad quiet;
    return loadAndCheck(file);
}

void MailWebEngineModule::mapAhead(const std::filesystem::path& file)
{
    reportMoment("html-engine-load-started");
    // The same flags as loadAndCheck(): the mapping found there is this one, bound already.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    if (const auto warmUp = reinterpret_cast<MailWebEngineWarmUp>(::dlsym(handle, mailWebEngineWarmUpName)))
        warmUp();
}

reruvaz::Result<const MailWebEngine*, std::string> MailWebEngineModule::loadAndCheck(const std::filesystem::path& file)
{
    // Bound now, not at first call: a module that does not fit the libraries here fails to load
    // with the name of what is missing, instead of ending the program later.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        return reruvaz::fail(std::string(reason ? reason : file.string() + ": cannot be loaded"));
    }
    const auto entry = reinterpret_cast<MailWebEngineEntry>(::dlsym(handle, mailWebEngineEntryName));
    if (!entry)
        return reruvaz::fail(
            file.string() + " has no " + mailWebEngineEntryName + "(): it is not ZeveZazi's HTML view module");
    const MailWebEngine* engine = entry();
    if (!engine || engine->version != MailWebEngine::currentVersion || !engine->makePage)
        return reruvaz::fail(file.string() + " belongs to another build of ZeveZazi (interface "
            + std::to_string(engine ? engine->version : 0) + ", this program needs "
            + std::to_string(MailWebEngine::currentVersion) + ")");
    return engine;
}

std::optional<std::filesystem::path> MailWebEngineModule::moduleFile()
{
    for (const auto& path : candidateFiles()) {
        std::error_code error;
        if (std::filesystem::exists(path, error))
            return path;
    }
    return std::nullopt;
}

const MailWebEngine* MailWebEngineModule::engine()
{
    auto& state = loadState();
    if (state.attempted)
        return state.engine;
    state.attempted = true;
    if (const auto file = moduleFile()) {
        reportMoment("html-engine-load-started");
        auto loaded = load(*file);
        if (loaded) {
            state.engine = *loaded;
            return state.engine;
        }
        state.failure = "The HTML view's module could not be loaded: " + loaded.error();
        return nullptr;
    }
    std::string tried;
    for (const auto& path : candidateFiles())
        tried += (tried.empty() ? "" : ", ") + path.string();
    state.failure = "The HTML view's module was not found at " + tried + ". Reinstall ZeveZazi.";
    return nullptr;
}

bool MailWebEngineModule::wasLoadAttempted() { return loadState().attempted; }

const std::string& MailWebEngineModule::failure() { return loadState().failure; }

void MailWebEngineModule::setMomentReporter(std::function<void(std::string_view moment)> report)
{
    momentReporter() = std::move(report);
}

void MailWebEngineModule::reportMoment(std::string_view moment)
{
    if (const auto& report = momentReporter())
        report(moment);
}

void MailWebEngineModule::useModule(const std::filesystem::path& file)
{
    LoadState chosen;
    chosen.chosenFile = file;
    loadState() = std::move(chosen);
    engine();
}

} // namespace zevezazi
