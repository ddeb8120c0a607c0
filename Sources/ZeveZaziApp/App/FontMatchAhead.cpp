#include "ZeveZaziApp/App/FontMatchAhead.h"

#include <QByteArray>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <mutex>
#include <vector>

namespace zevezazi::fontMatchAhead {

namespace {

using MatchFunction = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);

// Fontconfig's own match: the next definition after this program's.
MatchFunction fontconfigMatch()
{
    static const auto match = reinterpret_cast<MatchFunction>(::dlsym(RTLD_NEXT, "FcFontMatch"));
    return match;
}

struct KeptMatch {
    FcConfig* config;
    FcPattern* question;
    FcPattern* answer;
    FcResult result;
};

// A few dozen at most: one for each font a start sets up.
constexpr std::size_t maxKept = 128;

std::mutex keptMutex;
bool keeping = false;
std::vector<KeptMatch> kept;

// Every value and its binding (a strong family weighs more in the match than a weak one), in
// order; FcPatternEqual compares the values only.
bool sameQuestion(const FcPattern* a, const FcPattern* b)
{
    if (!FcPatternEqual(a, b))
        return false;
    FcPatternIter ia;
    FcPatternIter ib;
    FcPatternIterStart(a, &ia);
    FcPatternIterStart(b, &ib);
    do {
        const char* object = FcPatternIterGetObject(a, &ia);
        if (!object)
            return !FcPatternIterGetObject(b, &ib);
        if (!FcPatternIterEqual(a, &ia, b, &ib))
            return false;
        const int count = FcPatternIterValueCount(a, &ia);
        for (int i = 0; i < count; ++i) {
            FcValue value;
            FcValueBinding bindingA = FcValueBindingWeak;
            FcValueBinding bindingB = FcValueBindingWeak;
            if (FcPatternIterGetValue(a, &ia, i, &value, &bindingA) != FcResultMatch
                || FcPatternIterGetValue(b, &ib, i, &value, &bindingB) != FcResultMatch || bindingA != bindingB)
                return false;
        }
    } while (FcPatternIterNext(a, &ia) && FcPatternIterNext(b, &ib));
    return true;
}

void dropKept()
{
    for (const KeptMatch& match : kept) {
        FcPatternDestroy(match.question);
        if (match.answer)
            FcPatternDestroy(match.answer);
    }
    kept.clear();
}

} // namespace

void startKeeping()
{
    const std::lock_guard lock(keptMutex);
    keeping = fontconfigMatch() != nullptr;
}

void stopKeeping()
{
    const std::lock_guard lock(keptMutex);
    keeping = false;
    dropKept();
}

void matchAhead(const QString& family, std::initializer_list<int> pixelSizes)
{
    if (family.isEmpty())
        return;
    const QByteArray name = family.toUtf8();
    FcPattern* faces = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, name.constData(), FC_SLANT, FcTypeInteger,
        FC_SLANT_ROMAN, static_cast<char*>(nullptr));
    FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, FC_INDEX, static_cast<char*>(nullptr));
    FcFontSet* found = faces && wanted ? FcFontList(nullptr, faces, wanted) : nullptr;
    // A family of many weights asks many questions; a few dozen cover a start.
    int budget = 48;
    for (int i = 0; found && i < found->nfont; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) != FcResultMatch
            || FcPatternGetInteger(found->fonts[i], FC_INDEX, 0, &index) != FcResultMatch)
            continue;
        for (const int pixels : pixelSizes) {
            if (budget-- <= 0)
                break;
            // The question as QFontconfigDatabase::setupFontEngine puts it.
            FcPattern* question = FcPatternCreate();
            FcValue value;
            value.type = FcTypeString;
            value.u.s = reinterpret_cast<const FcChar8*>(name.constData());
            FcPatternAdd(question, FC_FAMILY, value, FcTrue);
            value.u.s = file;
            FcPatternAdd(question, FC_FILE, value, FcTrue);
            value.type = FcTypeInteger;
            value.u.i = index;
            FcPatternAdd(question, FC_INDEX, value, FcTrue);
            FcPatternAddDouble(question, FC_PIXEL_SIZE, pixels);
            FcConfigSubstitute(nullptr, question, FcMatchPattern);
            FcDefaultSubstitute(question);
            FcResult result = FcResultNoMatch;
            if (FcPattern* answer = FcFontMatch(nullptr, question, &result))
                FcPatternDestroy(answer);
            FcPatternDestroy(question);
        }
    }
    if (found)
        FcFontSetDestroy(found);
    if (wanted)
        FcObjectSetDestroy(wanted);
    if (faces)
        FcPatternDestroy(faces);
}

} // namespace zevezazi::fontMatchAhead

// Fontconfig's FcFontMatch, as Qt and every other library in the program call it: while kept,
// an answer given before is given again; else fontconfig's own.
extern "C" FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result)
{
    using namespace zevezazi::fontMatchAhead;
    const MatchFunction match = fontconfigMatch();
    if (!match) {
        *result = FcResultNoMatch;
        return nullptr;
    }
    FcConfig* asked = nullptr;
    {
        const std::lock_guard lock(keptMutex);
        if (!keeping)
            return match(config, pattern, result);
        // No configuration named is the current one, which a later one may replace.
        asked = config ? config : FcConfigGetCurrent();
        for (const KeptMatch& known : kept) {
            if (known.config == asked && sameQuestion(known.question, pattern)) {
                *result = known.result;
                return known.answer ? FcPatternDuplicate(known.answer) : nullptr;
            }
        }
    }
    // Matched outside the lock: two threads may match the same question at once, and keep one.
    FcPattern* answer = match(config, pattern, result);
    const std::lock_guard lock(keptMutex);
    if (keeping && kept.size() < maxKept) {
        if (FcPattern* question = FcPatternDuplicate(pattern))
            kept.push_back({ asked, question, answer ? FcPatternDuplicate(answer) : nullptr, *result });
    }
    return answer;
}
