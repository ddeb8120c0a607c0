#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"

namespace zevezazi {

// The outline of one entry of the messages journal (see MailStoreJournal): the ids it removes, the
// order it gives the list, if any, and for each record it puts the index it gives it, its id and
// where the record's text stands in the entry, without decoding the records. A journal read ahead
// of the messages file is read so, and each record decoded only once the list reaches it: decoded
// at once, the records of a journal of gigabytes stood in memory beside the whole mailbox.
struct MailStoreJournalOutline {
    struct Put {
        std::size_t index = 0;
        reruvaz::Uuid id;
        std::size_t offset = 0; // of the record's text, its "{", in the entry's text
        std::size_t length = 0;
    };
    std::vector<reruvaz::Uuid> removed;
    std::vector<reruvaz::Uuid> order;
    std::vector<Put> puts;

    // None when the text is not an entry whose outline can be told without decoding it: not an
    // object with a "put" and a "remove" array, a put without its unsigned "index" or its "message"
    // object, an id other than a UUID's plain text, a record without an id, or a name escaped or
    // given twice where the outline reads (a decoding might take such a text otherwise). A record's
    // text is only delimited, not checked: its decoding finds what is wrong inside it.
    static std::optional<MailStoreJournalOutline> read(std::string_view text);
};

} // namespace zevezazi
