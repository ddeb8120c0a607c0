#include "ZeveZaziCore/AI/MailAIService.h"

#include <utility>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace zevezazi {

namespace {

// The dash in "2–4" is an en dash (U+2013).
std::string replyPhrase(MailReplyTone tone, reruvaz::ZirnLanguage language)
{
    switch (tone) {
    case MailReplyTone::formal:
        return reruvaz::zirnText("professional and formal", "resmi ve kurumsal", language);
    case MailReplyTone::friendly:
        return reruvaz::zirnText("warm, polite, and friendly", "samimi, nazik ve akıcı", language);
    case MailReplyTone::brief:
        return reruvaz::zirnText("ultra-concise (2\u20134 sentences)", "çok kısa ve net (2\u20134 cümle)", language);
    }
    return {};
}

} // namespace

MailAIService::MailAIService(reruvaz::ZirnAIClient client)
    : client(std::move(client))
{
}

reruvaz::ZirnAIConfig MailAIService::rezuZivePresetConfig()
{
    return reruvaz::ZirnAIConfig::make(
        reruvaz::ZirnAIProvider::ollamaLocal, std::string(rezuZiveEndpoint), std::string(rezuZiveDefaultModel));
}

std::optional<std::string> MailAIService::effectiveAPIKey(
    const std::optional<std::string>& apiKey, const reruvaz::ZirnAIConfig& config)
{
    if (config.provider == reruvaz::ZirnAIProvider::ollamaLocal || !apiKey)
        return std::nullopt;
    std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(*apiKey);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::string MailAIService::conversationText(
    const MailThread& thread, std::size_t messageCount, std::size_t bodyCharacters)
{
    const auto& messages = thread.messages;
    const std::size_t first = messages.size() > messageCount ? messages.size() - messageCount : 0;
    std::string text;
    for (std::size_t index = first; index < messages.size(); ++index) {
        const MailMessage& message = *messages[index];
        if (index > first)
            text += "\n---\n";
        text += "From: ";
        text += message.from.displayFormatted();
        text += "\nSubject: ";
        text += message.subject;
        text += '\n';
        std::string read;
        text += reruvaz::text::graphemePrefix(message.plainTextBody.view(read), bodyCharacters);
    }
    return text;
}

MailAIPrompt MailAIService::summaryPrompt(const MailThread& thread, reruvaz::ZirnLanguage language)
{
    return {
        reruvaz::zirnText("You are ZeveZazi's private email assistant. Summarize the email thread in exactly 3 crisp "
                          "bullet points highlighting key decisions, dates, and action items. No preamble.",
            "Sen ZeveZazi'in gizlilik odaklı e-posta asistanısın. E-posta zincirini tam 3 net madde halinde özetle; "
            "kararları, tarihleri ve aksiyon maddelerini vurgula. Giriş cümlesi yazma.",
            language),
        conversationText(thread, summaryMessageCount, summaryBodyCharacters),
    };
}

MailAIPrompt MailAIService::replyPrompt(const MailThread& thread, MailReplyTone tone, reruvaz::ZirnLanguage language)
{
    const std::string phrase = replyPhrase(tone, language);
    return {
        reruvaz::zirnText("Draft a " + phrase
                + " email reply body only (no Subject line). Keep it natural, accurate, and ready to send.",
            "Yalnızca e-posta yanıt gövdesini (" + phrase
                + " tonda, Konu satırı olmadan) yaz. Doğal, doğru ve göndermeye hazır olsun.",
            language),
        conversationText(thread, replyMessageCount, replyBodyCharacters),
    };
}

MailAIPrompt MailAIService::polishPrompt(
    std::string_view subject, std::string_view body, MailReplyTone tone, reruvaz::ZirnLanguage language)
{
    const std::string toneTitle = title(tone, language);
    std::string user = "Subject: ";
    user += subject;
    user += "\n\n";
    user += body;
    return {
        reruvaz::zirnText("Rewrite and polish the following email draft in a " + toneTitle
                + " tone. Preserve all facts, numbers, and names. Return only the polished email body.",
            "Aşağıdaki e-posta taslağını '" + toneTitle
                + "' tonda akıcı ve hatasız şekilde yeniden düzenle. Tüm bilgileri, sayıları ve isimleri koru. Sadece "
                  "düzenlenmiş gövdeyi döndür.",
            language),
        std::move(user),
    };
}

std::string MailAIService::complete(const MailAIPrompt& prompt, const reruvaz::ZirnAIConfig& config,
    const std::optional<std::string>& apiKey, std::stop_token stop) const
{
    return client.complete(prompt.system, prompt.user, config, effectiveAPIKey(apiKey, config), std::move(stop));
}

std::string MailAIService::summarizeThread(const MailThread& thread, const reruvaz::ZirnAIConfig& config,
    const std::optional<std::string>& apiKey, reruvaz::ZirnLanguage language, std::stop_token stop) const
{
    return complete(summaryPrompt(thread, language), config, apiKey, std::move(stop));
}

std::string MailAIService::draftSmartReply(const MailThread& thread, MailReplyTone tone,
    const reruvaz::ZirnAIConfig& config, const std::optional<std::string>& apiKey, reruvaz::ZirnLanguage language,
    std::stop_token stop) const
{
    return complete(replyPrompt(thread, tone, language), config, apiKey, std::move(stop));
}

std::string MailAIService::polishDraft(std::string_view subject, std::string_view body, MailReplyTone tone,
    const reruvaz::ZirnAIConfig& config, const std::optional<std::string>& apiKey, reruvaz::ZirnLanguage language,
    std::stop_token stop) const
{
    return complete(polishPrompt(subject, body, tone, language), config, apiKey, std::move(stop));
}

} // namespace zevezazi
