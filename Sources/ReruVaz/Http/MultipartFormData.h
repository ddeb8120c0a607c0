#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/Result.h"

namespace reruvaz {

struct MultipartFormError {
    enum class Kind {
        invalidBoundary, // empty, over 70 characters, or outside the characters RFC 2046 allows
        invalidCharacter, // CR, LF or NUL (or '"' in a quoted name) where a header would carry it
        boundaryInContent, // a value or file holds the boundary and would end its part early
    };
    Kind kind;
    std::string detail; // which name or field

    friend bool operator==(const MultipartFormError&, const MultipartFormError&) = default;
};

// Writes a multipart/form-data body (RFC 7578): text fields and files in the order they are
// added, each part's headers CRLF-terminated, then the closing delimiter. Names, file names and
// media types are written as given and therefore checked: a line break in any of them would end
// the part's header early and let its text inject headers or parts. Field values and file bytes
// may hold any byte except that a value must not contain NUL, and neither may contain the
// boundary.
class MultipartFormData {
public:
    static Result<MultipartFormData, MultipartFormError> withBoundary(std::string boundary);

    Result<void, MultipartFormError> addField(std::string_view name, std::string_view value);
    Result<void, MultipartFormError> addFile(std::string_view name, std::string_view filename,
        std::string_view mediaType, std::span<const std::uint8_t> bytes);

    const std::string& boundary() const { return m_boundary; }
    // "multipart/form-data; boundary=<boundary>"
    std::string contentType() const;
    // The body with its closing delimiter; the writer is spent afterwards.
    std::string finish() &&;

private:
    explicit MultipartFormData(std::string boundary)
        : m_boundary(std::move(boundary))
    {
    }

    std::string m_boundary;
    std::string m_body;
};

} // namespace reruvaz
