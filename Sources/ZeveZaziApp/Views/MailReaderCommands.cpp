#include "ZeveZaziApp/Views/MailReaderCommands.h"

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
    return commands;
}

} // namespace zevezazi
