#pragma once

#include <string>

namespace reruvaz {

// Why a JSON record, list or document could not be read (see JsonFields.h): the path of the
// offending key from the top of the value that was read ("models[3].capabilities.audioOutput")
// and what was wrong with it. Records are all or nothing, so the first fault is the one reported.
struct JsonFieldError {
    enum class Problem {
        notJson, // the bytes are no JSON text; `detail` says where
        missing, // a required key is absent
        null, // a required key holds null
        wrongType, // the value has another JSON type
        notIntegral, // an integer field holds a fraction or a number outside 64 bits
        unknownValue, // a text that names no case of an enumeration
    };
    Problem problem = Problem::missing;
    std::string keyPath;
    std::string detail;

    // English, for logs: "models[3].contextWindow: expected an integer".
    std::string message() const;

    friend bool operator==(const JsonFieldError&, const JsonFieldError&) = default;
};

} // namespace reruvaz
