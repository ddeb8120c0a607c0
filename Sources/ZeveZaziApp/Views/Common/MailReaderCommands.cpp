#include "ZeveZaziApp/Views/Common/MailReaderCommands.h"

#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

namespace zevezazi {

MailReaderCommands mailReaderCommands(DuruVuvezoViewModel& viewModel)
{
    // The view model outlives every reader pane it feeds.
    MailReaderCommands commands;
    commands.exportMessageEML = [&viewModel](const MailMessage& message) { viewModel.exportMessageEML(message); };
    commands.printMessage = [&viewModel](const MailMessage& message) { viewModel.printMessage(message); };
    commands.saveAllAttachments
        = [&viewModel](const std::vector<MailAttachment>& attachments) { viewModel.saveAllAttachments(attachments); };
    commands.summarizeSelectedThread = [&viewModel] { viewModel.summarizeSelectedThread(); };
    commands.generateSmartReply = [&viewModel](MailReplyTone tone) { viewModel.generateSmartReply(tone); };
    commands.sendQuickReply = [&viewModel](const MailThread& thread) { viewModel.sendQuickReply(thread); };
    commands.toggleLabel
        = [&viewModel](const MailLabel& label, const MailThread& thread) { viewModel.toggleLabel(label, thread); };
    commands.toggleMuteThread = [&viewModel](const MailThread& thread) { viewModel.toggleMuteThread(thread); };
    commands.toggleVIP = [&viewModel](const std::string& email) { viewModel.toggleVIP(email); };
    commands.toggleBlockSender = [&viewModel](const std::string& email) { viewModel.toggleBlockSender(email); };
    commands.createRuleFromSender = [&viewModel](const std::string& email, const std::string& name,
                                        MailRuleAction action) { viewModel.createRuleFromSender(email, name, action); };
    commands.snoozeThreadUntil
        = [&viewModel](const MailThread& thread, reruvaz::TimePoint until) { viewModel.snoozeThread(thread, until); };
    commands.runPluginCardAction
        = [&viewModel](const std::string& pluginID, const std::string& actionKey, const MailMessage& message) {
              viewModel.runPluginCardAction(pluginID, actionKey, message);
          };
    commands.bulkArchive = [&viewModel] { viewModel.bulkArchive(); };
    commands.bulkMarkRead = [&viewModel](bool isRead) { viewModel.bulkMarkRead(isRead); };
    commands.bulkStar = [&viewModel] { viewModel.bulkStar(); };
    commands.bulkApplyLabel = [&viewModel](const MailLabel& label) { viewModel.bulkApplyLabel(label); };
    commands.bulkTrash = [&viewModel] { viewModel.bulkTrash(); };
    return commands;
}

} // namespace zevezazi
