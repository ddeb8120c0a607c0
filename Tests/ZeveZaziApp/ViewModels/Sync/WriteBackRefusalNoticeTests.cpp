// What a person is told when a mail server refuses a change for good: one plain sentence in
// their language, with the server's words cleaned and bounded, whatever the server sent. Before,
// the server's line was quoted raw ("…refused moving to Trash of 1 message(s): NO [NOPERM]
// Permission denied (0.001 + 0.000 secs).."), bells, escapes, a right-to-left override and 64 KB
// of it included.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Text/VisibleText.h"
#include "Support/IMAPFaultProxy.h"
#include "ZeveZaziApp/ViewModels/DovecotAccountFixture.h"
#include "ZeveZaziApp/ViewModels/Sync/WriteBackRefusalNotice.h"
#include "ZeveZaziCore/Models/MailPendingWriteBack.h"

namespace zevezazi::test {
namespace {

using reruvaz::ZirnLanguage;
using namespace std::string_view_literals;

MailPendingWriteBack refusedMove(MailMailboxKind destination)
{
    MailPendingWriteBack change;
    change.destination = destination;
    return change;
}

MailPendingWriteBack refusedFlags(std::optional<bool> read, std::optional<bool> starred)
{
    MailPendingWriteBack change;
    change.isRead = read;
    change.isStarred = starred;
    return change;
}

constexpr std::string_view dovecotRefusal = "NO [NOPERM] Permission denied (0.001 + 0.000 secs).";

// 64 KB of a server's words, which end where no notice shows them.
std::string longRefusal()
{
    std::string text = "NO [NOPERM] ";
    while (text.size() < 64 * 1024)
        text += "Permission denied by the administrator of this mailbox. ";
    return text + "END-OF-REFUSAL";
}

// Whether `text` holds a control, format or bidirectional character.
bool holdsAControl(std::string_view text) { return reruvaz::text::asPlainLine(text, text.size()) != text; }

TEST(WriteBackRefusalNotice, SaysWhichChangeToHowManyMessagesAndWhyInOneSentence)
{
    struct Row {
        const char* name;
        MailPendingWriteBack change;
        std::size_t messages;
        std::string_view answer;
        const char* en;
        const char* tr;
    };
    const Row rows[] = {
        { "trash-one-dovecot", refusedMove(MailMailboxKind::trash), 1, dovecotRefusal,
            "The mail server refused to move 1 message to the Trash: Permission denied. The list shows what the "
            "server holds.",
            "Posta sunucusu 1 iletinin \u00C7\u00F6p Kutusuna ta\u015F\u0131nmas\u0131n\u0131 reddetti: Permission "
            "denied. Liste sunucudaki durumu g\u00F6steriyor." },
        { "archive-three", refusedMove(MailMailboxKind::archive), 3, "NO [CANNOT] Folder is read-only",
            "The mail server refused to archive 3 messages: Folder is read-only. The list shows what the server "
            "holds.",
            "Posta sunucusu 3 iletinin ar\u015Fivlenmesini reddetti: Folder is read-only. Liste sunucudaki durumu "
            "g\u00F6steriyor." },
        { "back-to-the-inbox", refusedMove(MailMailboxKind::inbox), 2, "BAD Invalid arguments.",
            "The mail server refused to move 2 messages back to the Inbox: Invalid arguments. The list shows what the "
            "server holds.",
            "Posta sunucusu 2 iletinin Gelen Kutusuna geri ta\u015F\u0131nmas\u0131n\u0131 reddetti: Invalid "
            "arguments. Liste sunucudaki durumu g\u00F6steriyor." },
        { "star-and-read-of-two", refusedFlags(true, true), 2, "NO Denied!",
            "The mail server refused to star 2 messages and mark them as read: Denied! The list shows what the server "
            "holds.",
            "Posta sunucusu 2 iletinin y\u0131ld\u0131zlanmas\u0131n\u0131 ve okundu olarak i\u015Faretlenmesini "
            "reddetti: Denied! Liste sunucudaki durumu g\u00F6steriyor." },
        { "unstar-code-alone", refusedFlags(std::nullopt, false), 1, "NO [NOPERM]",
            "The mail server refused to remove the star from 1 message: NOPERM. The list shows what the server holds.",
            "Posta sunucusu 1 iletinin y\u0131ld\u0131z\u0131n\u0131n kald\u0131r\u0131lmas\u0131n\u0131 reddetti: "
            "NOPERM. Liste sunucudaki durumu g\u00F6steriyor." },
        { "unread-without-words", refusedFlags(false, std::nullopt), 1, "NO",
            "The mail server refused to mark 1 message as unread. The list shows what the server holds.",
            "Posta sunucusu 1 iletinin okunmad\u0131 olarak i\u015Faretlenmesini reddetti. Liste sunucudaki durumu "
            "g\u00F6steriyor." },
        { "none-left-here", refusedMove(MailMailboxKind::junk), 0, "NO Over quota",
            "The mail server refused to move the messages: Over quota. The list shows what the server holds.",
            "Posta sunucusu iletilerin ta\u015F\u0131nmas\u0131n\u0131 reddetti: Over quota. Liste sunucudaki durumu "
            "g\u00F6steriyor." },
        // Hostile words: shown as plain text, and the program's own sentence after them stays as it is.
        { "controls", refusedMove(MailMailboxKind::trash), 1, "NO [NOPERM] Permission\a\r\n denied\x1B\b\0."sv,
            "The mail server refused to move 1 message to the Trash: Permission denied. The list shows what the "
            "server holds.",
            "Posta sunucusu 1 iletinin \u00C7\u00F6p Kutusuna ta\u015F\u0131nmas\u0131n\u0131 reddetti: Permission "
            "denied. Liste sunucudaki durumu g\u00F6steriyor." },
        { "unclosed-right-to-left-override", refusedFlags(true, std::nullopt), 1, "NO \u202Edeined noissimreP",
            "The mail server refused to mark 1 message as read: deined noissimreP. The list shows what the server "
            "holds.",
            "Posta sunucusu 1 iletinin okundu olarak i\u015Faretlenmesini reddetti: deined noissimreP. Liste "
            "sunucudaki durumu g\u00F6steriyor." },
        { "markup-is-text", refusedMove(MailMailboxKind::archive), 1, "NO <b>x</b> & <img src=x>",
            "The mail server refused to archive 1 message: <b>x</b> & <img src=x>. The list shows what the server "
            "holds.",
            "Posta sunucusu 1 iletinin ar\u015Fivlenmesini reddetti: <b>x</b> & <img src=x>. Liste sunucudaki durumu "
            "g\u00F6steriyor." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(writeBackRefusalNotice(row.change, row.messages, row.answer, ZirnLanguage::en), row.en);
        EXPECT_EQ(writeBackRefusalNotice(row.change, row.messages, row.answer, ZirnLanguage::tr), row.tr);
    }

    const std::string answer = longRefusal();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(reruvaz::toRaw(language));
        const std::string notice = writeBackRefusalNotice(refusedMove(MailMailboxKind::trash), 1, answer, language);
        EXPECT_LE(reruvaz::text::graphemeCount(notice), reruvaz::text::plainLineCharacters + 120) << notice;
        EXPECT_NE(notice.find("Permission denied by the administrator"), std::string::npos) << notice;
        EXPECT_NE(notice.find("\u2026 "), std::string::npos) << notice;
        EXPECT_EQ(notice.find("END-OF-REFUSAL"), std::string::npos);
        EXPECT_FALSE(holdsAControl(notice));
    }
}

TEST(WriteBackRefusalNotice, CountsTheOtherRefusalsInTheLog)
{
    EXPECT_EQ(moreWriteBackRefusalsNotice(1, ZirnLanguage::en), " 1 more refused change is in the log.");
    EXPECT_EQ(moreWriteBackRefusalsNotice(3, ZirnLanguage::en), " 3 more refused changes are in the log.");
    EXPECT_EQ(moreWriteBackRefusalsNotice(1, ZirnLanguage::tr),
        " Reddedilen 1 de\u011Fi\u015Fiklik daha g\u00FCnl\u00FCkte.");
    EXPECT_EQ(moreWriteBackRefusalsNotice(3, ZirnLanguage::tr),
        " Reddedilen 3 de\u011Fi\u015Fiklik daha g\u00FCnl\u00FCkte.");
}

// The same through the program: a real Dovecot behind a proxy that answers the move itself, in
// the person's language, with the server's whole answer in the log.
class RefusedMoveToTrash : public DovecotAccountSetup<::testing::TestWithParam<ZirnLanguage>> {
protected:
    void SetUp() override
    {
        startDovecot();
        if (IsSkipped())
            return;
        server->append("INBOX", flagsMail(1, "Kept"));
        server->createFolder("Trash");
        proxy = std::make_unique<reruvaz::test::IMAPFaultProxy>(server->port(MailTLSMode::plainLocal));
        const reruvaz::Uuid id = account.id;
        account = proxy->route(account);
        account.id = id;
        storeMail(h, {}, { account });
    }

    bool logHolds(std::string_view text) const
    {
        const auto lines = h.logMirror->snapshot();
        return std::any_of(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::unique_ptr<reruvaz::test::IMAPFaultProxy> proxy;
};

TEST_P(RefusedMoveToTrash, TellsThePersonInAPlainSentenceAndLogsTheServersWholeAnswer)
{
    const ZirnLanguage language = GetParam();
    auto& vm = open();
    vm.language.set(language);
    ASSERT_TRUE(sync(vm));
    ASSERT_NE(withSubject(vm, "Kept"), nullptr);
    const std::string opening = language == ZirnLanguage::en
        ? "The mail server refused to move 1 message to the Trash: "
        : "Posta sunucusu 1 iletinin \u00C7\u00F6p Kutusuna ta\u015F\u0131nmas\u0131n\u0131 reddetti: ";
    const std::string closing = language == ZirnLanguage::en ? " The list shows what the server holds."
                                                             : " Liste sunucudaki durumu g\u00F6steriyor.";
    struct Row {
        const char* name;
        std::string answer;
        std::string shown; // the server's words in the notice; empty: cut, checked apart
    };
    const Row rows[] = {
        { "dovecot", std::string(dovecotRefusal), "Permission denied" },
        { "controls", std::string("NO [NOPERM] Permission\a\r denied\x1B[2J\b\0 now", 41), "Permission denied now" },
        { "right-to-left-override", "NO [NOPERM] \u202Ewon deined", "won deined" },
        { "markup", "NO [NOPERM] <b>x</b> <script>", "<b>x</b> <script>" },
        { "64-kb", longRefusal(), "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToastLog toasts(vm);
        proxy->clearFaults();
        proxy->refuse("UID MOVE", {}, row.answer);
        vm.moveToTrash(threadWithSubject(vm, "Kept"));
        const auto told = [&] {
            return std::find_if(toasts.texts.begin(), toasts.texts.end(),
                [&](const auto& toast) { return toast.first.starts_with(opening); });
        };
        ASSERT_TRUE(h.settle([&] { return told() != toasts.texts.end(); })) << proxy->faults().size();
        const std::string notice = told()->first;
        EXPECT_TRUE(told()->second) << "an error";
        if (!row.shown.empty()) {
            EXPECT_EQ(notice, opening + row.shown + "." + closing);
        }
        EXPECT_TRUE(notice.ends_with(closing)) << notice;
        EXPECT_FALSE(holdsAControl(notice)) << notice;
        EXPECT_LE(reruvaz::text::graphemeCount(notice), reruvaz::text::plainLineCharacters + 120) << notice;
        EXPECT_TRUE(logHolds(row.answer.substr(row.answer.size() - 20))) << "the whole answer is in the log";
        // Undone here: the list shows what the server holds.
        ASSERT_TRUE(h.settle([&] { return withSubject(vm, "Kept")->mailbox == MailMailboxKind::inbox; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, RefusedMoveToTrash, ::testing::Values(ZirnLanguage::en, ZirnLanguage::tr),
    [](const auto& info) { return std::string(reruvaz::toRaw(info.param)); });

} // namespace
} // namespace zevezazi::test
