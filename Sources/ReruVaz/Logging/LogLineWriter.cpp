#include "ReruVaz/Logging/LogLineWriter.h"

#include "ReruVaz/Json/JsonWriter.h"

namespace reruvaz {

void appendLogLine(std::string& out, const LogLineFields& fields)
{
    const std::size_t start = out.size();
    // A text standing alone, with no container open, is written the same in the pretty and the
    // compact form, so the kit's writer escapes each value exactly as writeJson would.
    JsonPrettyWriter text(out);
    // The keys in byte order, as writeJson sorts them.
    const std::string_view members[][2] = {
        { R"({"build":)", fields.build },
        { R"(,"category":)", fields.category },
        { R"(,"id":)", fields.id },
        { R"(,"level":)", toRaw(fields.level) },
        { R"(,"message":)", fields.message },
        { R"(,"timestamp":)", fields.timestamp },
        { R"(,"version":)", fields.version },
    };
    try {
        for (const auto& [key, value] : members) {
            out += key;
            text.string(value);
        }
        out += '}';
    } catch (...) {
        out.resize(start); // rethrown: a refused record leaves no half line behind
        throw;
    }
}

} // namespace reruvaz
