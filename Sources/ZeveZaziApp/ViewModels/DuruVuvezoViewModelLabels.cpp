// User labels, which message cards of a conversation are expanded, and the statistics
// about one sender. Labels live on this device only: nothing here reaches a mail server.

#include <algorithm>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"

namespace zevezazi {

using reruvaz::zirnText;

std::optional<MailLabel> DuruVuvezoViewModel::label(const reruvaz::Uuid& id) const
{
    const auto found = std::find_if(labels->begin(), labels->end(), [&](const MailLabel& l) { return l.id == id; });
    return found == labels->end() ? std::nullopt : std::optional<MailLabel>(*found);
}

void DuruVuvezoViewModel::createLabel(
    const std::string& name, const std::string& hexColor, const std::string& symbolName)
{
    const std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(name);
    if (trimmed.empty())
        return;
    if (std::any_of(labels->begin(), labels->end(),
            [&](const MailLabel& existing) { return reruvaz::text::equalsIgnoringCase(existing.name, trimmed); })) {
        showToast(zirnText("Label already exists", "Bu isimde bir etiket zaten var", *language), true);
        return;
    }
    labels.modify([&](std::vector<MailLabel>& list) {
        list.emplace_back(reruvaz::Uuid::random(), trimmed, hexColor, symbolName);
    });
    persistAll();
    showToast(zirnText("Created label '" + trimmed + "'", "'" + trimmed + "' etiketi oluşturuldu", *language), false);
}

void DuruVuvezoViewModel::deleteLabel(const MailLabel& label)
{
    const MailLabel removed = label; // the caller's label may be an element of `labels`
    labels.modify([&](std::vector<MailLabel>& list) {
        std::erase_if(list, [&](const MailLabel& l) { return l.id == removed.id; });
    });
    std::unordered_set<reruvaz::Uuid> carrying;
    for (const SharedMailMessage& message : *messages) {
        if (std::find(message->labelIDs.begin(), message->labelIDs.end(), removed.id) != message->labelIDs.end())
            carrying.insert(message->id);
    }
    if (!carrying.empty())
        editMessages(carrying, [&](MailMessage& message) { std::erase(message.labelIDs, removed.id); });
    if (*selectedLabelID == removed.id)
        selectedLabelID.set(std::nullopt);
    persistAll();
    showToast(
        zirnText("Deleted label '" + removed.name + "'", "'" + removed.name + "' etiketi silindi", *language), false);
}

void DuruVuvezoViewModel::toggleLabel(const MailLabel& label, const MailThread& thread)
{
    const reruvaz::Uuid id = label.id;
    // The thread carries the union of its messages' labels: a label on only some of them comes off all.
    const bool takeOff = std::find(thread.labelIDs.begin(), thread.labelIDs.end(), id) != thread.labelIDs.end();
    editMessages(messageIDs(thread), [&](MailMessage& message) {
        if (takeOff)
            std::erase(message.labelIDs, id);
        else if (std::find(message.labelIDs.begin(), message.labelIDs.end(), id) == message.labelIDs.end())
            message.labelIDs.push_back(id);
    });
    persistAll();
}

bool DuruVuvezoViewModel::isMessageExpanded(const MailMessage& message, const MailThread& thread) const
{
    if (thread.messages.size() < 2)
        return true;
    if (thread.messages.back()->id == message.id)
        return true;
    return expandedMessageIDs->contains(message.id);
}

void DuruVuvezoViewModel::toggleMessageExpanded(const reruvaz::Uuid& id)
{
    const reruvaz::Uuid toggled = id;
    expandedMessageIDs.modify([&](std::set<reruvaz::Uuid>& expanded) {
        if (!expanded.erase(toggled))
            expanded.insert(toggled);
    });
}

MailSenderInsight DuruVuvezoViewModel::senderInsights(const std::string& email) const
{
    return ContactHarvesterEngine::senderInsights(
        email, std::span<const SharedMailMessage>(*messages), *vipEmails, *blockedSenders);
}

} // namespace zevezazi
