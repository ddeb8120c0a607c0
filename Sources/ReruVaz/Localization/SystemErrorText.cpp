#include "ReruVaz/Localization/SystemErrorText.h"

#include <cerrno>
#include <cstring>

#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

namespace {

struct ErrorText {
    int code;
    const char* tr;
};

// The English side is the C library's message, so a language pack that translated it is used.
constexpr ErrorText errorTexts[] = {
    { EACCES, "erişim izni yok" },
    { EPERM, "işleme izin verilmiyor" },
    { ENOENT, "böyle bir dosya ya da klasör yok" },
    { EIO, "giriş/çıkış hatası" },
    { ENOSPC, "aygıtta boş yer kalmadı" },
    { EDQUOT, "disk kotası aşıldı" },
    { EROFS, "salt okunur dosya sistemi" },
    { EISDIR, "bir klasör" },
    { ENOTDIR, "bir klasör değil" },
    { EEXIST, "dosya zaten var" },
    { EFBIG, "dosya çok büyük" },
    { ENAMETOOLONG, "dosya adı çok uzun" },
    { ELOOP, "çok fazla sembolik bağlantı düzeyi" },
    { EMFILE, "açık dosya sayısı çok fazla" },
    { ENFILE, "sistemde açık dosya sayısı çok fazla" },
    { EBUSY, "aygıt ya da kaynak meşgul" },
    { EXDEV, "aygıtlar arası bağlantı geçersiz" },
    { ENOMEM, "bellek yetersiz" },
    { ESTALE, "dosya tanıtıcısı eskimiş" },
    { ETXTBSY, "metin dosyası meşgul" },
    { EINVAL, "geçersiz bağımsız değişken" },
};

std::string errorSymbol(int code)
{
    if (const char* name = ::strerrorname_np(code))
        return name;
    return std::to_string(code);
}

} // namespace

std::string systemErrorText(const std::error_code& error, ZirnLanguage language)
{
    const std::string english = error.message();
    const bool systemError = error.category() == std::generic_category() || error.category() == std::system_category();
    for (const ErrorText& text : errorTexts) {
        if (systemError && error.value() == text.code)
            return zirnText(english, text.tr, language);
    }
    return zirnText(english,
        "sistem hatası " + (systemError ? errorSymbol(error.value()) : std::to_string(error.value())), language);
}

} // namespace reruvaz
