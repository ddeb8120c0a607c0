#include "ZeveZaziApp/ViewModels/Sync/WriteBackRefusalNotice.h"

#include <vector>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/VisibleText.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/Models/MailPendingWriteBack.h"

namespace zevezazi {

namespace {

// One thing done to the messages, in each language. English puts the messages inside the verb
// phrase ("move 3 messages to the Trash"), with "{}" where they go; Turkish names them once, in
// the genitive, before every verbal noun ("3 iletinin Çöp Kutusuna taşınmasını").
struct Action {
    std::string_view english;
    std::string_view turkish;
};

std::vector<Action> actionsOf(const MailPendingWriteBack& change)
{
    if (change.destination) {
        switch (*change.destination) {
        case MailMailboxKind::archive:
            return { { "archive {}", "arşivlenmesini" } };
        case MailMailboxKind::trash:
            return { { "move {} to the Trash", "Çöp Kutusuna taşınmasını" } };
        case MailMailboxKind::inbox:
            return { { "move {} back to the Inbox", "Gelen Kutusuna geri taşınmasını" } };
        case MailMailboxKind::vip:
        case MailMailboxKind::starred:
        case MailMailboxKind::snoozed:
        case MailMailboxKind::scheduled:
        case MailMailboxKind::sent:
        case MailMailboxKind::drafts:
        case MailMailboxKind::receipts:
        case MailMailboxKind::junk:
            return { { "move {}", "taşınmasını" } };
        }
    }
    std::vector<Action> actions;
    if (change.isStarred)
        actions.push_back(*change.isStarred ? Action { "star {}", "yıldızlanmasını" }
                                            : Action { "remove the star from {}", "yıldızının kaldırılmasını" });
    if (change.isRead)
        actions.push_back(*change.isRead ? Action { "mark {} as read", "okundu olarak işaretlenmesini" }
                                         : Action { "mark {} as unread", "okunmadı olarak işaretlenmesini" });
    if (actions.empty())
        actions.push_back({ "change {}", "değiştirilmesini" });
    return actions;
}

std::string withObject(std::string_view phrase, std::string_view object)
{
    std::string text(phrase);
    if (const std::size_t at = text.find("{}"); at != std::string::npos)
        text.replace(at, 2, object);
    return text;
}

// Whether the server's words end a sentence already, so that no second full stop follows.
bool endsSentence(std::string_view words)
{
    for (const std::string_view end : { ".", "!", "?", "\u2026", "\u3002", "\uFF01", "\uFF0E", "\uFF1F" }) {
        if (words.ends_with(end))
            return true;
    }
    return false;
}

} // namespace

std::string writeBackRefusalNotice(const MailPendingWriteBack& change, std::size_t messages,
    std::string_view serverAnswer, reruvaz::ZirnLanguage language)
{
    const std::string count = std::to_string(messages);
    // No number when none is left to undo here (the server moved them all before it refused).
    const std::string englishObject
        = messages == 0 ? "the messages" : count + (messages == 1 ? " message" : " messages");
    const std::string englishPronoun = messages == 1 ? "it" : "them";
    // Turkish takes no plural after a number: "1 ileti", "3 ileti".
    const std::string turkishObject = messages == 0 ? "iletilerin" : count + " iletinin";

    std::string english = "The mail server refused to ";
    std::string turkish = "Posta sunucusu " + turkishObject + " ";
    const std::vector<Action> actions = actionsOf(change);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        english += i == 0 ? withObject(actions[i].english, englishObject)
                          : " and " + withObject(actions[i].english, englishPronoun);
        turkish += (i == 0 ? "" : " ve ") + std::string(actions[i].turkish);
    }
    turkish += " reddetti";

    const std::string reason = reruvaz::text::asPlainLine(imapText::spokenText(serverAnswer));
    if (!reason.empty()) {
        const std::string told = ": " + reason + (endsSentence(reason) ? "" : ".");
        english += told;
        turkish += told;
    } else {
        english += ".";
        turkish += ".";
    }
    return reruvaz::zirnText(
        english + " The list shows what the server holds.", turkish + " Liste sunucudaki durumu gösteriyor.", language);
}

std::string moreWriteBackRefusalsNotice(std::size_t more, reruvaz::ZirnLanguage language)
{
    const std::string count = std::to_string(more);
    return reruvaz::zirnText(
        more == 1 ? " 1 more refused change is in the log." : " " + count + " more refused changes are in the log.",
        " Reddedilen " + count + " değişiklik daha günlükte.", language);
}

} // namespace zevezazi
