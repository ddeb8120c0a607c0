#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi::triagetest {

// A date written as an internet date-time with its offset, so the local time in a zone reads off.
inline reruvaz::TimePoint at(std::string_view iso)
{
    const auto parsed = reruvaz::parseIso8601(iso);
    return parsed.value_or(reruvaz::TimePoint {});
}

// A fixed UUID whose last byte is `n`, so failures name the message.
inline reruvaz::Uuid uuid(std::uint8_t n, std::uint8_t kind = 0)
{
    reruvaz::Uuid::Bytes bytes {};
    bytes[14] = kind;
    bytes[15] = n;
    return reruvaz::Uuid(bytes);
}

inline MailMessage message(std::uint8_t n, std::string subject, std::string_view date)
{
    MailMessage result;
    result.id = uuid(n);
    result.accountID = uuid(1, 0xAC);
    result.subject = std::move(subject);
    result.date = at(date);
    result.from = MailAddress("", "sender" + std::to_string(n) + "@example.com");
    return result;
}

} // namespace zevezazi::triagetest
