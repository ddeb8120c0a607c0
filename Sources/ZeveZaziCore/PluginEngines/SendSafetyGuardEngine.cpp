#include "ZeveZaziCore/PluginEngines/SendSafetyGuardEngine.h"

#include <array>
#include <set>
#include <vector>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/RegularExpression.h"
#include "ReruVaz/Text/Text.h"

namespace zevezazi::SendSafetyGuardEngine {

namespace {

constexpr std::array<std::string_view, 13> kAttachmentPhrases {
    "ekte",
    "ekledim",
    "dosya ekte",
    "ekliyorum",
    "ekteki",
    "ek olarak",
    "attached",
    "attachment",
    "please find attached",
    "see attached",
    "i've attached",
    "i have attached",
    "attaching the",
};

struct SecretPattern {
    std::string_view labelEN;
    std::string_view labelTR;
    std::string_view pattern;
};

constexpr std::array<SecretPattern, 5> kSecretPatterns { {
    { "OpenAI / API Secret (sk-...)", "OpenAI / API Anahtarı (sk-...)", R"(\bsk-[A-Za-z0-9_\-]{16,}\b)" },
    { "GitHub Personal Access Token (ghp_...)", "GitHub Erişim Anahtarı (ghp_...)",
        R"(\b(?:ghp_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,})\b)" },
    { "Google API Key (AIza...)", "Google API Anahtarı (AIza...)", R"(\bAIza[A-Za-z0-9_\-]{20,}\b)" },
    { "AWS Access Key (AKIA...)", "AWS Erişim Anahtarı (AKIA...)", R"(\bAKIA[A-Z0-9]{16}\b)" },
    { "Private Key Block", "Özel Anahtar (Private Key)", R"(-----BEGIN (?:(?:RSA|EC|OPENSSH|DSA) )?PRIVATE KEY-----)" },
} };

struct CompiledPatterns {
    std::vector<std::optional<reruvaz::RegularExpression>> phrases;
    std::vector<std::optional<reruvaz::RegularExpression>> secrets;
    std::optional<reruvaz::RegularExpression> card;
};

std::optional<reruvaz::RegularExpression> compiled(std::string_view pattern)
{
    auto result = reruvaz::RegularExpression::compile(pattern);
    if (!result)
        return std::nullopt; // a pattern that cannot be built finds nothing
    return std::move(result).value();
}

std::string escapedForPattern(std::string_view phrase)
{
    static constexpr std::string_view kMeta = R"(\^$.|?*+()[]{}-)";
    std::string out;
    for (const char c : phrase) {
        if (kMeta.find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

const CompiledPatterns& patterns()
{
    static const CompiledPatterns built = [] {
        CompiledPatterns all;
        for (const auto phrase : kAttachmentPhrases)
            all.phrases.push_back(compiled(R"((?<!\p{L}))" + escapedForPattern(phrase) + R"((?!\p{L}))"));
        for (const auto& secret : kSecretPatterns)
            all.secrets.push_back(compiled(secret.pattern));
        all.card = compiled(R"((?<!\d)(?:\d[ -]?){13,19}(?!\d))");
        return all;
    }();
    return built;
}

// An absent key or a word in neither list is on: every guard check defaults to on.
bool isOn(const Config& config, std::string_view key)
{
    const auto found = config.find(std::string(key));
    if (found == config.end())
        return true;
    const auto word = reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(found->second));
    return !(word == "false" || word == "0" || word == "no" || word == "off");
}

// The draft's own words: quoted lines of earlier messages are dropped.
std::string ownText(std::string_view body)
{
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (start <= body.size()) {
        auto end = body.find('\n', start);
        if (end == std::string_view::npos)
            end = body.size();
        auto line = body.substr(start, end - start);
        if (line.ends_with('\r') && end < body.size())
            line.remove_suffix(1);
        const auto content = line.find_first_not_of(" \t");
        if (content == std::string_view::npos || line[content] != '>') {
            if (!first)
                out.push_back('\n');
            out.append(line);
            first = false;
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::string_view> findAttachmentPhrase(std::string_view text)
{
    // Turkish case rules, then ı, I, İ and i as one letter, so "ATTACHING THE FILE" and
    // "EKTE" are both caught.
    const auto folded = reruvaz::text::foldForSearch(text);
    const auto& compiledPhrases = patterns().phrases;
    for (std::size_t i = 0; i < kAttachmentPhrases.size(); ++i) {
        if (compiledPhrases[i] && compiledPhrases[i]->search(folded))
            return kAttachmentPhrases[i];
    }
    return std::nullopt;
}

} // namespace

std::span<const std::string_view> attachmentPhrases() { return kAttachmentPhrases; }

MailPluginBeforeSendResult inspect(const MailDraft& draft, const Config& config, reruvaz::ZirnLanguage language)
{
    using reruvaz::zirnText;
    const auto text = draft.subject + "\n" + ownText(draft.bodyText);
    std::vector<std::string> reasons;
    if (isOn(config, "checkMissingAttachments") && draft.attachmentPaths.empty()) {
        if (const auto phrase = findAttachmentPhrase(text)) {
            const std::string quoted(*phrase);
            reasons.push_back(zirnText("You mentioned '" + quoted + "' but didn't attach any file.",
                "Metinde '" + quoted + "' ifadesi geçiyor ancak hiçbir dosya eklenmedi.", language));
        }
    }
    if (isOn(config, "checkLeakedSecrets")) {
        const auto& compiledSecrets = patterns().secrets;
        for (std::size_t i = 0; i < kSecretPatterns.size(); ++i) {
            if (compiledSecrets[i] && compiledSecrets[i]->search(text)) {
                reasons.push_back(
                    zirnText("Possible leaked secret detected: " + std::string(kSecretPatterns[i].labelEN) + ".",
                        "Sızmış hassas anahtar algılandı: " + std::string(kSecretPatterns[i].labelTR) + ".", language));
                break;
            }
        }
    }
    if (isOn(config, "checkCreditCards")) {
        if (const auto masked = detectCreditCard(text)) {
            reasons.push_back(zirnText("Possible credit card number detected (" + *masked + ").",
                "Kredi kartı numarası algılandı (" + *masked + ").", language));
        }
    }
    MailPluginBeforeSendResult result;
    if (!reasons.empty()) {
        std::string joined;
        for (const auto& reason : reasons)
            joined += (joined.empty() ? "" : "\n") + reason;
        result.blockSendReason = std::move(joined);
    }
    return result;
}

std::optional<std::string> detectCreditCard(std::string_view text)
{
    const auto& card = patterns().card;
    if (!card)
        return std::nullopt;
    for (const auto& match : card->allMatches(text)) {
        const auto run = text.substr(match.whole.begin, match.whole.end - match.whole.begin);
        std::string digits;
        for (const char c : run) {
            if (c != ' ' && c != '-')
                digits.push_back(c);
        }
        if (!isValidLuhn(digits))
            continue; // also refuses digits of other scripts, which are not 0 to 9
        if (std::set<char>(digits.begin(), digits.end()).size() < 2)
            continue;
        return "\u2022\u2022\u2022\u2022 " + digits.substr(digits.size() - 4);
    }
    return std::nullopt;
}

bool isValidLuhn(std::string_view digits)
{
    if (digits.size() < 13 || digits.size() > 19)
        return false;
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it < '0' || *it > '9')
            return false;
        int value = *it - '0';
        if (doubled) {
            value *= 2;
            if (value > 9)
                value -= 9;
        }
        sum += value;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

} // namespace zevezazi::SendSafetyGuardEngine
