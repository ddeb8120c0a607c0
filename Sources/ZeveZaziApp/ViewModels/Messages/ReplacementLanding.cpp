#include "ZeveZaziApp/ViewModels/Messages/ReplacementLanding.h"

#include <algorithm>
#include <utility>

namespace zevezazi {

namespace {

// Originals found again in one look over the list's pointers in a landing turn; more, and a
// worker places them again (see shouldPlaceAgain).
constexpr std::size_t maxFoundInTurn = 1024;

// Rounds in which a worker places the originals again in a list that changed meanwhile, before
// the landing turns find the rest themselves.
constexpr int maxPlacings = 3;

} // namespace

void ReplacementLanding::takeListed(const std::vector<SharedMailMessage>& list, std::uint64_t listRevision)
{
    // Addresses only: no record is read and no reference counted.
    m_listed.clear();
    m_listed.reserve(list.size());
    for (const SharedMailMessage& message : list)
        m_listed.push_back(message.get());
    m_listedRevision = listRevision;
}

void ReplacementLanding::place(std::size_t from)
{
    if (m_afterForEdits.size() != after.size()) {
        m_afterForEdits = after;
        m_afterForList = after;
    }
    std::vector<std::pair<const MailMessage*, std::size_t>> order; // `before` by address, with its index
    order.reserve(before.size() - std::min(from, before.size()));
    for (std::size_t i = from; i < before.size(); ++i)
        order.emplace_back(before[i].get(), i);
    std::sort(order.begin(), order.end());
    m_places.resize(before.size(), unplaced);
    std::fill(
        m_places.begin() + static_cast<std::ptrdiff_t>(std::min(from, m_places.size())), m_places.end(), unplaced);
    for (std::size_t at = 0; at < m_listed.size(); ++at) {
        const auto match = std::lower_bound(order.begin(), order.end(), std::pair { m_listed[at], std::size_t { 0 } });
        if (match != order.end() && match->first == m_listed[at])
            m_places[match->second] = at;
    }
    m_placedRevision = m_listedRevision;
    m_listed = {};
}

bool ReplacementLanding::shouldPlaceAgain(
    const std::vector<SharedMailMessage>& list, std::uint64_t listRevision, std::size_t from, std::size_t to)
{
    if (listRevision == m_placedRevision || m_placings >= maxPlacings)
        return false;
    std::size_t moved = 0;
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t place = m_places[i];
        moved += place != unplaced && (place >= list.size() || list[place].get() != before[i].get()) ? 1 : 0;
    }
    if (moved <= maxFoundInTurn)
        return false;
    ++m_placings;
    return true;
}

DuruVuvezoViewModelMessages::MessageReplacements ReplacementLanding::take(
    const DuruVuvezoViewModelMessages& messageList, const std::vector<SharedMailMessage>& list, std::size_t from,
    std::size_t to, std::vector<SharedMailMessage>& missing)
{
    std::vector<std::pair<std::size_t, std::size_t>> placed; // each place with its index in `before`
    std::vector<std::pair<const MailMessage*, std::size_t>> moved; // by address, with the index
    std::vector<bool> found(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t place = m_places[i];
        if (place == unplaced)
            continue; // not in the list when placed: edited or taken out before
        if (place < list.size() && list[place].get() == before[i].get())
            placed.emplace_back(place, i);
        else
            moved.emplace_back(before[i].get(), i);
    }
    if (!moved.empty()) {
        std::sort(moved.begin(), moved.end());
        std::vector<const MailMessage*> addresses;
        addresses.reserve(moved.size());
        for (const auto& [address, i] : moved)
            addresses.push_back(address);
        for (const std::size_t place : messageList.placesOfHeld(addresses)) {
            const auto match
                = std::lower_bound(moved.begin(), moved.end(), std::pair { list[place].get(), std::size_t { 0 } });
            placed.emplace_back(place, match->second);
        }
    }
    std::sort(placed.begin(), placed.end()); // in the list's order, as a look over it finds them
    DuruVuvezoViewModelMessages::MessageReplacements made;
    made.reserve(placed.size());
    for (const auto& [place, i] : placed) {
        found[i - from] = true;
        if (i < m_afterForEdits.size() && m_afterForEdits[i].get() == after[i].get())
            made.add(place, std::move(before[i]), std::move(after[i]), std::move(m_afterForEdits[i]),
                std::move(m_afterForList[i]));
        else
            made.add(place, std::move(before[i]), std::move(after[i]));
    }
    for (std::size_t i = from; i < to; ++i) {
        if (!found[i - from])
            missing.push_back(std::move(before[i]));
    }
    return made;
}

bool ReplacementLanding::placeRestAgain(
    const std::vector<SharedMailMessage>& list, std::uint64_t listRevision, bool whole)
{
    if (whole || !shouldPlaceAgain(list, listRevision, next, std::min(before.size(), next + m_sliceSize.size())))
        return false;
    takeListed(list, listRevision);
    return true;
}

DuruVuvezoViewModelMessages::MessageReplacements ReplacementLanding::takeSlice(
    const DuruVuvezoViewModelMessages& messageList, const std::vector<SharedMailMessage>& list, bool whole,
    std::vector<SharedMailMessage>& missing)
{
    const std::size_t from = next;
    next = whole ? before.size() : std::min(before.size(), from + m_sliceSize.size());
    m_lastSlice = next - from;
    return take(messageList, list, from, next, missing);
}

} // namespace zevezazi
