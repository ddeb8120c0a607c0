#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReruVaz/Vision/ZirnOCRResult.h"

namespace reruvaz {
namespace {

struct JoinCase {
    const char* name;
    std::vector<std::string> texts;
    std::string fullText;
};

TEST(ZirnOCRResult, FullTextJoinsLinesWithSingleLineFeeds)
{
    const JoinCase cases[] = {
        { "no-lines", {}, "" },
        { "one-line", { "Total due" }, "Total due" },
        { "two-lines", { "a", "b" }, "a\nb" },
        { "no-trailing-feed", { "Dear Ana,", "Thanks", "Ece" }, "Dear Ana,\nThanks\nEce" },
        { "texts-kept-as-they-are", { " x ", "ğüşİ" }, " x \nğüşİ" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZirnOCRResult result;
        for (const auto& text : c.texts)
            result.lines.push_back({ text, { 0.1, 0.2, 0.3, 0.4 }, 0.9f });
        EXPECT_EQ(result.fullText(), c.fullText);
    }
}

} // namespace
} // namespace reruvaz
