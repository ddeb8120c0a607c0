#include "ZeveZaziCore/Models/MailThread.h"

#include <gtest/gtest.h>

using namespace zevezazi;

namespace {

MailMessage message(std::string snippet, std::chrono::seconds date)
{
    MailMessage result;
    result.snippet = std::move(snippet);
    result.date = reruvaz::TimePoint(date);
    return result;
}

} // namespace

TEST(MailThread, WithoutMessagesThereIsNoLatestMessageAndNoSnippet)
{
    MailThread thread;
    thread.id = "<a@b>";
    thread.subject = "Subject";
    thread.hasUnread = true;
    thread.latestDate = reruvaz::TimePoint(std::chrono::seconds(100));
    EXPECT_EQ(thread.latestMessage(), nullptr);
    EXPECT_EQ(thread.snippet(), "");
}

TEST(MailThread, TheLastMessageIsTheLatestWhateverItsDate)
{
    MailThread thread;
    thread.messages = { std::make_shared<const MailMessage>(message("newest by date", std::chrono::seconds(300))),
        std::make_shared<const MailMessage>(message("", std::chrono::seconds(100))) };
    ASSERT_NE(thread.latestMessage(), nullptr);
    EXPECT_EQ(thread.latestMessage(), thread.messages.back().get());
    // An empty snippet of the last message does not fall back to an earlier one.
    EXPECT_EQ(thread.snippet(), "");

    thread.messages.push_back(std::make_shared<const MailMessage>(message("last", std::chrono::seconds(200))));
    EXPECT_EQ(thread.snippet(), "last");
}

TEST(MailThread, EqualityCoversTheFlags)
{
    MailThread a;
    a.id = "<a@b>";
    auto b = a;
    EXPECT_EQ(a, b);
    b.hasUnread = true;
    EXPECT_NE(a, b);
}
