#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// The thread list's order, offered in its controls bar. The raw value is the case name
// (identity and JSON form); the declaration order is the pickers' order.
enum class MailSortOrder {
    newestFirst,
    oldestFirst,
    unreadFirst,
    attachmentsFirst,
};

std::string_view toRaw(MailSortOrder order);
// Exact and case-sensitive: "unreadFirst" reads, "UnreadFirst" does not.
std::optional<MailSortOrder> mailSortOrderFromRaw(std::string_view raw);
std::span<const MailSortOrder> allMailSortOrders();
std::string title(MailSortOrder order, reruvaz::ZirnLanguage language);
std::string_view symbolName(MailSortOrder order);

// The thread list's row density; the row measures belong to the views.
enum class MailListDensity {
    comfortable,
    compact,
};

std::string_view toRaw(MailListDensity density);
std::optional<MailListDensity> mailListDensityFromRaw(std::string_view raw);
std::span<const MailListDensity> allMailListDensities();
std::string title(MailListDensity density, reruvaz::ZirnLanguage language);
std::string_view symbolName(MailListDensity density);

} // namespace zevezazi
