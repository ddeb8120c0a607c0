#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

struct MessageEdit;

// A copy of the list of messages for a worker to read, made a slice per main-thread turn:
// counting a reference in each of a million records scattered over the heap held one turn some
// 40-100 ms. A slice ends at its count or a few ms into the turn, whichever comes first. What is
// handed over is always the whole list of one revision: a change of the list between two slices
// that the list's owner tells the copy of (see Following) is made to the part copied too; any
// other starts the copy again from the list as it then stands. After a few such starts again the
// rest is copied in one turn, so a list that keeps changing in ways not told cannot hold it off.
class SlicedListCopy {
public:
    // A copy under way, told of each change of the list by the list's owner.
    class Following {
    public:
        virtual ~Following() = default;
        // The list went from `revision` to the next by `edits`, in order (records replaced, put in
        // or taken out, as the writer takes them); none: by a change not recorded so.
        virtual void follow(std::uint64_t revision, std::optional<std::span<const MessageEdit>> edits) = 0;
    };

    struct Listed {
        const std::vector<SharedMailMessage>* messages = nullptr;
        std::uint64_t revision = 0; // moved by every change of the list
        std::shared_ptr<const void> owner; // keeps `messages` alive while a slice is copied
    };
    // Read before each slice, on the main thread; none: the owner is gone, the copy is dropped.
    using Source = std::function<std::optional<Listed>()>;
    // Called on the main thread in the turn of the last slice, with the list as it stands then.
    using Done = std::function<void(std::vector<SharedMailMessage>&& copy, std::uint64_t revision)>;

    static constexpr std::size_t defaultSlice = 65'536;

    // Copies the first slice now and each next one in a later turn of the main actor: a list of
    // at most one slice is handed over within this call. The copy, for its owner to hold weakly
    // and tell of the list's changes; it goes once handed over or dropped.
    static std::shared_ptr<Following> start(Source source, Done done, std::size_t slice = defaultSlice);
};

} // namespace zevezazi
