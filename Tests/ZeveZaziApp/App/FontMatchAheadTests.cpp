#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

#include "ZeveZaziApp/App/FontMatchAhead.h"

namespace {

using namespace zevezazi;

struct PatternDelete {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDelete>;

using MatchFunction = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);

// Fontconfig's own answer, past the program's FcFontMatch.
Pattern fontconfigAnswer(FcPattern* question)
{
    static const auto match = reinterpret_cast<MatchFunction>(::dlsym(RTLD_NEXT, "FcFontMatch"));
    FcResult result = FcResultNoMatch;
    return Pattern(match ? match(nullptr, question, &result) : nullptr);
}

Pattern programAnswer(FcPattern* question)
{
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(nullptr, question, &result));
}

// A question as Qt puts it when it sets up a face: the family, strong or weak, a pixel size,
// then the configuration's substitutions.
Pattern question(const char* family, double pixels, bool weakFamily = false)
{
    Pattern pattern(FcPatternCreate());
    FcValue value;
    value.type = FcTypeString;
    value.u.s = reinterpret_cast<const FcChar8*>(family);
    if (weakFamily)
        FcPatternAddWeak(pattern.get(), FC_FAMILY, value, FcTrue);
    else
        FcPatternAdd(pattern.get(), FC_FAMILY, value, FcTrue);
    FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, pixels);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

std::string described(const Pattern& pattern)
{
    if (!pattern)
        return "(none)";
    FcChar8* text = FcNameUnparse(pattern.get());
    std::string described = text ? reinterpret_cast<const char*>(text) : "";
    FcStrFree(text);
    return described;
}

// Asked in this order while kept: each answer is fontconfig's own to that very question,
// whatever was asked before it (the same family at another size, the same values with another
// binding, the same question again).
struct AskCase {
    const char* name;
    const char* family;
    double pixels;
    bool weakFamily;
};
constexpr AskCase kAsked[] = {
    { "sans-12", "sans-serif", 12, false },
    { "sans-12-again", "sans-serif", 12, false },
    { "sans-13-other-size", "sans-serif", 13, false },
    // A weak family gives way to the language: Latin text asked in a Thai family only.
    { "thai-12", "Noto Sans Thai", 12, false },
    { "thai-12-weak-family", "Noto Sans Thai", 12, true },
    { "mono-10", "monospace", 10, false },
    { "serif-10-other-family", "serif", 10, false },
    { "mono-10-again", "monospace", 10, false },
};

TEST(FontMatchAhead, KeptAnswersAreFontconfigsOwn)
{
    ASSERT_TRUE(FcInit());
    fontMatchAhead::startKeeping();
    for (const auto& c : kAsked) {
        SCOPED_TRACE(c.name);
        const Pattern asked = question(c.family, c.pixels, c.weakFamily);
        EXPECT_EQ(described(programAnswer(asked.get())), described(fontconfigAnswer(asked.get())));
    }
    fontMatchAhead::stopKeeping();
}

// What was kept goes with the start: asked afterwards, fontconfig answers itself.
TEST(FontMatchAhead, AfterTheStartFontconfigAnswers)
{
    ASSERT_TRUE(FcInit());
    fontMatchAhead::startKeeping();
    fontMatchAhead::matchAhead(QStringLiteral("DejaVu Sans"), { 12, 13 });
    fontMatchAhead::stopKeeping();
    for (const auto& c : kAsked) {
        SCOPED_TRACE(c.name);
        const Pattern asked = question(c.family, c.pixels, c.weakFamily);
        EXPECT_EQ(described(programAnswer(asked.get())), described(fontconfigAnswer(asked.get())));
    }
}

} // namespace
