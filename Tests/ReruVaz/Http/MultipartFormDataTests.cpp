#include "ReruVaz/Http/MultipartFormData.h"

#include <gtest/gtest.h>

#include "ReruVaz/Feedback/ZirnFeedbackService.h"

namespace reruvaz {
namespace {

using Kind = MultipartFormError::Kind;
using namespace std::string_literals;

std::vector<std::uint8_t> bytes(std::string_view text) { return { text.begin(), text.end() }; }

TEST(MultipartFormData, WritesFieldsFilesAndTheClosingDelimiter)
{
    auto form = MultipartFormData::withBoundary("B-1");
    ASSERT_TRUE(form.ok());
    ASSERT_TRUE(form->addField("note", "two\r\nlines").ok());
    ASSERT_TRUE(form->addFile("file", "a.bin", "application/octet-stream", bytes("\0\r\n"s)).ok());
    EXPECT_EQ(form->contentType(), "multipart/form-data; boundary=B-1");
    EXPECT_EQ(std::move(form.value()).finish(),
        "--B-1\r\n"
        "Content-Disposition: form-data; name=\"note\"\r\n"
        "\r\n"
        "two\r\nlines\r\n"
        "--B-1\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n"
        "\0\r\n\r\n"
        "--B-1--\r\n"s);
}

TEST(MultipartFormData, FeedbackBodySkipsEmptyFieldsAndCleansFileNames)
{
    const ZirnFeedbackScreenshot shot { Uuid::random(), "my \"shot\"\r\n.png", "image/png", bytes("PNG") };
    const auto body
        = ZirnFeedbackService::buildMultipartBody("X", { { "a", "1" }, { "empty", "" }, { "b", "2" } }, { shot });
    EXPECT_EQ(body,
        "--X\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
        "--X\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n"
        "--X\r\nContent-Disposition: form-data; name=\"screenshots[]\"; filename=\"my shot.png\"\r\n"
        "Content-Type: image/png\r\n\r\nPNG\r\n"
        "--X--\r\n");
}

TEST(MultipartFormData, QuotesABoundaryThatIsNotAToken)
{
    auto form = MultipartFormData::withBoundary("simple boundary");
    ASSERT_TRUE(form.ok());
    EXPECT_EQ(form->contentType(), "multipart/form-data; boundary=\"simple boundary\"");
}

TEST(MultipartFormData, RefusesWhatWouldBreakThePartStructure)
{
    const auto nul = [](std::string_view before, std::string_view after) {
        return std::string(before) + '\0' + std::string(after);
    };
    struct Case {
        const char* name;
        std::string fieldName;
        std::string value;
        std::string fileName;
        std::string mediaType;
        std::string fileBytes;
        Kind expected;
    };
    // A row with an empty fileName adds a field; otherwise a file.
    const Case cases[] = {
        { "field-name-crlf", "a\r\nX-Injected: 1", "v", "", "", "", Kind::invalidCharacter },
        { "field-name-lf", "a\nb", "v", "", "", "", Kind::invalidCharacter },
        { "field-name-quote", "a\"; filename=\"x", "v", "", "", "", Kind::invalidCharacter },
        { "field-name-nul", nul("a", "b"), "v", "", "", "", Kind::invalidCharacter },
        { "field-value-nul", "a", nul("long", "value"), "", "", "", Kind::invalidCharacter },
        { "field-value-holds-boundary", "a", "x\r\n--BOUNDARY-7\r\nContent-Disposition: form-data; name=\"admin\"", "",
            "", "", Kind::boundaryInContent },
        { "media-type-crlf", "f", "", "a.png", "image/png\r\nX-Injected: 1", "png", Kind::invalidCharacter },
        { "media-type-lf", "f", "", "a.png", "image/png\nX: 1", "png", Kind::invalidCharacter },
        { "media-type-nul", "f", "", "a.png", nul("image/png", ""), "png", Kind::invalidCharacter },
        { "file-name-cr", "f", "", "a\r.png", "image/png", "png", Kind::invalidCharacter },
        { "file-name-quote", "f", "", "a\".png", "image/png", "png", Kind::invalidCharacter },
        { "file-name-nul", "f", "", nul("a", ".png"), "image/png", "png", Kind::invalidCharacter },
        { "file-holds-boundary", "f", "", "a.png", "image/png", "PNG--BOUNDARY-7--", Kind::boundaryInContent },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = MultipartFormData::withBoundary("BOUNDARY-7");
        ASSERT_TRUE(form.ok());
        const auto result = c.fileName.empty()
            ? form->addField(c.fieldName, c.value)
            : form->addFile(c.fieldName, c.fileName, c.mediaType, bytes(c.fileBytes));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, c.expected);
        // A refused part leaves nothing behind.
        EXPECT_EQ(std::move(form.value()).finish(), "--BOUNDARY-7--\r\n");
    }
}

TEST(MultipartFormData, RefusesBoundariesOutsideTheGrammar)
{
    const std::string boundaries[]
        = { "", std::string(71, 'a'), "ends-in-blank ", "quote\"d", "line\r\nbreak", "nul\0"s, "semi;colon" };
    for (const auto& boundary : boundaries) {
        SCOPED_TRACE(boundary);
        const auto form = MultipartFormData::withBoundary(boundary);
        ASSERT_FALSE(form.ok());
        EXPECT_EQ(form.error().kind, Kind::invalidBoundary);
    }
    EXPECT_TRUE(MultipartFormData::withBoundary(std::string(70, 'a')).ok());
}

} // namespace
} // namespace reruvaz
