#pragma once

#include <optional>
#include <string>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Models/MailTemplate.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// The person's own filing tools, kept on this device only: labels made, deleted (and taken off
// the messages that carried them) and put on or taken off a conversation; the rules switched on or
// off and deleted; the templates added and deleted. The lists themselves are the view model's
// published `labels`, `rules` and `templates`; nothing here reaches a mail server. Owned by the
// view model and living exactly as long; main thread only.
class DuruVuvezoViewModelLabels {
public:
    explicit DuruVuvezoViewModelLabels(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelLabels(const DuruVuvezoViewModelLabels&) = delete;
    DuruVuvezoViewModelLabels& operator=(const DuruVuvezoViewModelLabels&) = delete;

    // ---- see the view model's operations of the same names ----
    std::optional<MailLabel> label(const reruvaz::Uuid& id) const;
    void createLabel(const std::string& name, const std::string& hexColor, const std::string& symbolName);
    void deleteLabel(const MailLabel& label);
    void toggleLabel(const MailLabel& label, const MailThread& thread);
    void toggleRule(const reruvaz::Uuid& id);
    void deleteRule(const reruvaz::Uuid& id);
    void addTemplate(const MailTemplate& mailTemplate);
    void deleteTemplate(const reruvaz::Uuid& id);

private:
    DuruVuvezoViewModel& m_viewModel;
};

} // namespace zevezazi
