// The AI operations: a summary of the selected conversation, a suggested reply in a tone, the
// polish of a draft and the switch to the local AI gateway. The request runs on a worker thread;
// its result lands on the main thread in the state found then.

#include "ZeveZaziApp/ViewModels/AI/DuruVuvezoViewModelAI.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "ReruVaz/AI/ZirnAIClientError.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Text/VisibleText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/MailAIKeyHost.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziCore/AI/MailAIService.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

// What a request needs, taken on the main thread before it leaves.
struct AIRequest {
    reruvaz::ZirnAIConfig config;
    std::optional<std::string> apiKey;
    reruvaz::ZirnLanguage language;
};

// What a failure's words need: the endpoint asked, and the host a stored key was kept from.
struct AIFailureContext {
    reruvaz::ZirnAIConfig config;
    std::optional<std::string> keyWithheldFrom;
};

// Runs `call` on a worker and hands its text, or the error it threw, back on the main thread to
// a view model that still exists.
template <class Call, class Done>
void runAIRequest(std::weak_ptr<DuruVuvezoViewModel> weak, std::shared_ptr<MailAIService> service, Call call, Done done)
{
    reruvaz::WorkerPool::shared().post([weak = std::move(weak), service = std::move(service), call = std::move(call),
                                           done = std::move(done)]() mutable {
        std::optional<std::string> text;
        std::exception_ptr error;
        try {
            text = call(*service);
        } catch (const std::exception&) {
            // Handed on whole: the main thread words it in the language in force then.
            error = std::current_exception();
        }
        reruvaz::MainActor::post([weak, text = std::move(text), error, done = std::move(done)]() mutable {
            if (auto self = weak.lock())
                done(*self, std::move(text), error);
        });
    });
}

// The endpoint as a person recognises it: its host, and its port when that is not the scheme's own.
std::string endpointPlace(const reruvaz::ZirnAIConfig& config)
{
    const auto origin = reruvaz::ZirnURLOrigin::parse(config.endpointURL);
    if (!origin)
        return config.endpointURL;
    const bool defaultPort
        = (origin->scheme == "https" && origin->port == 443) || (origin->scheme == "http" && origin->port == 80);
    return defaultPort ? origin->host : origin->host + ":" + std::to_string(origin->port);
}

// The client's words say what went wrong but neither where nor what to do about it ("Could not
// connect to the server." reads like the mail server): the endpoint and the place to mend it
// follow.
std::string withAIAdvice(
    const std::string& description, const reruvaz::ZirnAIConfig& config, reruvaz::ZirnLanguage language)
{
    const std::string place = endpointPlace(config);
    std::string advice;
    switch (config.provider) {
    case reruvaz::ZirnAIProvider::ollamaLocal:
        advice = zirnText(
            "Start RezuZive or Ollama locally, or check the endpoint (" + place + ") in Settings › AI & Credits.",
            "RezuZive veya Ollama'yı başlatın ya da Ayarlar › AI & Kredi bölümünde uç noktayı (" + place
                + ") kontrol edin.",
            language);
        break;
    case reruvaz::ZirnAIProvider::openAI:
        advice = zirnText("Check the endpoint (" + place + ") and the API key in Settings › AI & Credits.",
            "Ayarlar › AI & Kredi bölümünde uç noktayı (" + place + ") ve API anahtarını kontrol edin.", language);
        break;
    case reruvaz::ZirnAIProvider::davovavCredits:
        advice = zirnText("Check your credits sign-in in Settings › AI & Credits.",
            "Ayarlar › AI & Kredi bölümünde kredi hesabı oturumunuzu kontrol edin.", language);
        break;
    }
    const bool closed
        = !description.empty() && (description.back() == '.' || description.back() == '!' || description.back() == '?');
    return description + (closed ? " " : ". ") + advice;
}

// The failure as the person reads it. A key kept back from another host is said so after what
// failed (the client only knows that no key came with the request, and the endpoint may have
// failed for another reason), with the way to allow it where the AI card offers one: only for an
// address safe to send a secret to.
std::string failureText(const std::string& description, const AIFailureContext& context, reruvaz::ZirnLanguage language)
{
    if (context.keyWithheldFrom) {
        const std::string& host = *context.keyWithheldFrom;
        const std::string saved = MailAIKeyHost::bound();
        std::string note = zirnText("Your API key was saved for " + saved + " and was not sent to " + host + ".",
            "API anahtarınız " + saved + " için kaydedildi ve " + host + " adresine gönderilmedi.", language);
        const auto origin
            = reruvaz::ZirnURLOrigin::parse(reruvaz::text::trimWhitespaceAndNewlines(context.config.endpointURL));
        if (origin && origin->isSafeForSecrets()) {
            note += zirnText(" Choose \"Use Key with " + host + "\" in Settings › AI & Credits to allow it.",
                " İzin vermek için Ayarlar › AI & Kredi bölümünde \"Anahtarı " + host + " ile Kullan\" seçin.",
                language);
        }
        if (description.empty())
            return note;
        const bool closed = description.back() == '.' || description.back() == '!' || description.back() == '?';
        return description + (closed ? " " : ". ") + note;
    }
    return withAIAdvice(description, context.config, language);
}

AIFailureContext failureContext(const AIRequest& request, const MailStore& store)
{
    AIFailureContext context { request.config, std::nullopt };
    if (!request.apiKey) {
        if (auto host = MailAIKeyHost::withheldFrom(request.config); host && store.loadAIAPIKey())
            context.keyWithheldFrom = std::move(host);
    }
    return context;
}

} // namespace

DuruVuvezoViewModelAI::DuruVuvezoViewModelAI(DuruVuvezoViewModel& owner, std::shared_ptr<MailAIService> service,
    std::shared_ptr<reruvaz::ZirnCreditsAccountManager> creditsAccount, reruvaz::ZirnCreditsAccountStore* creditsStore)
    : m_viewModel(owner)
    , m_aiService(std::move(service))
{
    if (!m_aiService) {
        auto& credits = creditsStore ? *creditsStore : reruvaz::ZirnCreditsAccountStore::shared();
        m_aiService = std::make_shared<MailAIService>(reruvaz::ZirnAIClient(
            creditsAccount ? std::move(creditsAccount) : reruvaz::ZirnCreditsAccountManager::shared(),
            credits.billingCallback()));
    }
}

// The keyring's key goes only to the OpenAI-compatible provider; for the local and the credit
// provider the keyring is not even read.
std::optional<std::string> DuruVuvezoViewModelAI::resolvedAIAPIKey() const
{
    if (m_viewModel.settings->aiConfig.provider != reruvaz::ZirnAIProvider::openAI
        || MailAIKeyHost::withheldFrom(m_viewModel.settings->aiConfig))
        return std::nullopt;
    return m_viewModel.m_store->loadAIAPIKey();
}

std::string DuruVuvezoViewModelAI::localizedAIError(std::exception_ptr error) const
{
    // The provider's own words in it (its error message, a detail) reach a toast as one plain
    // line. The client keeps at most 300 characters of them; this bound leaves the sentences of
    // our own around them whole.
    constexpr std::size_t shownCharacters = 600;
    try {
        std::rethrow_exception(std::move(error));
    } catch (const reruvaz::ZirnAIClientError& failure) {
        return reruvaz::text::asPlainLine(failure.description(*m_viewModel.language), shownCharacters);
    } catch (const reruvaz::ZirnHttpError& failure) {
        // The transport's own wording, which also names a key refused over plain http.
        return reruvaz::text::asPlainLine(failure.description(*m_viewModel.language), shownCharacters);
    } catch (const std::exception& failure) {
        return reruvaz::text::asPlainLine(failure.what(), shownCharacters);
    }
}

void DuruVuvezoViewModelAI::beginAIRequest()
{
    ++m_runningAIRequests;
    m_viewModel.isGeneratingAI.set(true);
}

void DuruVuvezoViewModelAI::endAIRequest(bool clearsStatusLine)
{
    m_runningAIRequests = std::max(0, m_runningAIRequests - 1);
    if (m_runningAIRequests > 0)
        return;
    m_viewModel.isGeneratingAI.set(false);
    if (clearsStatusLine)
        m_viewModel.aiStatusMessage.set(std::nullopt);
}

void DuruVuvezoViewModelAI::connectRezuZiveLocalAI()
{
    m_viewModel.settings.modify([](MailSettings& value) { value.aiConfig = MailAIService::rezuZivePresetConfig(); });
    m_viewModel.persistAll();
    m_viewModel.showToast(zirnText("Connected to RezuZive Local AI Gateway (127.0.0.1:11439)",
                              "RezuZive Yerel AI Ağ Geçidine bağlandı (127.0.0.1:11439)", *m_viewModel.language),
        false);
}

void DuruVuvezoViewModelAI::summarizeSelectedThread()
{
    const std::optional<MailThread> thread = m_viewModel.selectedThread();
    if (!thread)
        return;
    beginAIRequest();
    m_viewModel.aiStatusMessage.set(m_viewModel.settings->aiConfig.provider == reruvaz::ZirnAIProvider::ollamaLocal
            ? zirnText("Summarizing locally…", "Yerel AI ile özetleniyor…", *m_viewModel.language)
            : zirnText("Summarizing with AI…", "AI ile özetleniyor…", *m_viewModel.language));
    const AIRequest request { m_viewModel.settings->aiConfig, resolvedAIAPIKey(), *m_viewModel.language };
    AIFailureContext failure = failureContext(request, *m_viewModel.m_store);
    runAIRequest(
        m_viewModel.weak_from_this(), m_aiService,
        [thread = *thread, request](const MailAIService& service) {
            return service.summarizeThread(thread, request.config, request.apiKey, request.language);
        },
        [latest = thread->latestMessage() ? std::optional(thread->latestMessage()->id) : std::nullopt,
            failure = std::move(failure)](
            DuruVuvezoViewModel& self, std::optional<std::string> summary, std::exception_ptr error) {
            if (summary) {
                // The message is looked up again: it may have gone while the request ran.
                const bool found = latest
                    && std::any_of(self.messages->begin(), self.messages->end(),
                        [&](const SharedMailMessage& m) { return m->id == *latest; });
                if (found) {
                    self.m_messageList->editMessages(
                        { *latest }, [&](MailMessage& message) { message.aiSummary = *summary; });
                    self.persistAll();
                }
            } else {
                const std::string description = self.m_ai->localizedAIError(error);
                self.m_logger->log(reruvaz::ZirnLogLevel::warn, "ai", "AI summarize failed: " + description);
                if (failure.config.provider == reruvaz::ZirnAIProvider::ollamaLocal)
                    self.showToast(zirnText("AI unavailable (" + description + "). Start RezuZive or Ollama locally.",
                                       "AI yanıt vermedi (" + description + "). RezuZive veya Ollama'yı başlatın.",
                                       *self.language),
                        true);
                else
                    self.showToast(zirnText("AI summary failed: ", "AI özeti alınamadı: ", *self.language)
                            + failureText(description, failure, *self.language),
                        true);
            }
            self.m_ai->endAIRequest();
        });
}

void DuruVuvezoViewModelAI::generateSmartReply(MailReplyTone tone)
{
    const std::optional<MailThread> thread = m_viewModel.selectedThread();
    if (!thread)
        return;
    beginAIRequest();
    const std::string toneTitle = title(tone, *m_viewModel.language);
    m_viewModel.aiStatusMessage.set(
        zirnText("Drafting " + toneTitle + " reply…", toneTitle + " yanıt taslağı yazılıyor…", *m_viewModel.language));
    const AIRequest request { m_viewModel.settings->aiConfig, resolvedAIAPIKey(), *m_viewModel.language };
    AIFailureContext failure = failureContext(request, *m_viewModel.m_store);
    runAIRequest(
        m_viewModel.weak_from_this(), m_aiService,
        [thread = *thread, tone, request](const MailAIService& service) {
            return service.draftSmartReply(thread, tone, request.config, request.apiKey, request.language);
        },
        [threadID = thread->id, failure = std::move(failure)](
            DuruVuvezoViewModel& self, std::optional<std::string> reply, std::exception_ptr error) {
            if (reply && *self.selectedThreadID == threadID) {
                self.aiSuggestedReply.set(*reply);
                self.quickReplyText.set(std::move(*reply));
            } else if (reply) {
                // The person moved on while it was written: it goes to its own conversation.
                self.smartReplyForOtherThread.emit(threadID, *reply);
            } else {
                const std::string description = self.m_ai->localizedAIError(error);
                self.m_logger->log(reruvaz::ZirnLogLevel::warn, "ai", "AI smart reply failed: " + description);
                const std::string advised = failureText(description, failure, *self.language);
                self.showToast(
                    zirnText("AI draft failed: " + advised, "AI taslağı oluşturulamadı: " + advised, *self.language),
                    true);
            }
            self.m_ai->endAIRequest();
        });
}

void DuruVuvezoViewModelAI::polishDraft(const std::string& subject, const std::string& body, MailReplyTone tone,
    std::function<void(std::optional<std::string>)> done)
{
    beginAIRequest();
    const AIRequest request { m_viewModel.settings->aiConfig, resolvedAIAPIKey(), *m_viewModel.language };
    AIFailureContext failure = failureContext(request, *m_viewModel.m_store);
    runAIRequest(
        m_viewModel.weak_from_this(), m_aiService,
        [subject, body, tone, request](const MailAIService& service) {
            return service.polishDraft(subject, body, tone, request.config, request.apiKey, request.language);
        },
        [done = std::move(done), failure = std::move(failure)](
            DuruVuvezoViewModel& self, std::optional<std::string> polished, std::exception_ptr error) {
            if (!polished) {
                const std::string description = self.m_ai->localizedAIError(error);
                const std::string advised = failureText(description, failure, *self.language);
                self.showToast(
                    zirnText("AI polish failed: " + advised, "AI düzenleme başarısız: " + advised, *self.language),
                    true);
            }
            // The composer's polish has no line of its own in the reader.
            self.m_ai->endAIRequest(false);
            if (done)
                done(std::move(polished));
        });
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::connectRezuZiveLocalAI() { m_ai->connectRezuZiveLocalAI(); }
void DuruVuvezoViewModel::summarizeSelectedThread() { m_ai->summarizeSelectedThread(); }
void DuruVuvezoViewModel::generateSmartReply(MailReplyTone tone) { m_ai->generateSmartReply(tone); }
void DuruVuvezoViewModel::polishDraft(const std::string& subject, const std::string& body, MailReplyTone tone,
    std::function<void(std::optional<std::string>)> done)
{
    m_ai->polishDraft(subject, body, tone, std::move(done));
}
void DuruVuvezoViewModel::loadSavedAIKeyState(std::function<void(bool)> then)
{
    m_ai->loadSavedAIKeyState(std::move(then));
}
void DuruVuvezoViewModel::saveAIAPIKey(std::string key, std::function<void(bool)> then)
{
    m_ai->saveAIAPIKey(std::move(key), std::move(then));
}
void DuruVuvezoViewModel::removeAIAPIKey(std::function<void(bool)> then) { m_ai->removeAIAPIKey(std::move(then)); }

} // namespace zevezazi
