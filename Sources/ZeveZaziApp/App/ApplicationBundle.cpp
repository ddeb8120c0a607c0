#include "ZeveZaziApp/App/ApplicationBundle.h"

namespace zevezazi {

reruvaz::ZirnBundle applicationBundle()
{
    // Start from the kit's default so the resource folder rules stay in one place.
    auto bundle = reruvaz::ZirnBundle::main();
    bundle.info["CFBundleName"] = std::string("ZeveZazi");
    bundle.info["CFBundleDisplayName"] = std::string("ZeveZazi");
    bundle.info["CFBundleShortVersionString"] = std::string(ZEVEZAZI_VERSION);
    bundle.info["CFBundleVersion"] = std::string(ZEVEZAZI_BUILD_NUMBER);
    return bundle;
}

} // namespace zevezazi
