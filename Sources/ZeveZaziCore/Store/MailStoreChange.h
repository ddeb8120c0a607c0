#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// What one save changes in the stored list of messages: the records added or changed, each with
// the index it has in the list after the change (ascending), and the ids of the records removed.
// Applied by id (see MailStoreJournal), so applying it again to a list that has it already
// changes nothing.
struct MailStoreChange {
    struct Put {
        std::size_t index = 0;
        SharedMailMessage message;
        bool replaces = false; // the record with its id stands at the same place before the change
    };
    std::vector<reruvaz::Uuid> removed;
    std::vector<Put> puts;
    // When not empty, the ids of the whole list after the change, in its order: the list was
    // reordered beyond what the places of the puts tell (a sort of every message).
    std::vector<reruvaz::Uuid> order;

    bool empty() const { return removed.empty() && puts.empty() && order.empty(); }

    // The change from `before` to `after`, found by the identity of the shared records: a record
    // that is the same object is unchanged and costs one comparison of pointers; one of the same
    // id at the same place is compared by content. None when it would hold more than
    // `maxRecords` records, or when the lists cannot be told apart by ids (an id twice in
    // `after`): the caller then writes the whole list. `beforeIds` are the ids of `before`,
    // sorted and each once.
    static std::optional<MailStoreChange> between(std::span<const SharedMailMessage> before,
        std::span<const reruvaz::Uuid> beforeIds, std::span<const SharedMailMessage> after, std::size_t maxRecords);
    // The change from `before` to `after` as the records added or changed, the ids removed and the
    // new order of every id, for lists that differ by more than moves between() can tell (a list
    // sorted anew): costs a look-up per record. None when it would hold more than `maxRecords`
    // records or an id stands twice in `after`.
    static std::optional<MailStoreChange> reordered(std::span<const SharedMailMessage> before,
        std::span<const reruvaz::Uuid> beforeIds, std::span<const SharedMailMessage> after, std::size_t maxRecords);
    // The same, told that `after` differs from `before` at most at `places` (the same length, the
    // same ids at those places, every other record the very same object): looks at those places
    // alone, so that it costs what changed, not the list. None when the lists' lengths differ, a
    // place is past their end or holds another id than before.
    static std::optional<MailStoreChange> atPlaces(std::span<const SharedMailMessage> before,
        std::span<const SharedMailMessage> after, std::span<const std::size_t> places);
    // The same, told that `after` is `before` with the records at `removedPlaces` (rising places in
    // `before`) taken out and every other record the very same object, in the same order: reads
    // those places and the records beside them alone. None when the lengths do not fit, a place is
    // out of order or past the end, or a record beside one is not where the removal leaves it.
    static std::optional<MailStoreChange> withoutPlaces(std::span<const SharedMailMessage> before,
        std::span<const SharedMailMessage> after, std::span<const std::size_t> removedPlaces);
};

} // namespace zevezazi
