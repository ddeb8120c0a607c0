#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// Brings the starter items (labels, templates) nobody changed into the language `to`: an item
// with a starter's identity whose texts are still that starter's in English, in Turkish or in
// `from` (the language they were shown in) takes the starter's texts in `to`; items the person
// made or changed keep theirs. `defaults(language)` gives the starters in their fixed order,
// `sameTexts(a, b)` compares the texts a person can change, and `takeTexts(item, starter)`
// copies them. True when an item changed.
template <typename Item, typename Defaults, typename SameTexts, typename TakeTexts>
bool refreshUntouchedStarters(std::vector<Item>& items, reruvaz::ZirnLanguage from, reruvaz::ZirnLanguage to,
    Defaults defaults, SameTexts sameTexts, TakeTexts takeTexts)
{
    using reruvaz::ZirnLanguage;
    const std::vector<Item> known[] = { defaults(ZirnLanguage::en), defaults(ZirnLanguage::tr), defaults(from) };
    const std::vector<Item> wanted = defaults(to);
    bool changed = false;
    for (Item& item : items) {
        for (std::size_t starter = 0; starter < wanted.size(); ++starter) {
            if (item.id != wanted[starter].id)
                continue;
            const bool untouched = std::any_of(std::begin(known), std::end(known),
                [&](const std::vector<Item>& texts) { return sameTexts(texts[starter], item); });
            if (untouched && !sameTexts(item, wanted[starter])) {
                takeTexts(item, wanted[starter]);
                changed = true;
            }
        }
    }
    return changed;
}

} // namespace zevezazi
