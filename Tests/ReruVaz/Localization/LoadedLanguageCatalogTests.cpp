#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Localization/LoadedLanguageCatalog.h"

using namespace reruvaz;

TEST(CompiledTemplate, Compiles)
{
    struct Row {
        const char* source;
        std::optional<std::vector<std::string>> literals;
        std::size_t weight;
    };
    const Row rows[] = {
        { "Delete {0}", std::vector<std::string> { "Delete ", "" }, 7 },
        { "From {0} to {1}.", std::vector<std::string> { "From ", " to ", "." }, 10 },
        // Placeholders are found in order; a number out of order stays literal text.
        { "{1} before {0}", std::vector<std::string> { "{1} before ", "" }, 11 },
        { "{0} of {2}", std::vector<std::string> { "", " of {2}" }, 7 },
        { "{0}{1}ab", std::vector<std::string> { "", "", "ab" }, 2 },
        { "ab{0}", std::vector<std::string> { "ab", "" }, 2 },
        // Weight counts characters, not bytes: one decomposed é is one character.
        { "e\u0301{0}", std::nullopt, 0 },
        { "\u00FCber {0}", std::vector<std::string> { "\u00FCber ", "" }, 5 },
        { "{0}", std::nullopt, 0 },
        { "{0}s", std::nullopt, 0 },
        { "No placeholder", std::nullopt, 0 },
        { "Starts at {1}", std::nullopt, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        const auto compiled = CompiledTemplate::compile(row.source, "x");
        ASSERT_EQ(compiled.has_value(), row.literals.has_value());
        if (!compiled)
            continue;
        EXPECT_EQ(compiled->sourceLiterals, *row.literals);
        EXPECT_EQ(compiled->placeholderCount, row.literals->size() - 1);
        EXPECT_EQ(compiled->literalWeight, row.weight);
    }
}

TEST(CompiledTemplate, Applies)
{
    struct Row {
        const char* name;
        const char* source;
        const char* target;
        const char* english;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        { "one value", "Delete {0} messages", "{0} Nachrichten löschen", "Delete 3 messages", "3 Nachrichten löschen" },
        { "reordered values", "Deleted {0} of {1} messages", "{1} içinden {0} silindi", "Deleted 3 of 10 messages",
            "10 içinden 3 silindi" },
        { "last value takes the rest", "From {0} to {1}.", "{1} <- {0}", "From a to b to c.", "b to c <- a" },
        { "repeated and missing placeholders", "Open {0}", "{0}/{0} {3}", "Open x", "x/x {3}" },
        { "no placeholder in translation", "Open {0}", "Öffnen", "Open x", "Öffnen" },
        // A value is inserted once and never read as a placeholder itself.
        { "single pass", "Rename {0} to {1}", "{0} → {1}", "Rename {1} to x", "{1} → x" },
        { "leading zero is not a placeholder", "Open {0}", "{00} {0}", "Open x", "{00} x" },
        { "empty value", "Deleted {0} messages", "x", "Deleted  messages", std::nullopt },
        { "too short", "Deleted {0} messages", "x", "Deleted messages", std::nullopt },
        { "wrong start", "Delete {0}", "x", "Remove 3", std::nullopt },
        { "wrong end", "{0} files", "x", "3 folders", std::nullopt },
        { "ends overlap", "aa{0}aa", "x", "aaaa", std::nullopt },
        { "touching placeholders", "Move {0}{1} now", "x", "Move ab now", std::nullopt },
        { "middle missing", "From {0} to {1}.", "x", "From a till b.", std::nullopt },
        // Canonically equivalent spellings match: the template has é, the text e + combining acute.
        { "canonical equivalence", "Caf\u00E9 {0}", "[{0}]", "Cafe\u0301 ok", "[ok]" },
        // A middle piece followed by a combining mark is part of another character.
        { "whole characters only", "a {0}e{1} z", "{0}|{1}", "a xe\u20DDyey z", "xe\u20DDy|y" },
        { "fixed start ends inside a character", "ab{0}", "[{0}]", "ab\u0301c", std::nullopt },
        { "fixed end starts inside a character", "{0}\u20DDab", "[{0}]", "xe\u20DDab", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto compiled = CompiledTemplate::compile(row.source, row.target);
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->apply(row.english), row.expected);
    }
}

TEST(LoadedLanguageCatalog, LooksUpStringsThenTemplates)
{
    const LoadedLanguageCatalog catalog(
        {
            { "Cancel", "Abbrechen" },
            { "Caf\u00E9", "Kaffee" },
            { "settings.title", "Einstellungen" },
            { "Empty", "" },
        },
        {
            { "Delete {0}", "{0} löschen" },
            { "Delete {0} messages", "{0} Nachrichten löschen" },
            { "{0} files", "{0} Dateien" },
            { "Go{0}", "Geh{0}" },
            { "{0} and {1}", "{0} und {1}" },
            { "Skip {0}", "" },
        });
    struct Row {
        const char* name;
        std::optional<std::string_view> key;
        const char* english;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        { "string", std::nullopt, "Cancel", "Abbrechen" },
        { "key first", "settings.title", "Cancel", "Einstellungen" },
        { "unknown key falls to English text", "missing.key", "Cancel", "Abbrechen" },
        { "decomposed lookup", std::nullopt, "Cafe\u0301", "Kaffee" },
        { "empty value is no translation", std::nullopt, "Empty", std::nullopt },
        { "heavier template first", std::nullopt, "Delete 3 messages", "3 Nachrichten löschen" },
        { "lighter template", std::nullopt, "Delete mail", "mail löschen" },
        { "suffix bucket", std::nullopt, "12 files", "12 Dateien" },
        { "two-character bucket", std::nullopt, "Gone", "Gehne" },
        { "no fixed ends, never used", std::nullopt, "cats and dogs", std::nullopt },
        { "template with empty translation dropped", std::nullopt, "Skip it", std::nullopt },
        { "miss", std::nullopt, "Unknown text", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(catalog.lookup(row.key, row.english), row.expected);
    }
    EXPECT_EQ(catalog.strings.count("Empty"), 0u);
    EXPECT_TRUE(LoadedLanguageCatalog::empty().isEmpty());
    EXPECT_EQ(LoadedLanguageCatalog::empty().lookup(std::nullopt, "Cancel"), std::nullopt);
}

// Two templates of equal weight that both fit one text: the one whose English key sorts first
// wins, every time, whatever order the pack listed them in.
TEST(LoadedLanguageCatalog, EqualWeightsResolveByKeyOrder)
{
    const LoadedLanguageCatalog::TextMap templates = {
        { "Ab {0}cd {1}y", "second {0}|{1}" },
        { "Ab {0} cd {1}", "first {0}|{1}" },
    };
    const LoadedLanguageCatalog catalog({}, templates);
    ASSERT_EQ(catalog.byPrefix.at("Ab ").size(), 2u);
    EXPECT_EQ(catalog.byPrefix.at("Ab ")[0].literalWeight, catalog.byPrefix.at("Ab ")[1].literalWeight);
    EXPECT_EQ(catalog.lookup(std::nullopt, "Ab x cd zy"), "first x|zy");
    EXPECT_EQ(LoadedLanguageCatalog({}, templates), catalog);
}
