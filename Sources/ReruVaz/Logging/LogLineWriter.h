#pragma once

#include <string>
#include <string_view>

#include "ReruVaz/Logging/ZirnLogEntry.h"

namespace reruvaz {

// The fields of one log line, as views of texts the caller keeps.
struct LogLineFields {
    std::string_view id;
    std::string_view timestamp;
    ZirnLogLevel level = ZirnLogLevel::info;
    std::string_view category;
    std::string_view message;
    std::string_view version;
    std::string_view build;
};

// Appends the file form of one record to `out`, without a line feed: the bytes writeJson gives for
// ZirnLogEntry::toJSON in the compact form, written straight into the caller's buffer. Building
// the JSON value first (a map of seven copied texts, then two passes over it) cost more than the
// record's four system calls together. Throws std::invalid_argument for text that is not UTF-8,
// as writeJson does, and then leaves `out` as it was.
void appendLogLine(std::string& out, const LogLineFields& fields);

} // namespace reruvaz
