#include "ZeveZaziCore/Models/MailAddress.h"

#include <algorithm>
#include <vector>

#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Text/VisibleText.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

MailAddress::MailAddress(std::string_view name, std::string_view email)
    : name(reruvaz::text::trimWhitespaceAndNewlines(name))
    , email(reruvaz::text::trimWhitespaceAndNewlines(email))
{
}

namespace {

// Characters a reader takes for "@": the full-width and the small commercial at. Confusable
// skeletons do not map them (normalisation does), so they are named here.
constexpr std::string_view atLookAlikes[] = { "\uFF20", "\uFE6B" };

bool mayHoldAnAddress(std::string_view name)
{
    return name.find('@') != std::string_view::npos
        || std::any_of(std::begin(atLookAlikes), std::end(atLookAlikes),
            [&](std::string_view sign) { return name.find(sign) != std::string_view::npos; });
}

// A domain as a reader sees one: a full stop with text on both sides, and a letter after it, so
// that "@ 10.30" stays a time. Its look-alikes were made full stops before.
bool looksLikeDomain(std::string_view word)
{
    const std::size_t found = word.find('.', 1);
    if (found == std::string_view::npos)
        return false;
    const std::string_view after = word.substr(found + 1);
    return std::any_of(after.begin(), after.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
    });
}

struct NameWord {
    std::string_view text;
    bool blanksOnlyBefore; // what parts it from the word before is blanks alone
};

// The words of `name`, ended by blanks and by the characters that surround an address in a
// name: quotes, brackets, parentheses, commas.
std::vector<NameWord> wordsOf(std::string_view name)
{
    constexpr std::string_view separators = " \t\r\n\"'<>()[],;:";
    std::vector<NameWord> words;
    std::size_t at = 0;
    while (at < name.size()) {
        const std::size_t start = name.find_first_not_of(separators, at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(name.find_first_of(separators, start), name.size());
        const std::string_view gap = name.substr(at, start - at);
        words.push_back({ name.substr(start, end - start),
            !words.empty() && !gap.empty() && gap.find_first_not_of(" \t") == std::string_view::npos });
        at = end;
    }
    return words;
}

// Whether `text` holds an address that is not `email`, in any letter case: a word with "@"
// inside it (text on both sides, as an address has), or one written with blanks around its "@"
// ("paypal @ example.com", "paypal@ example.com") whose domain part reads as a domain, so that
// "Meet @ Noon" stays prose. Look-alikes of "@" count as "@", and those of "." must have been
// made full stops.
bool spellsAnotherAddress(std::string_view text, std::string_view email)
{
    const std::string plain = reruvaz::text::replacingAll(text, atLookAlikes, "@");
    const std::vector<NameWord> words = wordsOf(plain);
    const auto isAnother = [&](std::string_view address) { return !reruvaz::text::equalsIgnoringCase(address, email); };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i].text;
        const std::size_t sign = word.find('@');
        if (sign == std::string_view::npos)
            continue;
        std::string_view local = word.substr(0, sign);
        std::string_view domain = word.substr(sign + 1);
        if (!local.empty() && !domain.empty()) {
            if (isAnother(word))
                return true;
            continue;
        }
        // An "@" at an end of the word: the local part or the domain is the word next to it.
        if (local.empty()) {
            if (i == 0 || !words[i].blanksOnlyBefore)
                continue;
            local = words[i - 1].text;
        }
        if (domain.empty()) {
            if (i + 1 == words.size() || !words[i + 1].blanksOnlyBefore)
                continue;
            domain = words[i + 1].text;
        }
        if (looksLikeDomain(domain) && isAnother(std::string(local) + "@" + std::string(domain)))
            return true;
    }
    return false;
}

// Whether `name` holds an address that is not `email` as it is drawn: without the characters
// that draw nothing ("ceo @\u200B bank.example"), with the look-alikes of "." as full stops
// ("bank\u2024example"), and in the order a right-to-left override draws it as well as the order
// it is stored in.
bool holdsAnotherAddress(std::string_view name, std::string_view email)
{
    const auto seen = [](std::string_view text) {
        return reruvaz::text::withPlainFullStops(reruvaz::text::withoutInvisibleCharacters(text));
    };
    const std::string stored = seen(name);
    if (spellsAnotherAddress(stored, email))
        return true;
    const std::string drawn = seen(reruvaz::text::inDrawnOrder(name));
    return drawn != stored && spellsAnotherAddress(drawn, email);
}

} // namespace

std::string_view MailAddress::shownName() const
{
    if (mayHoldAnAddress(name) && holdsAnotherAddress(name, email))
        return {};
    return name;
}

std::string MailAddress::shortName() const
{
    if (const std::string_view shown = shownName(); !shown.empty())
        return std::string(shown);
    if (!name.empty())
        return email; // the name carried another address: the whole address, domain included
    const auto start = email.find_first_not_of('@');
    if (start == std::string::npos)
        return email;
    const auto end = email.find('@', start);
    return email.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string MailAddress::displayFormatted() const
{
    const std::string_view shown = shownName();
    if (shown.empty())
        return email;
    return std::string(shown) + " <" + email + ">";
}

std::string MailAddress::domain() const
{
    const auto at = email.rfind('@');
    if (at == std::string::npos)
        return {};
    return reruvaz::text::lowercased(std::string_view(email).substr(at + 1));
}

nlohmann::json MailAddress::toJSON() const { return coding::fieldsJson(*this); }

MailAddress MailAddress::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailAddress");
    MailAddress address;
    address.name = coding::requiredString(json, "name");
    address.email = coding::requiredString(json, "email");
    return address;
}

} // namespace zevezazi

std::size_t std::hash<zevezazi::MailAddress>::operator()(const zevezazi::MailAddress& address) const noexcept
{
    const std::hash<std::string> hashText;
    return zevezazi::coding::hashCombine(hashText(address.name), hashText(address.email));
}
