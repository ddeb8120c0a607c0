#pragma once

// The mailbox rules and the small helpers the thread caches' files share; only they include this.

#include <atomic>
#include <cstdint>
#include <deque>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/SharedList.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/SharedMailThread.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailThread.h"
#include "ZeveZaziCore/Triage/SmartTriageSearch.h"

namespace zevezazi::threadlists {

inline bool isJunkOrTrash(MailMailboxKind kind)
{
    return kind == MailMailboxKind::junk || kind == MailMailboxKind::trash;
}

inline std::unordered_set<std::string> unorderedOf(const std::set<std::string>& set)
{
    return std::unordered_set<std::string>(set.begin(), set.end());
}

inline bool isVIPSender(const MailMessage& message, const std::set<std::string>& vip)
{
    return !vip.empty() && vip.contains(reruvaz::text::lowercased(message.from.email));
}

// The mailbox rule of the thread list.
inline bool passesMailbox(
    const MailMessage& message, MailMailboxKind kind, reruvaz::TimePoint now, const std::set<std::string>& vip)
{
    const bool snoozedAhead = message.snoozedUntil && *message.snoozedUntil > now;
    switch (kind) {
    case MailMailboxKind::inbox:
        return message.mailbox == MailMailboxKind::inbox && !message.isMuted && !snoozedAhead;
    case MailMailboxKind::vip:
        return !isJunkOrTrash(message.mailbox) && isVIPSender(message, vip);
    case MailMailboxKind::starred:
        return message.isStarred && message.mailbox != MailMailboxKind::trash;
    case MailMailboxKind::snoozed:
        return snoozedAhead;
    case MailMailboxKind::scheduled:
        return false;
    case MailMailboxKind::receipts:
        return !isJunkOrTrash(message.mailbox)
            && (message.category == SmartSplitCategory::receipts || message.extractedInvoice.has_value());
    case MailMailboxKind::sent:
    case MailMailboxKind::drafts:
    case MailMailboxKind::archive:
    case MailMailboxKind::junk:
    case MailMailboxKind::trash:
        return message.mailbox == kind;
    }
    return false;
}

// Names each source's content, across caches and view models, so a reader that remembers one
// can tell when it changed.
inline std::uint64_t nextSourceRevision()
{
    static std::atomic<std::uint64_t> next { 0 };
    return ++next;
}

// Room kept behind a list of `size` threads for the conversations new mail starts: growing a list
// of a million threads is a move of each into fresh pages, a tenth of a second and more.
inline std::size_t withRoomForNewThreads(std::size_t size) { return reruvaz::withRoomToGrow(size); }

// The folded subject of `thread`, whose messages' texts `texts` holds in order: one of theirs when
// a message carries the thread's subject, else folded into `own`.
inline std::string_view foldedSubjectOf(const MailThread& thread,
    std::span<const SmartTriageEngine::MessageSearchText* const> texts, std::deque<std::string>& own)
{
    for (std::size_t i = 0; i < thread.messages.size(); ++i) {
        if (thread.messages[i]->subject == thread.subject)
            return texts[i]->subject;
    }
    return own.emplace_back(reruvaz::text::foldForSearch(thread.subject));
}

// The bytes and the runs of three bytes of a thread's folded subject and its messages' free texts,
// made in one walk over the messages' texts.
struct FreeTextSets {
    SmartTriageEngine::ByteSet bytes;
    SmartTriageEngine::TrigramSet trigrams;
};

inline FreeTextSets freeTextSetsOf(
    std::string_view foldedSubject, std::span<const SmartTriageEngine::MessageSearchText* const> texts)
{
    FreeTextSets sets;
    sets.bytes.add(foldedSubject);
    sets.trigrams.add(foldedSubject);
    for (const SmartTriageEngine::MessageSearchText* text : texts) {
        sets.bytes.add(text->freeTextBytes);
        sets.trigrams.add(text->freeTextTrigrams);
    }
    return sets;
}

} // namespace zevezazi::threadlists
