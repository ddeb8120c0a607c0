#pragma once

// The view-model operations the reader and the bulk bar call that the view model does not offer
// yet. Each is wired in mailReaderCommands() once the view model has it; until then it is empty
// and the control that would call it is shown disabled.

#include <functional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailAttachment.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailReplyTone.h"
#include "ZeveZaziCore/Models/MailRule.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

class DuruVuvezoViewModel;

struct MailReaderCommands {
    std::function<void(const MailLabel&, const MailThread&)> toggleLabel;
    std::function<void(const MailThread&)> toggleMuteThread;
    std::function<void(const std::string& email)> toggleVIP;
    std::function<void(const std::string& email)> toggleBlockSender;
    std::function<void(const std::string& email, const std::string& name, MailRuleAction action)> createRuleFromSender;
    std::function<void(const MailMessage&)> exportMessageEML;
    std::function<void(const MailMessage&)> printMessage;
    std::function<void(const MailThread&, reruvaz::TimePoint until)> snoozeThreadUntil;
    std::function<void(const std::vector<MailAttachment>&)> saveAllAttachments;
    std::function<void(const MailThread&)> sendQuickReply;
    std::function<void(const std::string& pluginID, const std::string& actionKey, const MailMessage&)>
        runPluginCardAction;
    std::function<void()> summarizeSelectedThread;
    std::function<void(MailReplyTone)> generateSmartReply;
    std::function<void()> bulkArchive;
    std::function<void(bool isRead)> bulkMarkRead;
    std::function<void()> bulkStar;
    std::function<void(const MailLabel&)> bulkApplyLabel;
    std::function<void()> bulkTrash;
};

// What the view model offers today.
MailReaderCommands mailReaderCommands(DuruVuvezoViewModel& viewModel);

} // namespace zevezazi
