#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

namespace fs = std::filesystem;

std::string newsletterReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The reading sibling as far as this program meets it: its command-line tool in ~/.local/bin,
// played by a script that records its arguments, one a line, and answers like the tool; and its
// desktop entry, whose start would leave a mark.
struct ReaderSibling {
    fs::path home;
    fs::path recorded;
    fs::path launched;
    reruvaz::test::ScopedEnv homeEnv;

    ReaderSibling(const fs::path& base, const fs::path& dataHome, bool withTool)
        : home(base / "home")
        , recorded(base / "reader-arguments.txt")
        , launched(base / "reader-launched")
        , homeEnv("HOME", home.c_str())
    {
        fs::create_directories(home / ".local" / "bin");
        if (withTool) {
            const fs::path tool = home / ".local" / "bin" / "zozovoru-cli";
            std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << recorded.string()
                                << "'\nprintf '{\"summary\": \"Saved for later\"}\\n'\n";
            fs::permissions(tool,
                fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                    | fs::perms::others_exec);
        }
        fs::create_directories(dataHome / "applications");
        std::ofstream(dataHome / "applications" / "com.davovav.zozovoru.desktop")
            << "[Desktop Entry]\nType=Application\nName=ZozoVoru\nExec=/bin/sh -c 'touch " << launched.string()
            << "'\n";
    }
};

MailMessage newsletter(std::string subject, std::optional<std::string> article)
{
    auto m = mail(7, harnessStart(), std::move(subject));
    m.htmlBody = article ? "<p><a href=\"" + *article + "\">Read the story</a></p>" : "<p>No links here.</p>";
    m.plainTextBody = "";
    m.listUnsubscribeURL = "https://list.example.com/unsubscribe?u=42";
    return m;
}

struct HandOff {
    ViewModelHarness h;
    ReaderSibling reader;
    explicit HandOff(bool withTool)
        : reader(h.dir().path(), h.dir().path() / "xdg-data", withTool)
    {
        storeMail(h, { mail(1, harnessStart(), "x") });
        h.open();
    }
    void send(MailMessage message)
    {
        h.model->toastMessage.set(std::nullopt);
        h.model->sendNewsletterToZozoVoru(std::make_shared<const MailMessage>(std::move(message)));
        ASSERT_TRUE(h.settle([&] { return h.model->toastMessage->has_value(); }));
    }
};

TEST(ViewModelNewsletterHandOff, CleanedArticleLinkAndSubjectReachTheReadersTool)
{
    HandOff t(true);
    t.send(newsletter("Weekly digest", "https://news.example.com/story?id=7&utm_source=mail&utm_medium=email"));
    EXPECT_EQ(newsletterReadAll(t.reader.recorded),
        "save\nhttps://news.example.com/story?id=7\n--json\n--title\nWeekly digest\n");
    EXPECT_EQ(*t.h.model->toastMessage, std::optional<std::string>("Saved for later"));
    EXPECT_FALSE(*t.h.model->toastIsError);
    EXPECT_TRUE(t.h.clipboard->texts.empty());
    EXPECT_FALSE(fs::exists(t.reader.launched));
}

TEST(ViewModelNewsletterHandOff, TheUnsubscribeLinkIsNeverHandedOn)
{
    HandOff t(true);
    t.send(newsletter("Only an unsubscribe link", std::nullopt));
    EXPECT_EQ(*t.h.model->toastMessage, std::optional<std::string>("No article URL detected in this email"));
    EXPECT_TRUE(*t.h.model->toastIsError);
    t.h.settle([] { return true; });
    EXPECT_FALSE(fs::exists(t.reader.recorded));
    EXPECT_TRUE(t.h.clipboard->texts.empty());
}

TEST(ViewModelNewsletterHandOff, ASubjectLikeAnOptionNeverReachesTheToolAsOne)
{
    HandOff t(true);
    t.send(newsletter("--output=/etc/passwd", "https://news.example.com/a"));
    // The tool is not run with it; the link goes to the clipboard instead.
    EXPECT_FALSE(fs::exists(t.reader.recorded));
    ASSERT_EQ(t.h.clipboard->texts.size(), 1u);
    EXPECT_EQ(t.h.clipboard->texts.front().first, "https://news.example.com/a");
    EXPECT_EQ(*t.h.model->toastMessage,
        std::optional<std::string>("ZozoVoru CLI unavailable — clean URL copied to clipboard"));
}

TEST(ViewModelNewsletterHandOff, WithoutTheToolTheLinkGoesToTheClipboardAndTheReaderIsNotStarted)
{
    HandOff t(false);
    t.send(newsletter("Weekly digest", "https://news.example.com/story?utm_campaign=x&id=9"));
    ASSERT_EQ(t.h.clipboard->texts.size(), 1u);
    EXPECT_EQ(t.h.clipboard->texts.front(), std::make_pair(std::string("https://news.example.com/story?id=9"), false));
    EXPECT_EQ(*t.h.model->toastMessage,
        std::optional<std::string>("ZozoVoru CLI unavailable — clean URL copied to clipboard"));
    EXPECT_FALSE(*t.h.model->toastIsError);
    EXPECT_FALSE(fs::exists(t.reader.launched));
}

// The link is searched for after the click, off the main thread: what the person clicked is handed
// off, link and title together, though its stored copy changed and another conversation was
// selected before the search ended.
TEST(ViewModelNewsletterHandOff, TheClickedMessageIsHandedOffThoughChangedOrLeftMeanwhile)
{
    HandOff t(true);
    auto clicked = newsletter("Weekly digest", "https://news.example.com/story?id=7");
    auto other = newsletter("Other digest", "https://other.example.com/story?id=8");
    other.id = fixedUuid(8);
    other.messageIDHeader = "<m8@example.org>";
    auto messages = *t.h.model->messages;
    messages.push_back(std::make_shared<const MailMessage>(clicked));
    messages.push_back(std::make_shared<const MailMessage>(other));
    t.h.model->messages.set(messages);
    const auto conversationOf = [&](const reruvaz::Uuid& id) {
        for (const auto& thread : t.h.model->visibleThreads())
            for (const auto& message : thread.messages)
                if (message->id == id)
                    return thread;
        throw std::out_of_range("the message is not shown");
    };
    t.h.model->selectThread(conversationOf(clicked.id));

    t.h.model->toastMessage.set(std::nullopt);
    t.h.model->sendNewsletterToZozoVoru(std::make_shared<const MailMessage>(clicked));
    // Before the search's answer is handled: the stored copy gets another subject and link, and
    // the other conversation is selected.
    auto changed = clicked;
    changed.subject = "Changed digest";
    changed.htmlBody = "<p><a href=\"https://changed.example.com/story\">Read</a></p>";
    messages.pop_back();
    messages.back() = std::make_shared<const MailMessage>(changed);
    messages.push_back(std::make_shared<const MailMessage>(other));
    t.h.model->messages.set(messages);
    t.h.model->selectThread(conversationOf(other.id));
    ASSERT_TRUE(t.h.settle([&] { return t.h.model->toastMessage->has_value(); }));

    EXPECT_EQ(newsletterReadAll(t.reader.recorded),
        "save\nhttps://news.example.com/story?id=7\n--json\n--title\nWeekly digest\n");
    EXPECT_EQ(*t.h.model->toastMessage, std::optional<std::string>("Saved for later"));
}

} // namespace
} // namespace zevezazi::test
