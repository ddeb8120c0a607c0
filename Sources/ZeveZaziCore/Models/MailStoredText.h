#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zevezazi {

// Why a text left in its file could not be read back: the file changed on disk since it was
// loaded, or reading it failed.
class MailStoredTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that holds texts in their JSON string form (the messages file as the store loaded it),
// for reading them back when they are needed.
class MailStoredTextFile {
public:
    virtual ~MailStoredTextFile() = default;
    // The `length` bytes at `offset`: the text of a JSON string between its quotes, checked to
    // still stand where it stood at loading. Throws MailStoredTextError when they cannot be read
    // or the file is no longer the one loaded. Safe on any thread.
    virtual std::string readEscaped(std::uint64_t offset, std::size_t length) const = 0;
    // Asks for the `length` bytes at `offset` to be read ahead in one sweep for the readEscaped
    // calls that follow. Only a hint: a file that cannot take it ignores it.
    virtual void readAhead(std::uint64_t offset, std::uint64_t length) const
    {
        static_cast<void>(offset);
        static_cast<void>(length);
    }
};

// An optional text of a stored message that may stay in the messages file it was loaded from
// until it is read: the bodies and the raw-source preview are nearly all of a stored message,
// and only the reader shows them, one message at a time (the search folds the plain-text body
// once, after the start). A text made in memory stays
// there, on its own or as a piece of a longer text it shares (a body that is a piece of the raw
// source kept as the preview). Either way it is immutable, so copies share the file or the shared
// text, and never copy a text they do not own.
class MailStoredText {
public:
    MailStoredText() = default;
    MailStoredText(std::nullopt_t) { }
    MailStoredText(std::string text);
    MailStoredText(const char* text);
    MailStoredText(std::optional<std::string> text);

    // A text of `size` bytes whose JSON string form, exactly as the store's writer writes it, is
    // the `length` bytes at `offset` of `file`.
    static MailStoredText inFile(
        std::shared_ptr<const MailStoredTextFile> file, std::uint64_t offset, std::size_t length, std::size_t size);
    // The `size` bytes at `offset` of `whole`, held in memory without a copy of their own; `whole`
    // lives as long as a text sharing it does. The range must lie within `whole`.
    static MailStoredText sharing(std::shared_ptr<const std::string> whole, std::size_t offset, std::size_t size);
    // All of `whole`, shared as above.
    static MailStoredText sharing(std::shared_ptr<const std::string> whole);

    bool has_value() const { return m_present; }
    explicit operator bool() const { return m_present; }
    // Whether the text is left in its file (reading it reads the file).
    bool isInFile() const { return m_inFile; }
    // Known without reading the file; 0 when there is no text.
    std::size_t size() const { return m_holder ? m_size : m_text.size(); }
    bool empty() const { return size() == 0; }

    // The text, empty when there is none. Reads it from its file when it was left there, and
    // throws MailStoredTextError when that fails.
    std::string value() const;
    // The text without copying one held in memory: a view of it, or of `storage`, into which a
    // text left in its file is read. Throws as value() does.
    std::string_view view(std::string& storage) const;
    // The text when it is held in memory; none when it is left in its file or there is none.
    std::optional<std::string_view> inMemory() const
    {
        if (!m_present || m_inFile)
            return std::nullopt;
        return memoryView();
    }
    // The text, or none when there is none; throws as value() does.
    std::optional<std::string> optional() const;
    // The JSON string form of a text left in its file, as it stands there (between the quotes);
    // none for a text in memory. Throws as value() does.
    std::optional<std::string> escapedInFile() const;

    void reset() { *this = MailStoredText(); }

    // Where this text lies within `whole` when both are pieces of one text held in memory (a body
    // shared with the raw-source preview, say); none otherwise.
    std::optional<std::size_t> offsetWithin(const MailStoredText& whole) const;

    // Whether `other` is known to be this text without reading a file: both absent, both held in
    // memory and equal, or both at one place of one file. Texts that only a read could tell equal
    // are not.
    bool isKnownSame(const MailStoredText& other) const;

    // Has the files holding those of `texts` left in one read them ahead, texts close together in
    // one sweep, before a pass reads them one by one: from a file larger than the page cache each
    // read alone is a seek, and a million of them cost many times the whole file read in order.
    static void readAhead(std::span<const MailStoredText* const> texts);

    // Equal texts, or both absent. Texts at the same place of the same file are equal without
    // reading it; a text that cannot be read equals no other.
    friend bool operator==(const MailStoredText& a, const MailStoredText& b);
    friend bool operator==(const MailStoredText& a, const std::optional<std::string>& b);
    friend bool operator==(const MailStoredText& a, const std::string& b) { return a == std::optional<std::string>(b); }
    friend bool operator==(const MailStoredText& a, const char* b) { return a == std::optional<std::string>(b); }

private:
    // The text held in memory, its own or shared.
    std::string_view memoryView() const
    {
        return m_holder ? std::string_view(*static_cast<const std::string*>(m_holder.get()))
                              .substr(static_cast<std::size_t>(m_offset), m_size)
                        : std::string_view(m_text);
    }
    // The file holding the text; null for a text in memory or none.
    const MailStoredTextFile* file() const
    {
        return m_inFile ? static_cast<const MailStoredTextFile*>(m_holder.get()) : nullptr;
    }

    std::string m_text; // a text in memory of its own
    // Or the file holding it (m_inFile), or the std::string it is a piece of (m_offset, m_size):
    // one slot for both, as a million loaded messages keep three texts each.
    std::shared_ptr<const void> m_holder;
    std::uint64_t m_offset = 0; // in the shared text or the file
    std::size_t m_length = 0; // of the JSON string form
    std::size_t m_size = 0; // of the text, when shared or in a file
    bool m_present = false;
    bool m_inFile = false;
};

// The decoded text of a JSON string form as MailStoredTextFile::readEscaped gives it. Throws
// MailStoredTextError when it is not one.
std::string decodeEscapedJsonText(std::string_view escaped);

// Whether `escaped`, a checked JSON string form, is exactly what the store's writer writes for the
// text it stands for (so copying it is writing the text): every "/" escaped, and no other escape
// than the writer's own. A file written by hand may use others.
bool isWritersEscapedForm(std::string_view escaped);

} // namespace zevezazi
