#include <gtest/gtest.h>

#include <QCoreApplication>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Encoding/Base64.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/Views/Reader/MailReaderDocuments.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldReaderDocument.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

namespace {

using namespace zevezazi;

// The messages file as after it changed on disk: nothing left in it can be read back.
struct ChangedMessagesFile final : MailStoredTextFile {
    std::string readEscaped(std::uint64_t, std::size_t) const override
    {
        throw MailStoredTextError("the messages file changed on disk");
    }
};

// A messages file holding texts at given places, which notes the threads that read it.
struct RecordingMessagesFile final : MailStoredTextFile {
    std::map<std::uint64_t, std::string> texts;
    mutable std::mutex mutex;
    mutable std::vector<std::thread::id> readers;

    std::string readEscaped(std::uint64_t offset, std::size_t) const override
    {
        std::lock_guard lock(mutex);
        readers.push_back(std::this_thread::get_id());
        return texts.at(offset);
    }
    std::vector<std::thread::id> readersSoFar() const
    {
        std::lock_guard lock(mutex);
        return readers;
    }
};

SharedMailMessage withHTML(const reruvaz::Uuid& id, MailStoredText html)
{
    MailMessage message;
    message.id = id;
    message.htmlBody = std::move(html);
    return std::make_shared<const MailMessage>(std::move(message));
}

std::string linkTo(std::string_view url) { return "<p><a href=\"" + std::string(url) + "\">Read on</a></p>"; }

class MailReaderDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override { reruvaz::test::widgetApplication(); }

    // Lets every search finish, then hands the answers over as the event loop would.
    void answer()
    {
        reruvaz::WorkerPool::shared().waitUntilIdle();
        QCoreApplication::sendPostedEvents();
    }

    // The document the view is given, or its plain text when there is none.
    static std::string text(const MailReaderDocuments::Ready& ready)
    {
        return ready.document ? *ready.document : "plain: " + *ready.plainText;
    }
    // What the view is given for the message at once; none while it is being made.
    std::optional<std::string> shown(const MailMessage& message)
    {
        const auto ready = documents.request(message, settings);
        return ready ? std::optional(text(*ready)) : std::nullopt;
    }

    std::vector<reruvaz::Uuid> told;
    std::vector<std::string> readied; // what the ready handler gave the view
    const MailReaderDocuments::Settings settings {};
    MailReaderDocuments documents { [this](const reruvaz::Uuid&, const MailReaderDocuments::Ready& ready) {
                                       readied.push_back(text(ready));
                                   },
        [this](const reruvaz::Uuid& id) { told.push_back(id); } };
};

// Asked for one after the other with no turn of the event loop between, so the first search's
// answer comes after the second was asked for: only the last message asked for is answered, and
// with its own bodies' link.
TEST_F(MailReaderDocumentsTest, OnlyTheLastMessageAskedForGetsItsOwnLink)
{
    const auto id = reruvaz::Uuid::random();
    const auto other = reruvaz::Uuid::random();
    const std::string first = "https://a.example.com/articles/one";
    const std::string second = "https://b.example.com/articles/two";
    const struct {
        const char* name;
        SharedMailMessage asked;
        SharedMailMessage askedLast;
        std::optional<std::string> url;
    } rows[] = {
        { "body-replaced", withHTML(id, linkTo(first)), withHTML(id, linkTo(second)), second },
        { "body-replaced-by-one-without-a-link", withHTML(id, linkTo(first)), withHTML(id, "<p>Nothing to read.</p>"),
            std::nullopt },
        { "another-message", withHTML(id, linkTo(first)), withHTML(other, "<p>Nothing to read.</p>"), std::nullopt },
        { "another-message-with-its-own-link", withHTML(id, linkTo(first)), withHTML(other, linkTo(second)), second },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        documents.clear();
        told.clear();
        EXPECT_FALSE(documents.articleLink(row.asked));
        EXPECT_FALSE(documents.articleLink(row.askedLast));
        answer();
        EXPECT_EQ(told, std::vector { row.askedLast->id });
        const auto link = documents.articleLink(row.askedLast);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->url, row.url);
    }
}

// A copy of the message with the same bodies (starred, read) keeps the link found without a new
// search; a body that can no longer be read is answered as having none rather than left waiting.
TEST_F(MailReaderDocumentsTest, CopiesKeepTheLinkAndAnUnreadableBodyHasNone)
{
    const auto message = withHTML(reruvaz::Uuid::random(), linkTo("https://a.example.com/articles/one"));
    EXPECT_FALSE(documents.articleLink(message));
    answer();
    MailMessage starred = *message;
    starred.isStarred = true;
    const auto link = documents.articleLink(std::make_shared<const MailMessage>(std::move(starred)));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, std::optional<std::string>("https://a.example.com/articles/one"));
    answer();
    EXPECT_EQ(told.size(), 1u);

    const auto unreadable
        = withHTML(reruvaz::Uuid::random(), MailStoredText::inFile(std::make_shared<ChangedMessagesFile>(), 0, 40, 40));
    EXPECT_FALSE(documents.articleLink(unreadable));
    answer();
    EXPECT_EQ(told, (std::vector { message->id, unreadable->id }));
    const auto none = documents.articleLink(unreadable);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->url);
}

// A redraw reuses the document while the bodies stay the same, told without reading them; any
// other body, though of the same size or at another place of the file, gets a document of its own
// before it is shown. Bodies left in the file are read off the main thread.
TEST_F(MailReaderDocumentsTest, ADocumentIsReusedOnlyForTheSameBodies)
{
    const auto file = std::make_shared<RecordingMessagesFile>();
    file->texts = { { 0, "<p>marker-A</p>" }, { 100, "<p>marker-B</p>" }, { 200, "<p>marker-A</p>" } };
    const auto inFile = [&](std::uint64_t offset) { return MailStoredText::inFile(file, offset, 15, 15); };
    const auto id = reruvaz::Uuid::random();
    const struct {
        const char* name;
        MailStoredText first;
        MailStoredText then;
        bool reused;
        const char* marker;
    } rows[] = {
        { "same-text-in-memory", "<p>marker-A</p>", "<p>marker-A</p>", true, "marker-A" },
        { "same-size-other-text-in-memory", "<p>marker-A</p>", "<p>marker-B</p>", false, "marker-B" },
        { "same-place-of-the-file", inFile(0), inFile(0), true, "marker-A" },
        { "another-place-same-size", inFile(0), inFile(100), false, "marker-B" },
        { "same-text-at-another-place", inFile(0), inFile(200), false, "marker-A" },
        { "left-in-the-file", "<p>marker-B</p>", inFile(0), false, "marker-A" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        documents.clear();
        readied.clear();
        EXPECT_FALSE(shown(*withHTML(id, row.first)));
        answer();
        ASSERT_TRUE(shown(*withHTML(id, row.first)));
        const auto then = shown(*withHTML(id, row.then));
        EXPECT_EQ(then.has_value(), row.reused);
        answer();
        const auto document = shown(*withHTML(id, row.then));
        ASSERT_TRUE(document);
        EXPECT_NE(document->find(row.marker), std::string::npos) << *document;
        EXPECT_EQ(readied.size(), row.reused ? 1u : 2u);
    }
    const auto readers = file->readersSoFar();
    EXPECT_FALSE(readers.empty());
    for (const auto& reader : readers)
        EXPECT_NE(reader, std::this_thread::get_id()) << "a body was read on the main thread";
}

// A body that can no longer be read is shown as plain text that says why, and is read again at
// the next request in case the reading recovers.
TEST_F(MailReaderDocumentsTest, AnUnreadableBodyIsShownAsPlainTextAndReadAgain)
{
    auto message = *withHTML(
        reruvaz::Uuid::random(), MailStoredText::inFile(std::make_shared<ChangedMessagesFile>(), 0, 40, 40));
    message.plainTextBody = "The plain version.";
    const std::string note = "plain: The formatted content of this message could not be read from the mail store (the "
                             "messages file changed on disk).\n\nThe plain version.";
    EXPECT_FALSE(shown(message));
    answer();
    EXPECT_EQ(readied, std::vector { note });
    // Until the new reading is answered the view keeps showing the note.
    EXPECT_FALSE(shown(message));
    answer();
    EXPECT_EQ(readied, (std::vector { note, note }));
}

// On the dark paper a body that sets its own colours is drawn on the light paper turned dark as a
// whole, so that its black text reads; a body without colours of its own, and the light paper,
// keep the page as the privacy shield writes it.
TEST(MailReaderDocumentsPaper, ABodyWithItsOwnColoursIsTurnedDarkWhole)
{
    const struct {
        const char* name;
        std::string_view html;
        bool dark;
        bool turned;
    } rows[] = {
        { "unstyled on dark paper", "<p>Plain words</p>", true, false },
        { "black text on dark paper", "<p style=\"color:#000000\">Black</p>", true, true },
        { "spaced, upper-case style", "<p style=\"COLOR : #111\">Black</p>", true, true },
        { "old font colour attribute", "<font color=\"#333\">Grey</font>", true, true },
        { "background colour", "<div style=\"background-color:#fff\">Box</div>", true, true },
        { "table cell bgcolor", "<td bgcolor=\"#ffffff\">Cell</td>", true, true },
        { "the word in the text", "<p>The color of money, a background story</p>", true, false },
        { "black text on light paper", "<p style=\"color:#000000\">Black</p>", false, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string page = MailReaderDocuments::document(row.html, row.dark, true);
        EXPECT_NE(page.find(row.html), std::string::npos);
        if (!row.turned) {
            EXPECT_EQ(page, PrivacyShieldEngine::wrapForSandboxedWebView(row.html, row.dark, true));
            continue;
        }
        EXPECT_NE(page.find("color-scheme: light"), std::string::npos) << "drawn on the light paper";
        const auto filter = page.find("body { filter: invert(");
        ASSERT_NE(filter, std::string::npos);
        EXPECT_LT(filter, page.find("</head>"));
        EXPECT_NE(page.find("img, picture, video, svg"), std::string::npos) << "pictures are turned back";
    }
}

} // namespace

// A blocked image's badge says so in the reader's language; the same body read in each language
// gets a document of its own.
TEST_F(MailReaderDocumentsTest, ABlockedImageSaysSoInTheReadersLanguage)
{
    const auto message = withHTML(reruvaz::Uuid::random(), "<p>Hi</p><img src=\"https://images.example/photo.png\">");
    const std::string english = PrivacyShieldEngine::blockedImagePlaceholderDataURI();
    const struct {
        reruvaz::ZirnLanguage language;
        const char* label;
    } rows[] = { { reruvaz::ZirnLanguage::en, "Image Blocked" }, { reruvaz::ZirnLanguage::tr, "Görsel Engellendi" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        MailReaderDocuments::Settings inLanguage;
        inLanguage.language = row.language;
        EXPECT_FALSE(documents.request(*message, inLanguage));
        answer();
        const auto ready = documents.request(*message, inLanguage);
        ASSERT_TRUE(ready && ready->document);
        const std::string& page = *ready->document;
        EXPECT_EQ(page.find("images.example"), std::string::npos);
        const auto badge = page.find("data:image/svg+xml;base64,");
        ASSERT_NE(badge, std::string::npos) << page;
        const auto end = page.find('"', badge);
        const std::string svg = reruvaz::base64::decoded(page.substr(badge + 26, end - badge - 26)).value_or("");
        EXPECT_NE(svg.find(std::string(">") + row.label + "</text>"), std::string::npos) << svg;
        EXPECT_EQ(page.find(english) != std::string::npos, row.language == reruvaz::ZirnLanguage::en);
    }
}
