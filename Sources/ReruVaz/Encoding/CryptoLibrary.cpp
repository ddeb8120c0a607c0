#include "ReruVaz/Encoding/CryptoLibrary.h"

#include <openssl/ssl.h>

namespace reruvaz {

bool initialiseCryptoLibrary() { return OPENSSL_init_ssl(0, nullptr) == 1; }

} // namespace reruvaz
