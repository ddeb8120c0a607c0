// User labels, rules and templates. Labels live on this device only: nothing here reaches a mail
// server.

#include "ZeveZaziApp/ViewModels/Labels/DuruVuvezoViewModelLabels.h"

#include <algorithm>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"

namespace zevezazi {

using reruvaz::zirnText;

DuruVuvezoViewModelLabels::DuruVuvezoViewModelLabels(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

// ---- labels ----

std::optional<MailLabel> DuruVuvezoViewModelLabels::label(const reruvaz::Uuid& id) const
{
    const auto& labels = *m_viewModel.labels;
    const auto found = std::find_if(labels.begin(), labels.end(), [&](const MailLabel& l) { return l.id == id; });
    return found == labels.end() ? std::nullopt : std::optional<MailLabel>(*found);
}

void DuruVuvezoViewModelLabels::createLabel(
    const std::string& name, const std::string& hexColor, const std::string& symbolName)
{
    DuruVuvezoViewModel& vm = m_viewModel;
    const std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(name);
    if (trimmed.empty())
        return;
    if (std::any_of(vm.labels->begin(), vm.labels->end(),
            [&](const MailLabel& existing) { return reruvaz::text::equalsIgnoringCase(existing.name, trimmed); })) {
        vm.showToast(zirnText("Label already exists", "Bu isimde bir etiket zaten var", *vm.language), true);
        return;
    }
    vm.labels.modify([&](std::vector<MailLabel>& list) {
        list.emplace_back(reruvaz::Uuid::random(), trimmed, hexColor, symbolName);
    });
    vm.persistAll();
    vm.showToast(
        zirnText("Created label '" + trimmed + "'", "'" + trimmed + "' etiketi oluşturuldu", *vm.language), false);
}

void DuruVuvezoViewModelLabels::deleteLabel(const MailLabel& label)
{
    DuruVuvezoViewModel& vm = m_viewModel;
    const MailLabel removed = label; // the caller's label may be an element of `labels`
    vm.labels.modify([&](std::vector<MailLabel>& list) {
        std::erase_if(list, [&](const MailLabel& l) { return l.id == removed.id; });
    });
    std::unordered_set<reruvaz::Uuid> carrying;
    for (const SharedMailMessage& message : *vm.messages) {
        if (std::find(message->labelIDs.begin(), message->labelIDs.end(), removed.id) != message->labelIDs.end())
            carrying.insert(message->id);
    }
    if (!carrying.empty())
        vm.m_messageList->editMessages(
            carrying, [&](MailMessage& message) { std::erase(message.labelIDs, removed.id); });
    if (*vm.selectedLabelID == removed.id)
        vm.selectedLabelID.set(std::nullopt);
    vm.persistAll();
    vm.showToast(
        zirnText("Deleted label '" + removed.name + "'", "'" + removed.name + "' etiketi silindi", *vm.language),
        false);
}

void DuruVuvezoViewModelLabels::toggleLabel(const MailLabel& label, const MailThread& thread)
{
    const reruvaz::Uuid id = label.id;
    // The thread carries the union of its messages' labels: a label on only some of them comes off all.
    const bool takeOff = std::find(thread.labelIDs.begin(), thread.labelIDs.end(), id) != thread.labelIDs.end();
    m_viewModel.m_messageList->editMessages(DuruVuvezoViewModelMessages::messageIDs(thread), [&](MailMessage& message) {
        if (takeOff)
            std::erase(message.labelIDs, id);
        else if (std::find(message.labelIDs.begin(), message.labelIDs.end(), id) == message.labelIDs.end())
            message.labelIDs.push_back(id);
    });
    m_viewModel.persistAll();
}

// ---- rules and templates ----

void DuruVuvezoViewModelLabels::toggleRule(const reruvaz::Uuid& id)
{
    auto& rules = m_viewModel.rules;
    const auto found = std::find_if(rules->begin(), rules->end(), [&](const MailRule& rule) { return rule.id == id; });
    if (found == rules->end())
        return;
    const auto index = found - rules->begin();
    rules.modify([index](auto& list) {
        list[static_cast<std::size_t>(index)].isEnabled = !list[static_cast<std::size_t>(index)].isEnabled;
    });
    m_viewModel.persistAll();
}

void DuruVuvezoViewModelLabels::deleteRule(const reruvaz::Uuid& id)
{
    m_viewModel.rules.modify(
        [&](auto& list) { std::erase_if(list, [&](const MailRule& rule) { return rule.id == id; }); });
    m_viewModel.persistAll();
}

void DuruVuvezoViewModelLabels::addTemplate(const MailTemplate& mailTemplate)
{
    DuruVuvezoViewModel& vm = m_viewModel;
    vm.templates.modify([&](auto& list) { list.push_back(mailTemplate); });
    vm.persistAll();
    vm.showToast(zirnText("Template '" + mailTemplate.name + "' saved",
                     "'" + mailTemplate.name + "' şablonu kaydedildi", *vm.language),
        false);
}

void DuruVuvezoViewModelLabels::deleteTemplate(const reruvaz::Uuid& id)
{
    m_viewModel.templates.modify(
        [&](auto& list) { std::erase_if(list, [&](const MailTemplate& t) { return t.id == id; }); });
    m_viewModel.persistAll();
}

// ---- the view model's operations ----

std::optional<MailLabel> DuruVuvezoViewModel::label(const reruvaz::Uuid& id) const { return m_labels->label(id); }
void DuruVuvezoViewModel::createLabel(
    const std::string& name, const std::string& hexColor, const std::string& symbolName)
{
    m_labels->createLabel(name, hexColor, symbolName);
}
void DuruVuvezoViewModel::deleteLabel(const MailLabel& label) { m_labels->deleteLabel(label); }
void DuruVuvezoViewModel::toggleLabel(const MailLabel& label, const MailThread& thread)
{
    m_labels->toggleLabel(label, thread);
}
void DuruVuvezoViewModel::toggleRule(const reruvaz::Uuid& id) { m_labels->toggleRule(id); }
void DuruVuvezoViewModel::deleteRule(const reruvaz::Uuid& id) { m_labels->deleteRule(id); }
void DuruVuvezoViewModel::addTemplate(const MailTemplate& mailTemplate) { m_labels->addTemplate(mailTemplate); }
void DuruVuvezoViewModel::deleteTemplate(const reruvaz::Uuid& id) { m_labels->deleteTemplate(id); }

} // namespace zevezazi
