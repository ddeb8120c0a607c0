#include "ZeveZaziCore/Models/MailListOptions.h"

#include <array>

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

constexpr std::array kAllSortOrders {
    MailSortOrder::newestFirst,
    MailSortOrder::oldestFirst,
    MailSortOrder::unreadFirst,
    MailSortOrder::attachmentsFirst,
};

constexpr std::array kAllDensities { MailListDensity::comfortable, MailListDensity::compact };

} // namespace

std::string_view toRaw(MailSortOrder order)
{
    switch (order) {
    case MailSortOrder::newestFirst:
        return "newestFirst";
    case MailSortOrder::oldestFirst:
        return "oldestFirst";
    case MailSortOrder::unreadFirst:
        return "unreadFirst";
    case MailSortOrder::attachmentsFirst:
        return "attachmentsFirst";
    }
    return "newestFirst";
}

std::optional<MailSortOrder> mailSortOrderFromRaw(std::string_view raw)
{
    for (const auto order : kAllSortOrders) {
        if (toRaw(order) == raw)
            return order;
    }
    return std::nullopt;
}

std::span<const MailSortOrder> allMailSortOrders() { return kAllSortOrders; }

std::string title(MailSortOrder order, reruvaz::ZirnLanguage language)
{
    switch (order) {
    case MailSortOrder::newestFirst:
        return reruvaz::zirnText("Newest First", "En Yeni", language);
    case MailSortOrder::oldestFirst:
        return reruvaz::zirnText("Oldest First", "En Eski", language);
    case MailSortOrder::unreadFirst:
        return reruvaz::zirnText("Unread First", "Önce Okunmamış", language);
    case MailSortOrder::attachmentsFirst:
        return reruvaz::zirnText("Attachments First", "Önce Ekli", language);
    }
    return {};
}

std::string_view symbolName(MailSortOrder order)
{
    switch (order) {
    case MailSortOrder::newestFirst:
        return "arrow.down.circle";
    case MailSortOrder::oldestFirst:
        return "arrow.up.circle";
    case MailSortOrder::unreadFirst:
        return "envelope.badge";
    case MailSortOrder::attachmentsFirst:
        return "paperclip";
    }
    return {};
}

std::string_view toRaw(MailListDensity density)
{
    switch (density) {
    case MailListDensity::comfortable:
        return "comfortable";
    case MailListDensity::compact:
        return "compact";
    }
    return "comfortable";
}

std::optional<MailListDensity> mailListDensityFromRaw(std::string_view raw)
{
    for (const auto density : kAllDensities) {
        if (toRaw(density) == raw)
            return density;
    }
    return std::nullopt;
}

std::span<const MailListDensity> allMailListDensities() { return kAllDensities; }

std::string title(MailListDensity density, reruvaz::ZirnLanguage language)
{
    switch (density) {
    case MailListDensity::comfortable:
        return reruvaz::zirnText("Comfortable", "Rahat", language);
    case MailListDensity::compact:
        return reruvaz::zirnText("Compact", "Kompakt", language);
    }
    return {};
}

std::string_view symbolName(MailListDensity density)
{
    switch (density) {
    case MailListDensity::comfortable:
        return "rectangle.grid.1x2";
    case MailListDensity::compact:
        return "list.dash";
    }
    return {};
}

} // namespace zevezazi
