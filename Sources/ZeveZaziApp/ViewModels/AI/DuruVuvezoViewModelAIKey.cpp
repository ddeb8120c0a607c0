// The AI provider key in the keyring: looked at, saved and removed on a worker, bound to the host
// it was entered for.

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/AI/DuruVuvezoViewModelAI.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/MailAIKeyHost.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

using reruvaz::zirnText;

namespace {

bool hasNonBlankKey(const MailStore& store)
{
    const std::optional<std::string> key = store.loadAIAPIKey();
    return key && !reruvaz::text::trimWhitespaceAndNewlines(*key).empty();
}

} // namespace

void DuruVuvezoViewModelAI::loadSavedAIKeyState(std::function<void(bool)> then)
{
    if (m_aiKeyWritesDone != m_aiKeyWrites)
        return;
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    reruvaz::WorkerPool::shared().post(
        [store = m_viewModel.m_store, weak, then = std::move(then), writes = m_aiKeyWrites] {
            const bool saved = hasNonBlankKey(*store);
            reruvaz::MainActor::post([weak, then, saved, writes] {
                const auto self = weak.lock();
                if (self && self->m_ai->m_aiKeyWrites == writes && then)
                    then(saved);
            });
        });
}

void DuruVuvezoViewModelAI::saveAIAPIKey(std::string key, std::function<void(bool)> then)
{
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    ++m_aiKeyWrites;
    // The key is entered for the endpoint shown beside it; it goes to that host only.
    std::optional<std::string> host = m_viewModel.settings->aiConfig.provider == reruvaz::ZirnAIProvider::openAI
        ? MailAIKeyHost::endpointHost(m_viewModel.settings->aiConfig.endpointURL)
        : std::nullopt;
    reruvaz::WorkerPool::shared().post([store = m_viewModel.m_store, weak, key = std::move(key), then = std::move(then),
                                           lang, host = std::move(host)] {
        std::optional<std::string> failure;
        try {
            store->saveAIAPIKey(key);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const bool saved = hasNonBlankKey(*store);
        reruvaz::MainActor::post([weak, then, saved, failure, lang, host] {
            const auto self = weak.lock();
            if (!self)
                return;
            ++self->m_ai->m_aiKeyWritesDone;
            if (failure) {
                self->showToast(*failure, true);
            } else {
                if (host)
                    MailAIKeyHost::bind(*host);
                else
                    MailAIKeyHost::forget();
                self->showToast(
                    zirnText("AI API key saved in keyring", "AI anahtarı anahtarlığa kaydedildi", lang), false);
            }
            if (then)
                then(saved);
        });
    });
}

void DuruVuvezoViewModelAI::removeAIAPIKey(std::function<void(bool)> then)
{
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    ++m_aiKeyWrites;
    reruvaz::WorkerPool::shared().post([store = m_viewModel.m_store, weak, then = std::move(then), lang] {
        store->deleteAIAPIKey();
        // The keyring says nothing about a refused removal (a locked collection): look again.
        const bool stillSaved = hasNonBlankKey(*store);
        reruvaz::MainActor::post([weak, then, stillSaved, lang] {
            const auto self = weak.lock();
            if (!self)
                return;
            ++self->m_ai->m_aiKeyWritesDone;
            if (stillSaved)
                self->showToast(zirnText("The AI API key could not be removed from the system keyring. Unlock the "
                                         "keyring and try again.",
                                    "AI anahtarı sistem anahtarlığından silinemedi. Anahtarlığın kilidini açıp "
                                    "yeniden deneyin.",
                                    lang),
                    true);
            else {
                MailAIKeyHost::forget();
                self->showToast(
                    zirnText("AI API key removed from keyring", "AI anahtarı anahtarlıktan silindi", lang), false);
            }
            if (then)
                then(stillSaved);
        });
    });
}

} // namespace zevezazi
