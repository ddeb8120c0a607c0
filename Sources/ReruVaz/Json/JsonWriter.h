#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace reruvaz {

enum class JsonStyle {
    // Two-space indentation, "key" : value, one member or element a line.
    pretty,
    // One line, no blanks.
    compact,
};

// Writes a JSON value in the project's one output form: object keys sorted by their UTF-8
// bytes at every depth, "/" escaped as "\/", non-ASCII text written as UTF-8, control
// characters escaped, integers exactly and doubles in their shortest round-trip form
// (an integral double without a fraction). Empty arrays and objects are "[]" and "{}".
std::string writeJson(const nlohmann::json& value, JsonStyle style);

// Appends the pretty form writeJson gives, element by element, without building the value first:
// for large documents of known shape (thousands of records), where the value itself would cost
// more to build and free than the text to write. The caller writes object keys in sorted order;
// the writer takes care of commas, line breaks and indentation.
class JsonPrettyWriter {
public:
    explicit JsonPrettyWriter(std::string& out)
        : m_out(out)
    {
    }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member of the current object; its value follows.
    void key(std::string_view name);
    // Throws std::invalid_argument for text that is not UTF-8, as writeJson does.
    void string(std::string_view text);
    // A string already in this writer's escaped form (the text between its quotes as string()
    // would write it), written as it is: the caller vouches for the form.
    void escapedString(std::string_view escaped);
    // Where the text between the quotes of the last string written lies in the output.
    struct Written {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    Written lastString() const { return m_lastString; }
    // `text` as string() writes it, where its `pieceSize` bytes at `pieceOffset` were written
    // before as a string of their own (`piece`, from lastString()): those are copied from there
    // rather than escaped again. The piece must start and end between whole UTF-8 characters of
    // `text`, and the output before `piece` must be unchanged since.
    void stringWithPiece(std::string_view text, std::size_t pieceOffset, std::size_t pieceSize, Written piece);
    void integer(std::int64_t number);
    void boolean(bool value);
    // A whole value as writeJson writes it, indented to where it stands.
    void value(const nlohmann::json& json);
    // A whole value already in the text this writer gives it where it stands (as an earlier
    // document of the same shape held it at the same depth), written as it is: the caller vouches
    // for the text.
    void writtenValue(std::string_view text);
    // Begins the next value where it stands and gives a writer for that one value, which indents
    // it as if it stood `depth` containers deep: a record written inside a larger document with
    // the very text it has as an element of a top-level array (depth 1), so that its text can be
    // copied from one to the other. The value is written whole before this writer goes on.
    JsonPrettyWriter valueAtDepth(std::size_t depth);

private:
    void beginElement();

    std::string& m_out;
    std::vector<bool> m_hasElements; // per open container
    bool m_afterKey = false;
    Written m_lastString;
};

} // namespace reruvaz
