#include "ZeveZaziCore/Network/MailSASL.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ReruVaz/Encoding/Base64.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi::sasl {

namespace {

constexpr std::string_view kUnsafeParameter = "CR/LF or NUL byte not allowed in IMAP command parameter";

} // namespace

void requireSingleLineParameter(std::string_view text)
{
    // CR, LF and NUL are single bytes in UTF-8 and never part of a longer sequence, so a byte
    // scan judges them exactly as a scan by Unicode scalar would.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw MailNetworkError::unsafeInput(std::string(kUnsafeParameter));
    }
}

std::string xoauth2InitialResponse(std::string_view username, std::string_view accessToken)
{
    requireSingleLineParameter(username);
    requireSingleLineParameter(accessToken);
    std::string response = "user=";
    response.append(username);
    response.push_back('\x01');
    response.append("auth=Bearer ");
    response.append(accessToken);
    response.append("\x01\x01");
    return reruvaz::base64::encoded(response);
}

std::string withoutExchange(std::string_view words, std::initializer_list<std::string_view> sent)
{
    // Every place of every form, then the places merged: one form may lie inside another (the
    // password inside its quoted form), and each is found in one pass over the words.
    std::vector<std::pair<std::size_t, std::size_t>> places;
    for (const std::string_view form : sent) {
        if (form.empty())
            continue;
        for (std::size_t at = words.find(form); at != std::string_view::npos; at = words.find(form, at + form.size()))
            places.emplace_back(at, at + form.size());
    }
    if (places.empty())
        return std::string(words);
    std::sort(places.begin(), places.end());
    std::string kept;
    std::size_t copied = 0;
    for (const auto& [begin, end] : places) {
        if (end <= copied)
            continue;
        if (begin >= copied) {
            kept.append(words.substr(copied, begin - copied));
            kept.append(exchangeLeftOut);
        }
        copied = end;
    }
    kept.append(words.substr(copied));
    return kept;
}

MailNetworkError withoutExchange(const MailNetworkError& error, std::initializer_list<std::string_view> sent)
{
    return error.withDetail(withoutExchange(error.detail(), sent));
}

} // namespace zevezazi::sasl
