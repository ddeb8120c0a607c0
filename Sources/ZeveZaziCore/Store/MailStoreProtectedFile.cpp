#include "ZeveZaziCore/Store/MailStoreProtectedFile.h"

#include "ReruVaz/Localization/SystemErrorText.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

// Moving the file out of the data folder ends every refusal; making it readable is offered only
// where permissions are what failed: an I/O error or a folder in the file's place is not cured
// by them.
std::string stepAfter(const MailStoreProtectedFile& file, reruvaz::ZirnLanguage language)
{
    const bool permissions = file.reason == MailStoreProtectedFile::Reason::unreadable
        && (file.error == std::errc::permission_denied || file.error == std::errc::operation_not_permitted);
    const std::string mailEn = file.holdsMail ? " and fetches the rest of your mail again from the server" : "";
    const std::string mailTr = file.holdsMail ? " ve postalarınızın kalanını sunucudan yeniden alır" : "";
    if (permissions)
        return zirnText("Make the file readable or move it out of the data folder, then restart ZeveZazi: it starts "
                        "from what it can read"
                + mailEn + ".",
            "Dosyayı okunabilir yapın ya da veri klasörünün dışına taşıyın, sonra ZeveZazi'yi yeniden başlatın: "
            "okuyabildiklerinden başlar"
                + mailTr + ".",
            language);
    return zirnText(
        "Move the file out of the data folder, then restart ZeveZazi: it starts from what it can read" + mailEn + ".",
        "Dosyayı veri klasörünün dışına taşıyın, sonra ZeveZazi'yi yeniden başlatın: okuyabildiklerinden başlar"
            + mailTr + ".",
        language);
}

} // namespace

std::string MailStoreProtectedFile::description(reruvaz::ZirnLanguage language) const
{
    const std::string where = path.string();
    const std::string why = reruvaz::systemErrorText(error, language);
    switch (reason) {
    case Reason::unreadable:
        return zirnText("ZeveZazi could not read " + where + " (" + why + "), so it saves nothing over it. ",
                   "ZeveZazi " + where + " dosyasını okuyamadı (" + why
                       + "); bu yüzden üzerine hiçbir şey kaydetmiyor. ",
                   language)
            + stepAfter(*this, language);
    case Reason::notMovableAside:
        return zirnText("ZeveZazi could not use " + where + " and could not move it aside (" + why
                       + "), so it saves nothing over it. ",
                   "ZeveZazi " + where + " dosyasını kullanamadı ve bir kenara taşıyamadı (" + why
                       + "); bu yüzden üzerine hiçbir şey kaydetmiyor. ",
                   language)
            + stepAfter(*this, language);
    case Reason::readingStopped:
        return zirnText("The reading of " + where
                + " stopped before its end, so nothing is saved over it. Restart ZeveZazi: it reads the file whole.",
            where
                + " dosyasının okunması sonuna varmadan durdu; bu yüzden üzerine hiçbir şey kaydedilmiyor. ZeveZazi'yi "
                  "yeniden başlatın: dosyayı baştan sona okur.",
            language);
    }
    return where;
}

} // namespace zevezazi
