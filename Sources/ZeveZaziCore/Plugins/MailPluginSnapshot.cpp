#include "ZeveZaziCore/Plugins/MailPluginSnapshot.h"

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

std::string MailPluginSnapshot::description(reruvaz::ZirnLanguage language) const
{
    return reruvaz::zirnText(descriptionEN, descriptionTR.empty() ? descriptionEN : descriptionTR, language);
}

} // namespace zevezazi
