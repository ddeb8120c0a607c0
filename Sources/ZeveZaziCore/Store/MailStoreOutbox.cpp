// The drafts, the scheduled drafts and the sent copies saved as one.

#include <array>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

using nlohmann::json;

constexpr std::string_view draftsKey = "drafts";
constexpr std::string_view scheduledDraftsKey = "scheduledDrafts";
constexpr std::string_view sentCopiesKey = "sentCopies";

template <class T> json listJson(const std::vector<T>& records)
{
    json list = json::array();
    for (const T& record : records)
        list.push_back(record.toJSON());
    return list;
}

// The records of `list`; false when one cannot be read.
template <class T> bool decodeList(const json& list, const MailDecodingContext& context, std::vector<T>& records)
{
    records.clear();
    for (const json& element : list) {
        try {
            records.push_back(T::fromJSON(element, context));
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

} // namespace

void MailStore::saveOutbox(const std::vector<MailDraft>& drafts, const std::vector<MailDraft>& scheduledDrafts,
    const std::vector<MailSentCopy>& sentCopies)
{
    const std::array<std::string_view, 3> names { draftsFileName, scheduledDraftsFileName, sentCopiesFileName };
    // Encoded first: a text that is not UTF-8 stops the save before anything is written.
    json lists = json::object();
    lists[std::string(draftsKey)] = listJson(drafts);
    lists[std::string(scheduledDraftsKey)] = listJson(scheduledDrafts);
    lists[std::string(sentCopiesKey)] = listJson(sentCopies);
    const std::array<std::string, 3> texts {
        reruvaz::writeJson(lists[std::string(draftsKey)], reruvaz::JsonStyle::pretty),
        reruvaz::writeJson(lists[std::string(scheduledDraftsKey)], reruvaz::JsonStyle::pretty),
        reruvaz::writeJson(lists[std::string(sentCopiesKey)], reruvaz::JsonStyle::pretty),
    };
    // What a cut save left holds the newest lists for a loading: it goes only once every file
    // holds what it holds, and so every file is written after it.
    std::error_code probe;
    const bool commitLeft = std::filesystem::exists(filePath(outboxCommitFileName), probe) || probe;
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (commitLeft || !m_outboxTexts[i] || *m_outboxTexts[i] != texts[i])
            changed.push_back(i);
    }
    const auto write = [&](std::size_t i) {
        try {
            writeText(names[i], texts[i]);
        } catch (...) {
            m_outboxTexts[i].reset();
            throw;
        }
        m_outboxTexts[i] = texts[i];
    };
    if (changed.size() <= 1 && !commitLeft) {
        // One file replaced atomically is one save already.
        for (const std::size_t i : changed)
            write(i);
        return;
    }
    for (const std::size_t i : changed)
        refuseKeptUnloaded(names[i]);
    writeDocument(outboxCommitFileName, lists);
    for (const std::size_t i : changed)
        write(i);
    std::error_code removed;
    std::filesystem::remove(filePath(outboxCommitFileName), removed);
    if (removed)
        // It holds what the files hold now: a loading that finds it writes the same again.
        logger().warn("Could not remove " + std::string(outboxCommitFileName) + " (" + removed.message() + ").",
            mailStoreLogCategory);
}

void MailStore::finishOutboxCommit(MailPersistenceSnapshot& snapshot)
{
    // An unreadable one is kept and noted like any file: the saves of the drafts refuse until it
    // can be read, since it may hold the newest of them.
    auto text = readDocument(outboxCommitFileName, maxOtherFileBytes);
    if (!text)
        return;
    json document;
    if (!parseDocument(outboxCommitFileName, std::move(*text), false, document))
        return;
    const MailDecodingContext context { m_clock, reruvaz::randomUuidSource() };
    std::vector<MailDraft> drafts;
    std::vector<MailDraft> scheduledDrafts;
    std::vector<MailSentCopy> sentCopies;
    const auto list = [&](std::string_view key) -> const json* {
        const auto found = document.find(std::string(key));
        return found != document.end() && found->is_array() ? &*found : nullptr;
    };
    const json* draftList = list(draftsKey);
    const json* scheduledList = list(scheduledDraftsKey);
    const json* copyList = list(sentCopiesKey);
    // Written whole and renamed into place, it is never half there: a record that does not read
    // is damage, and the files the save left stay what is loaded.
    if (!draftList || !scheduledList || !copyList || !decodeList(*draftList, context, drafts)
        || !decodeList(*scheduledList, context, scheduledDrafts) || !decodeList(*copyList, context, sentCopies)) {
        setAsideUndecodable(outboxCommitFileName, "a list is missing or holds a record that could not be decoded");
        return;
    }
    snapshot.drafts = std::move(drafts);
    snapshot.scheduledDrafts = std::move(scheduledDrafts);
    snapshot.sentCopies = std::move(sentCopies);
    logger().info("Took the drafts from a save of them that was cut off, and finished it.", mailStoreLogCategory);
    try {
        saveOutbox(snapshot.drafts, snapshot.scheduledDrafts, snapshot.sentCopies);
    } catch (const std::exception& error) {
        logger().warn(std::string("Could not finish the save of the drafts that was cut off (") + error.what()
                + "); it is finished with the next save.",
            mailStoreLogCategory);
    }
}

} // namespace zevezazi
