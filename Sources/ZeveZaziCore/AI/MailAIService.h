#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ReruVaz/AI/ZirnAIClient.h"
#include "ReruVaz/AI/ZirnAIProvider.h"
#include "ZeveZaziCore/Models/MailReplyTone.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

namespace zevezazi {

// The two messages of one chat completion.
struct MailAIPrompt {
    std::string system;
    std::string user;

    friend bool operator==(const MailAIPrompt&, const MailAIPrompt&) = default;
};

// The mail client's AI features: a three-bullet thread summary, a reply draft in a chosen tone
// and a polished rewrite of the user's draft. Each is one chat completion through the kit's AI
// client; this service owns the prompts (English and Turkish), decides how much of a
// conversation goes into them and whether a stored key is sent at all. It holds no state of its
// own; every operation blocks in the client call, so call it off the main thread. Every error of
// the client (ZirnAIClientError, ZirnHttpError) reaches the caller unchanged.
struct MailAIService {
    // The local AI gateway on the loopback address; the store's default settings use the same.
    static constexpr std::string_view rezuZiveEndpoint = "http://127.0.0.1:11439/v1/chat/completions";
    static constexpr std::string_view rezuZiveDefaultModel = "qwen2.5:7b";

    // How much of a conversation each prompt carries: the last messages of the thread and the
    // first user-perceived characters of each plain-text body.
    static constexpr std::size_t summaryMessageCount = 6;
    static constexpr std::size_t summaryBodyCharacters = 1'500;
    static constexpr std::size_t replyMessageCount = 4;
    static constexpr std::size_t replyBodyCharacters = 1'400;

    reruvaz::ZirnAIClient client;

    explicit MailAIService(reruvaz::ZirnAIClient client);

    static reruvaz::ZirnAIConfig rezuZivePresetConfig();

    // None for the local provider (a key never leaves for a local model) and for a key that is
    // blank after trimming white space and line breaks; else the trimmed key.
    static std::optional<std::string> effectiveAPIKey(
        const std::optional<std::string>& apiKey, const reruvaz::ZirnAIConfig& config);

    // The prompts the three operations send.
    static MailAIPrompt summaryPrompt(const MailThread& thread, reruvaz::ZirnLanguage language);
    static MailAIPrompt replyPrompt(const MailThread& thread, MailReplyTone tone, reruvaz::ZirnLanguage language);
    static MailAIPrompt polishPrompt(
        std::string_view subject, std::string_view body, MailReplyTone tone, reruvaz::ZirnLanguage language);

    // The blocks "From: …\nSubject: …\n<body start>" of the last `messageCount` messages, in
    // thread order, joined by "\n---\n".
    static std::string conversationText(const MailThread& thread, std::size_t messageCount, std::size_t bodyCharacters);

    // The reply text exactly as the client returns it.
    std::string summarizeThread(const MailThread& thread, const reruvaz::ZirnAIConfig& config,
        const std::optional<std::string>& apiKey, reruvaz::ZirnLanguage language, std::stop_token stop = {}) const;
    std::string draftSmartReply(const MailThread& thread, MailReplyTone tone, const reruvaz::ZirnAIConfig& config,
        const std::optional<std::string>& apiKey, reruvaz::ZirnLanguage language, std::stop_token stop = {}) const;
    std::string polishDraft(std::string_view subject, std::string_view body, MailReplyTone tone,
        const reruvaz::ZirnAIConfig& config, const std::optional<std::string>& apiKey, reruvaz::ZirnLanguage language,
        std::stop_token stop = {}) const;

private:
    std::string complete(const MailAIPrompt& prompt, const reruvaz::ZirnAIConfig& config,
        const std::optional<std::string>& apiKey, std::stop_token stop) const;
};

} // namespace zevezazi
