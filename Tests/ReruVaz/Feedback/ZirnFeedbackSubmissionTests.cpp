#include <gtest/gtest.h>

#include <climits>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "Support/LocalHttpServer.h"

namespace reruvaz {
namespace {

using test::LocalHttpServer;
using Case = ZirnFeedbackError::Case;
namespace Feedback = ZirnFeedbackService;
using namespace std::string_literals;

std::vector<std::uint8_t> bytes(std::string_view text) { return { text.begin(), text.end() }; }

ZirnFeedbackScreenshot screenshot(std::string filename, std::vector<std::uint8_t> data, std::string type = "image/png")
{
    return { Uuid::random(), std::move(filename), std::move(type), std::move(data) };
}

struct Form {
    std::string appName = "Zeve Zazi";
    ZirnAppVersion version { "1.2.3", "45" };
    ZirnFeedbackKind kind = ZirnFeedbackKind::bug;
    std::string email = "user@example.com";
    std::string senderName = "Ada";
    std::string subject = "Crash on start";
    std::string message = "It crashes when I open the inbox.";
    std::vector<ZirnFeedbackScreenshot> screenshots;
    ZirnLanguage language = ZirnLanguage::en;
};

class ZirnFeedbackSubmission : public ::testing::Test {
protected:
    void SetUp() override { answer(200, R"({"reference_code":"FB-1","attachments_count":0,"message":"Thanks"})"); }

    void answer(int status, std::string body)
    {
        server.addRoute({ .method = "POST",
            .path = "/api/v1/feedback",
            .status = status,
            .headers = { { "Content-Type", "application/json" } },
            .body = std::move(body) });
    }

    ZirnFeedbackReceipt submit(const Form& form, std::optional<std::string> base = std::nullopt)
    {
        const auto url = base ? *base : server.url("/");
        return Feedback::submit(form.appName, form.version, form.kind, form.email, form.senderName, form.subject,
            form.message, form.screenshots, form.language, url);
    }

    // The error the submission fails with; fails the test when it succeeds.
    std::optional<ZirnFeedbackError> failure(const Form& form, std::optional<std::string> base = std::nullopt)
    {
        try {
            (void)submit(form, std::move(base));
        } catch (const ZirnFeedbackError& error) {
            return error;
        }
        ADD_FAILURE() << "the submission succeeded";
        return std::nullopt;
    }

    // The form as the server's own multipart parser split it: (name, value) in order.
    std::vector<std::pair<std::string, std::string>> sentFields()
    {
        const auto seen = server.requests();
        EXPECT_EQ(seen.size(), 1u);
        if (seen.empty())
            return {};
        EXPECT_EQ(seen[0].multipartError, "");
        std::vector<std::pair<std::string, std::string>> fields;
        for (const auto& part : seen[0].multipart.value_or(std::vector<LocalHttpServer::MultipartPart> {}))
            fields.emplace_back(part.name.value_or("?"), part.body);
        return fields;
    }

    LocalHttpServer server;
};

TEST_F(ZirnFeedbackSubmission, PostsTheFormAsMultipartData)
{
    const auto image = "\x89PNG\r\n\x1a\n\0\r\n--not-a-boundary\r\n"s;
    Form form;
    form.email = "  user@example.com \n";
    form.senderName = " \t ";
    form.subject = "Hi";
    form.message = "\n Line one\r\nline two ü \n";
    form.screenshots
        = { screenshot("shot \"1\"\r\n.png", bytes(image)), screenshot("b.jpg", bytes("jpeg"), "image/jpeg") };
    answer(200, R"({"reference_code":"FB-1","attachments_count":2,"message":"Thanks"})");

    const auto receipt = submit(form);
    EXPECT_EQ(receipt, (ZirnFeedbackReceipt { "FB-1", 2, "Thanks" }));

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/v1/feedback");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("User-Agent"), "Davovav/Zeve Zazi ReruVaz");
    const auto contentType = seen[0].header("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=ZirnFeedback-";
    ASSERT_TRUE(contentType.starts_with(prefix)) << contentType;
    const auto uuid = Uuid::parse(contentType.substr(prefix.size()));
    ASSERT_TRUE(uuid.has_value()) << contentType;
    EXPECT_EQ(uuid->string(), contentType.substr(prefix.size())) << "the UUID is written in upper case";

    const std::vector<std::pair<std::string, std::string>> expected {
        { "type", "bug" },
        { "program_slug", "zevezazi" },
        { "program_name", "Zeve Zazi" },
        { "email", "user@example.com" },
        // No sender_name: a blank name is left out.
        { "subject", "Zeve Zazi — Bug Report" },
        { "message", "Line one\r\nline two ü" },
        { "app_version", "1.2.3" },
        { "os_info", Feedback::currentOSDescription() },
        { "locale", "en" },
        { "source", "desktop_app" },
        { "screenshots[]", image },
        { "screenshots[]", "jpeg" },
    };
    EXPECT_EQ(sentFields(), expected);
    const auto& parts = *seen[0].multipart;
    ASSERT_EQ(parts.size(), expected.size());
    EXPECT_EQ(parts[10].filename, "shot 1.png");
    EXPECT_EQ(parts[10].contentType, "image/png");
    EXPECT_EQ(parts[11].filename, "b.jpg");
    EXPECT_EQ(parts[11].contentType, "image/jpeg");
}

TEST_F(ZirnFeedbackSubmission, SlugAndSubjectFollowTheKindAndLanguage)
{
    struct Row {
        const char* name;
        ZirnFeedbackKind kind;
        ZirnLanguage language;
        const char* subject;
        const char* expectedSlug;
        const char* expectedSubject;
    };
    const Row rows[] = {
        { "new-app-slug-is-fixed", ZirnFeedbackKind::newApp, ZirnLanguage::en, "Idea!", "new_app", "Idea!" },
        { "feature-uses-the-name", ZirnFeedbackKind::feature, ZirnLanguage::en, "abc", "zevezazi", "abc" },
        { "short-subject-in-turkish", ZirnFeedbackKind::general, ZirnLanguage::tr, " ok ", "zevezazi",
            "Zeve Zazi — Genel Görüş" },
        { "three-graphemes-stay", ZirnFeedbackKind::bug, ZirnLanguage::en,
            "e\xCC\x81"
            "e\xCC\x81"
            "e\xCC\x81",
            "zevezazi",
            "e\xCC\x81"
            "e\xCC\x81"
            "e\xCC\x81" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.reset();
        SetUp();
        Form form;
        form.kind = row.kind;
        form.language = row.language;
        form.subject = row.subject;
        (void)submit(form);
        const auto fields = sentFields();
        const auto value = [&](std::string_view name) {
            for (const auto& [key, text] : fields) {
                if (key == name)
                    return text;
            }
            return std::string("<missing>");
        };
        EXPECT_EQ(value("program_slug"), row.expectedSlug);
        EXPECT_EQ(value("subject"), row.expectedSubject);
        EXPECT_EQ(value("locale"), row.language == ZirnLanguage::tr ? "tr" : "en");
        EXPECT_EQ(value("type"), toRaw(row.kind));
    }
}

TEST_F(ZirnFeedbackSubmission, AcceptsTheLimitsExactly)
{
    Form form;
    form.email = " a@b.c ";
    form.message = "  0123456789  ";
    form.screenshots.push_back(screenshot("big.png", std::vector<std::uint8_t>(Feedback::maxScreenshotBytes, 0x42)));
    for (int i = 0; i < 4; ++i)
        form.screenshots.push_back(screenshot("s.png", bytes("png")));
    answer(200, "");

    const auto receipt = submit(form);
    EXPECT_EQ(receipt, (ZirnFeedbackReceipt { "ZIRN-FB-OK", 5, "Thank you! Your feedback has been received." }));
    const auto fields = sentFields();
    ASSERT_EQ(fields.size(), 16u);
    EXPECT_EQ(fields[3], (std::pair<std::string, std::string>("email", "a@b.c")));
    EXPECT_EQ(fields[6], (std::pair<std::string, std::string>("message", "0123456789")));
    EXPECT_EQ(fields[11].second.size(), Feedback::maxScreenshotBytes);
}

TEST_F(ZirnFeedbackSubmission, RefusesAnInvalidFormBeforeSending)
{
    const auto sixScreenshots = std::vector<ZirnFeedbackScreenshot>(6, screenshot("s.png", bytes("png")));
    struct Row {
        const char* name;
        std::function<void(Form&)> change;
        Case expected;
        std::string base = {};
    };
    const Row rows[] = {
        { "email-without-dot", [](Form& f) { f.email = "user@example"; }, Case::invalidEmail },
        { "email-without-at", [](Form& f) { f.email = "user.example.com"; }, Case::invalidEmail },
        { "email-four-characters", [](Form& f) { f.email = " a@b. "; }, Case::invalidEmail },
        { "message-nine-characters", [](Form& f) { f.message = "  123456789 \n"; }, Case::messageTooShort },
        // Nine user-perceived characters in eighteen code points.
        { "message-nine-graphemes",
            [](Form& f) {
                f.message.clear();
                for (int i = 0; i < 9; ++i)
                    f.message += "e\xCC\x81";
            },
            Case::messageTooShort },
        { "six-screenshots", [&](Form& f) { f.screenshots = sixScreenshots; }, Case::tooManyScreenshots },
        { "email-reported-before-count",
            [&](Form& f) {
                f.screenshots = sixScreenshots;
                f.email = "nope";
            },
            Case::invalidEmail },
        { "screenshot-one-byte-too-large",
            [](Form& f) {
                f.screenshots = { screenshot("a.png", bytes("png")),
                    screenshot("b.png", std::vector<std::uint8_t>(Feedback::maxScreenshotBytes + 1)) };
            },
            Case::screenshotTooLarge },
        { "endpoint-not-a-url", [](Form&) {}, Case::invalidEndpoint, "not a url" },
        // A line break in a part's media type or the header-bound name would inject headers.
        { "media-type-with-line-break",
            [](Form& f) { f.screenshots = { screenshot("a.png", bytes("png"), "image/png\r\nX-Injected: 1") }; },
            Case::invalidCharacters },
        { "media-type-with-nul", [](Form& f) { f.screenshots = { screenshot("a.png", bytes("png"), "image/png\0"s) }; },
            Case::invalidCharacters },
        { "file-name-with-nul", [](Form& f) { f.screenshots = { screenshot("a\0.png"s, bytes("png")) }; },
            Case::invalidCharacters },
        { "app-name-with-line-break", [](Form& f) { f.appName = "Zeve\r\nX-Evil: 1"; }, Case::invalidCharacters },
        { "message-with-nul", [](Form& f) { f.message = "long enough\0 message"s; }, Case::invalidCharacters },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Form form;
        row.change(form);
        const auto error = failure(form, row.base.empty() ? std::nullopt : std::optional<std::string>(row.base));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), row.expected) << error->what();
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ZirnFeedbackSubmission, ReceiptFallsBackFieldByField)
{
    struct Row {
        const char* name;
        std::string body;
        ZirnLanguage language;
        ZirnFeedbackReceipt expected;
    };
    const Row rows[] = {
        { "empty-body", "", ZirnLanguage::en, { "ZIRN-FB-OK", 1, "Thank you! Your feedback has been received." } },
        { "not-json-turkish", "<html>ok</html>", ZirnLanguage::tr,
            { "ZIRN-FB-OK", 1, "Teşekkürler! Geri bildiriminiz bize ulaştı." } },
        { "json-array", "[1,2]", ZirnLanguage::en, { "ZIRN-FB-OK", 1, "Thank you! Your feedback has been received." } },
        { "wrong-types", R"({"reference_code":7,"attachments_count":"3","message":null})", ZirnLanguage::en,
            { "ZIRN-FB-OK", 1, "Thank you! Your feedback has been received." } },
        { "partial", R"({"reference_code":"FB-9"})", ZirnLanguage::en,
            { "FB-9", 1, "Thank you! Your feedback has been received." } },
        { "count-saturates", R"({"attachments_count":99999999999999,"message":"ok"})", ZirnLanguage::en,
            { "ZIRN-FB-OK", INT_MAX, "ok" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        answer(201, row.body);
        Form form;
        form.language = row.language;
        form.screenshots = { screenshot("a.png", bytes("png")) };
        EXPECT_EQ(submit(form), row.expected);
    }
}

TEST_F(ZirnFeedbackSubmission, ServerRefusalCarriesItsMessageOrStatus)
{
    struct Row {
        int status;
        std::string body;
        std::string expected;
    };
    const Row rows[] = {
        { 422, R"({"message":"Spam detected"})", "Spam detected" },
        // Shown in the sheet as one plain line: no bell, escape or right-to-left override of the server's.
        { 429, R"({"message":"\u0007Slow\u001b[2J \u202Edown\r\n <b>now</b>"})", "Slow down <b>now</b>" },
        { 503, "<html>Service Unavailable</html>", "HTTP 503" },
        { 400, R"({"message":""})", "HTTP 400" },
        { 500, R"({"message":5})", "HTTP 500" },
        { 302, "", "HTTP 302" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        answer(row.status, row.body);
        const auto error = failure(Form {});
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), Case::serverRejected);
        EXPECT_EQ(error->description(ZirnLanguage::en), row.expected);
        EXPECT_EQ(error->description(ZirnLanguage::tr), row.expected);
    }
}

TEST(ZirnFeedbackSubmissionNetwork, UnreachableServerIsANetworkFailure)
{
    std::string base;
    {
        LocalHttpServer gone;
        base = gone.url("/");
    }
    Form form;
    try {
        (void)Feedback::submit(form.appName, form.version, form.kind, form.email, form.senderName, form.subject,
            form.message, form.screenshots, form.language, base);
        FAIL() << "the submission succeeded";
    } catch (const ZirnFeedbackError& error) {
        EXPECT_EQ(error.errorCase(), Case::networkFailure);
        EXPECT_FALSE(error.text().empty());
        // The host named is the maker's site, whatever base URL was used.
        EXPECT_EQ(error.description(ZirnLanguage::en),
            "Could not reach davovav.com (" + error.text()
                + "). You can open the feedback page in your browser instead.");
        EXPECT_EQ(error.description(ZirnLanguage::tr),
            "davovav.com adresine ulaşılamadı (" + error.text()
                + "). Dilerseniz tarayıcıdan göndermeyi deneyebilirsiniz.");
    }
}

TEST(ZirnFeedbackError, DescribesValidationFaultsInEnglishAndTurkish)
{
    struct Row {
        ZirnFeedbackError error;
        const char* en;
        const char* tr;
    };
    const Row rows[] = {
        { ZirnFeedbackError::tooManyScreenshots(5), "You can attach up to 5 screenshots.",
            "En fazla 5 ekran görüntüsü ekleyebilirsiniz." },
        { ZirnFeedbackError::screenshotTooLarge(5), "Each screenshot must be smaller than 5 MB.",
            "Her ekran görüntüsü en fazla 5 MB olabilir." },
        { ZirnFeedbackError::invalidEndpoint(), "Feedback server address could not be resolved.",
            "Geri bildirim sunucu adresi çözümlenemedi." },
        { ZirnFeedbackError::invalidEmail(), "Please enter a valid email address.",
            "Lütfen geçerli bir e-posta adresi girin." },
        { ZirnFeedbackError::messageTooShort(), "Please write a bit more detail (at least 10 characters).",
            "Lütfen en az 10 karakterlik kısa bir açıklama yazın." },
        { ZirnFeedbackError::invalidCharacters("subject"), "The feedback form contains characters that cannot be sent.",
            "Geri bildirim formu gönderilemeyen karakterler içeriyor." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.en);
        EXPECT_EQ(row.error.description(ZirnLanguage::en), row.en);
        EXPECT_EQ(row.error.description(ZirnLanguage::tr), row.tr);
    }
}

} // namespace
} // namespace reruvaz
