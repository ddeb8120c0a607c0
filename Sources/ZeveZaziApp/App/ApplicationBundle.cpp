#include "ZeveZaziApp/App/ApplicationBundle.h"

namespace zevezazi {

reruvaz::ZirnBundle applicationBundle()
{
    // Start from the kit's default so the resource folder rules stay in one place.
    auto bundle = reruvaz::ZirnBundle::main();
    // Also the desktop entry's name and the name on the session bus.
    bundle.info["CFBundleIdentifier"] = std::string("com.davovav.zevezazi");
    bundle.info["CFBundleName"] = std::string("ZeveZazi");
    bundle.info["CFBundleDisplayName"] = std::string("ZeveZazi");
    bundle.info["CFBundleShortVersionString"] = std::string(ZEVEZAZI_VERSION);
    bundle.info["CFBundleVersion"] = std::string(ZEVEZAZI_BUILD_NUMBER);
    return bundle;
}

} // namespace zevezazi
