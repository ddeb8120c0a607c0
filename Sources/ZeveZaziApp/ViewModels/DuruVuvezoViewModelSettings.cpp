// Rules, templates, VIP and blocked senders, and the AI key.

#include <algorithm>
#include <exception>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/FilingWriteBack.h"
#include "ZeveZaziApp/ViewModels/MailAIKeyHost.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

using reruvaz::zirnText;

namespace {

// A sender list's form of an address: trimmed and lower-cased; none without an "@".
std::optional<std::string> senderKey(const std::string& email)
{
    std::string address = reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(email));
    if (address.find('@') == std::string::npos)
        return std::nullopt;
    return address;
}

bool hasNonBlankKey(const MailStore& store)
{
    const std::optional<std::string> key = store.loadAIAPIKey();
    return key && !reruvaz::text::trimWhitespaceAndNewlines(*key).empty();
}

} // namespace

void DuruVuvezoViewModel::toggleRule(const reruvaz::Uuid& id)
{
    const auto found = std::find_if(rules->begin(), rules->end(), [&](const MailRule& rule) { return rule.id == id; });
    if (found == rules->end())
        return;
    const auto index = found - rules->begin();
    rules.modify([index](auto& list) {
        list[static_cast<std::size_t>(index)].isEnabled = !list[static_cast<std::size_t>(index)].isEnabled;
    });
    persistAll();
}

void DuruVuvezoViewModel::deleteRule(const reruvaz::Uuid& id)
{
    rules.modify([&](auto& list) { std::erase_if(list, [&](const MailRule& rule) { return rule.id == id; }); });
    persistAll();
}

void DuruVuvezoViewModel::addTemplate(const MailTemplate& mailTemplate)
{
    templates.modify([&](auto& list) { list.push_back(mailTemplate); });
    persistAll();
    showToast(zirnText("Template '" + mailTemplate.name + "' saved", "'" + mailTemplate.name + "' şablonu kaydedildi",
                  *language),
        false);
}

void DuruVuvezoViewModel::deleteTemplate(const reruvaz::Uuid& id)
{
    templates.modify([&](auto& list) { std::erase_if(list, [&](const MailTemplate& t) { return t.id == id; }); });
    persistAll();
}

void DuruVuvezoViewModel::toggleVIP(const std::string& email)
{
    const std::optional<std::string> address = senderKey(email);
    if (!address)
        return;
    if (vipEmails->contains(*address)) {
        vipEmails.modify([&](auto& set) { set.erase(*address); });
        showToast(
            zirnText("Removed " + *address + " from VIP", *address + " VIP listesinden çıkarıldı", *language), false);
    } else {
        vipEmails.modify([&](auto& set) { set.insert(*address); });
        showToast(zirnText("Marked " + *address + " as VIP", *address + " VIP gönderen olarak işaretlendi", *language),
            false);
    }
    persistAll();
}

void DuruVuvezoViewModel::toggleBlockSender(const std::string& email)
{
    const std::optional<std::string> address = senderKey(email);
    if (!address)
        return;
    if (blockedSenders->contains(*address)) {
        blockedSenders.modify([&](auto& set) { set.erase(*address); });
        showToast(zirnText("Unblocked " + *address, *address + " engeli kaldırıldı", *language), false);
    } else {
        blockedSenders.modify([&](auto& set) { set.insert(*address); });
        std::unordered_set<reruvaz::Uuid> fromSender;
        for (const SharedMailMessage& message : *messages) {
            if (reruvaz::text::lowercased(message->from.email) == *address)
                fromSender.insert(message->id);
        }
        if (!fromSender.empty()) {
            m_sync->syncFilingToServer(FilingWriteBack::ofEdits(editMessages(fromSender, [](MailMessage& message) {
                message.mailbox = MailMailboxKind::trash;
                message.isRead = true;
            })));
        }
        const auto& visible = visibleThreads();
        if (*selectedThreadID && std::none_of(visible.begin(), visible.end(), [&](const MailThread& t) {
                return t.id == **selectedThreadID;
            }))
            selectFirstVisibleThread();
        showToast(zirnText("Blocked " + *address + " — future mail auto-trashed",
                      *address + " engellendi — yeni mailler otomatik çöpe gider", *language),
            false);
    }
    persistAll();
}

void DuruVuvezoViewModel::loadSavedAIKeyState(std::function<void(bool)> then)
{
    if (m_aiKeyWritesDone != m_aiKeyWrites)
        return;
    std::weak_ptr<DuruVuvezoViewModel> weak = weak_from_this();
    reruvaz::WorkerPool::shared().post([store = m_store, weak, then = std::move(then), writes = m_aiKeyWrites] {
        const bool saved = hasNonBlankKey(*store);
        reruvaz::MainActor::post([weak, then, saved, writes] {
            const auto self = weak.lock();
            if (self && self->m_aiKeyWrites == writes && then)
                then(saved);
        });
    });
}

void DuruVuvezoViewModel::saveAIAPIKey(std::string key, std::function<void(bool)> then)
{
    std::weak_ptr<DuruVuvezoViewModel> weak = weak_from_this();
    const reruvaz::ZirnLanguage lang = *language;
    ++m_aiKeyWrites;
    // The key is entered for the endpoint shown beside it; it goes to that host only.
    std::optional<std::string> host = settings->aiConfig.provider == reruvaz::ZirnAIProvider::openAI
        ? MailAIKeyHost::endpointHost(settings->aiConfig.endpointURL)
        : std::nullopt;
    reruvaz::WorkerPool::shared().post(
        [store = m_store, weak, key = std::move(key), then = std::move(then), lang, host = std::move(host)] {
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
                ++self->m_aiKeyWritesDone;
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

void DuruVuvezoViewModel::removeAIAPIKey(std::function<void(bool)> then)
{
    std::weak_ptr<DuruVuvezoViewModel> weak = weak_from_this();
    const reruvaz::ZirnLanguage lang = *language;
    ++m_aiKeyWrites;
    reruvaz::WorkerPool::shared().post([store = m_store, weak, then = std::move(then), lang] {
        store->deleteAIAPIKey();
        // The keyring says nothing about a refused removal (a locked collection): look again.
        const bool stillSaved = hasNonBlankKey(*store);
        reruvaz::MainActor::post([weak, then, stillSaved, lang] {
            const auto self = weak.lock();
            if (!self)
                return;
            ++self->m_aiKeyWritesDone;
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
