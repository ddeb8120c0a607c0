#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reruvaz {

// A translated template, such as "Delete {0} messages" -> "{0} Nachrichten löschen", split into
// the fixed pieces of the English text so that a concrete English text can be matched against
// it and its variable parts carried into the translation.
struct CompiledTemplate {
    // The fixed pieces around {0}, {1}, ... in order; one more than the placeholders, and the
    // first or last may be empty.
    std::vector<std::string> sourceLiterals;
    std::size_t placeholderCount = 0;
    std::string targetTemplate;
    // Characters in all fixed pieces; the larger, the more specific the template.
    std::size_t literalWeight = 0;
    // Character count of each piece of sourceLiterals.
    std::vector<std::size_t> literalLengths;

    // None when the source has no {0}, or fewer than two fixed characters ("{0}", "{0}s").
    static std::optional<CompiledTemplate> compile(std::string_view source, std::string_view target);
    // The translation of `english`, or none when the English text does not fit the template.
    std::optional<std::string> apply(std::string_view english) const;

    friend bool operator==(const CompiledTemplate&, const CompiledTemplate&) = default;
};

// The merged translations of one language with its templates indexed by their fixed start or
// end. Keys are held in NFC so canonically equivalent spellings find each other. Immutable once
// built; shared between threads without a lock.
struct LoadedLanguageCatalog {
    using TextMap = std::map<std::string, std::string, std::less<>>;
    using TemplateIndex = std::map<std::string, std::vector<CompiledTemplate>, std::less<>>;

    TextMap strings;
    TemplateIndex byPrefix;
    TemplateIndex bySuffix;

    LoadedLanguageCatalog() = default;
    // Templates are compiled here, once per load. Empty values are dropped.
    LoadedLanguageCatalog(const TextMap& strings, const TextMap& templates);

    static const LoadedLanguageCatalog& empty();
    bool isEmpty() const { return strings.empty() && byPrefix.empty() && bySuffix.empty(); }

    // The stable key's translation, else the English text's, else the first template that fits.
    std::optional<std::string> lookup(std::optional<std::string_view> key, std::string_view english) const;

    friend bool operator==(const LoadedLanguageCatalog&, const LoadedLanguageCatalog&) = default;
};

} // namespace reruvaz
