#include "ReruVaz/Credits/ZirnPKCECrypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>

#include "ReruVaz/Credits/ZirnCreditsError.h"
#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz::ZirnPKCECrypto {

std::string base64URL(std::string_view bytes)
{
    std::string text = base64::encoded(bytes);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::string randomBase64URL(std::size_t byteCount)
{
    std::string bytes(byteCount, '\0');
    if (byteCount > 0
        && (byteCount > static_cast<std::size_t>(INT_MAX)
            || RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(byteCount)) != 1)) {
        throw ZirnCreditsError::signInFailed(zirnText("Could not create a secure random value for the sign-in.",
            "Oturum açma için güvenli rastgele değer üretilemedi.", language::current()));
    }
    return base64URL(bytes);
}

std::string sha256Base64URL(std::string_view text)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw ZirnCreditsError::signInFailed("SHA-256 is not available.");
    return base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

} // namespace reruvaz::ZirnPKCECrypto
