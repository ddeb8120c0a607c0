#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReruVaz/Vision/TesseractLanguages.h"
#include "Support/TempDir.h"

namespace reruvaz::vision {
namespace {

struct LanguageCase {
    const char* name;
    std::vector<std::string> codes;
    const char* expected;
};

TEST(TesseractLanguages, MapsIsoCodesToInstalledModels)
{
    test::TempDir data;
    for (const char* model : { "eng", "tur", "chi_sim", "chi_tra", "evil" })
        data.write(std::string(model) + ".traineddata", "model");

    const LanguageCase cases[] = {
        { "empty-list-reads-english", {}, "eng" },
        { "english", { "en" }, "eng" },
        { "english-and-turkish", { "en", "tr" }, "eng+tur" },
        { "order-kept", { "tr", "en" }, "tur+eng" },
        { "region-and-case-ignored-once", { "EN-us", "en_GB", "en" }, "eng" },
        { "tesseract-name", { "TUR" }, "tur" },
        { "not-installed-skipped", { "de", "tr" }, "tur" },
        { "nothing-usable-reads-english", { "de", "xx", "" }, "eng" },
        // Only names from the table reach Tesseract, which builds a file path from them.
        { "unknown-model-file-ignored", { "evil" }, "eng" },
        { "path-ignored", { "../tur", "tur/../eng" }, "eng" },
        { "simplified-chinese", { "zh-Hans" }, "chi_sim" },
        { "traditional-chinese", { "zh-Hant-TW", "zh-TW" }, "chi_tra" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tesseractLanguages(c.codes, data.path()), c.expected);
    }
}

TEST(TesseractLanguages, DataFolderFollowsTessdataPrefix)
{
    {
        test::ScopedEnv prefix("TESSDATA_PREFIX", "/opt/ocr/tessdata");
        EXPECT_EQ(findTessdataFolder(), "/opt/ocr/tessdata");
    }
    for (const char* unset : { "", static_cast<const char*>(nullptr) }) {
        test::ScopedEnv prefix("TESSDATA_PREFIX", unset);
        const auto folder = findTessdataFolder().string();
        EXPECT_TRUE(
            folder == "/usr/share/tesseract-ocr/5/tessdata" || folder == "/usr/share/tesseract-ocr/4.00/tessdata")
            << folder;
    }
}

} // namespace
} // namespace reruvaz::vision
