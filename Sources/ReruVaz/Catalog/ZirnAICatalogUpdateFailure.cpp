#include "ReruVaz/Catalog/ZirnAICatalogUpdateFailure.h"

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

std::string ZirnAICatalogUpdateFailure::description(ZirnLanguage language) const
{
    std::string reasonEN;
    std::string reasonTR;
    if (statusCode) {
        reasonEN = "the server answered HTTP " + std::to_string(*statusCode);
        reasonTR = "sunucu HTTP " + std::to_string(*statusCode) + " yanıtı verdi";
    } else if (notACatalog) {
        reasonEN = "the answer was not a model catalog";
        reasonTR = "yanıt bir model kataloğu değildi";
    } else {
        reasonEN = transportEN;
        reasonTR = transportTR;
    }
    while (!reasonEN.empty() && reasonEN.back() == '.')
        reasonEN.pop_back();
    while (!reasonTR.empty() && reasonTR.back() == '.')
        reasonTR.pop_back();
    return zirnText("The catalog could not be updated from " + host + " (" + reasonEN
            + "). The list shows the catalog in use; try again later.",
        "Katalog " + host + " adresinden güncellenemedi (" + reasonTR
            + "). Liste kullanımdaki kataloğu gösteriyor; daha sonra yeniden deneyin.",
        language);
}

} // namespace reruvaz
