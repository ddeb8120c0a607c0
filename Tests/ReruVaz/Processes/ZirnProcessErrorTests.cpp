#include <gtest/gtest.h>

#include "ReruVaz/Processes/ZirnProcessError.h"

namespace reruvaz {
namespace {

TEST(ZirnProcessError, DescribesItselfInEnglishAndTurkish)
{
    struct Case {
        const char* name;
        ZirnProcessError error;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        { "binary-not-found", ZirnProcessError::binaryNotFound("python3"),
            "Required executable 'python3' was not found.", "Gerekli 'python3' aracı bulunamadı." },
        { "non-zero-exit-with-text", ZirnProcessError::nonZeroExit(2, " \n\tunzip: bad archive\n\n"),
            "unzip: bad archive", "unzip: bad archive" },
        { "non-zero-exit-blank", ZirnProcessError::nonZeroExit(3, " \n\t\r\n"), "Process exited with code 3.",
            "Process exited with code 3." },
        { "non-zero-exit-negative", ZirnProcessError::nonZeroExit(-1, ""), "Process exited with code -1.",
            "Process exited with code -1." },
        { "cancelled", ZirnProcessError::cancelled(), "Operation cancelled.", "İşlem iptal edildi." },
        { "timed-out", ZirnProcessError::timedOut(), "Process timed out.", "İşlem zaman aşımına uğradı." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.description(ZirnLanguage::en), c.en);
        EXPECT_EQ(c.error.description(ZirnLanguage::tr), c.tr);
        EXPECT_EQ(c.error.what(), c.error.description(language::current()));
    }
}

} // namespace
} // namespace reruvaz
