#include "ReruVaz/Localization/ZirnLanguageChoice.h"

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

std::string zirnLanguageChoiceNotKeptDescription(const std::error_code& error, ZirnLanguage language)
{
    return zirnText("The language choice could not be saved (" + error.message()
            + "). It applies until the app is closed; check that the settings folder can be written.",
        "Dil seçimi kaydedilemedi (" + error.message()
            + "). Uygulama kapanana kadar geçerli; ayarlar klasörünün yazılabilir olduğunu denetleyin.",
        language);
}

} // namespace reruvaz
