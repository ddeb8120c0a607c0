#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// A display name and an e-mail address: senders, recipients, reply-to addresses, participants.
// Texts compare exactly, so addresses that differ only in the case of the e-mail differ.
struct MailAddress {
    std::string name; // empty when the address had none
    std::string email;

    MailAddress() = default;
    // Trims white space and line breaks from both ends of both texts. Reading JSON does not.
    MailAddress(std::string_view name, std::string_view email);

    // The name as it may stand for the sender or recipient: empty when it carries an address
    // other than `email` ("<ceo@bank.example>" over attacker@evil.example, "bob@x.example via
    // Team" over a list's address, "paypal @ example.com" or "paypal＠example.com" written with
    // blanks around the "@" or a look-alike of it), read as it is drawn: without the characters
    // that draw nothing, with the look-alikes of "." as full stops, and in the order a
    // right-to-left override draws it. Shown alone it would pass for the address the mail is
    // from. A name that is the address itself stays.
    std::string_view shownName() const;
    // The shown name; else the e-mail's first non-empty piece between "@"s, or the whole e-mail
    // when the name carries another address; else the whole e-mail.
    std::string shortName() const;
    // "Name <email>" with the shown name, or the bare e-mail when there is none.
    std::string displayFormatted() const;
    // The lower-cased text after the last "@"; empty without one.
    std::string domain() const;

    // {"email", "name"}, both required.
    nlohmann::json toJSON() const;
    // The stored fields in key order, given to `out` (text), for toJSON and for a record's text.
    template <class Out> void encodeFields(Out& out) const
    {
        out.text("email", email);
        out.text("name", name);
    }
    static MailAddress fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailAddress&, const MailAddress&) = default;
};

} // namespace zevezazi

template <> struct std::hash<zevezazi::MailAddress> {
    std::size_t operator()(const zevezazi::MailAddress& address) const noexcept;
};
