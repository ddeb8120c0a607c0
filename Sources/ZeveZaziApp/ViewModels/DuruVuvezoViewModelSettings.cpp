// Rules, templates, VIP and blocked senders.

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

} // namespace zevezazi
