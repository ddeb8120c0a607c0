// The sending object's construction, and the view model's composing and sending operations, kept
// for the screens, forwarded to it.

#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"

#include <utility>

#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"

namespace zevezazi {

DuruVuvezoViewModelSending::DuruVuvezoViewModelSending(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
    , m_composerAutosave([this](const MailDraft& draft) { saveDraft(draft, true); })
{
}

void DuruVuvezoViewModelSending::forgetComposerEditsOf(const reruvaz::Uuid& draftID)
{
    if (m_composerAutosave.waitingDraft() == draftID)
        m_composerAutosave.cancel();
}

void DuruVuvezoViewModelSending::holdBeforeSendResult(const reruvaz::Uuid& draftID, MailPluginBeforeSendResult result)
{
    m_pendingSendBeforeResults.insert_or_assign(draftID, std::move(result));
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::openNewComposer(const std::string& to, const std::string& cc, const std::string& bcc,
    const std::string& subject, const std::string& body)
{
    m_sending->openNewComposer(to, cc, bcc, subject, body);
}
void DuruVuvezoViewModel::openReply(const MailThread& thread, bool forward, bool replyAll)
{
    m_sending->openReply(thread, forward, replyAll);
}
void DuruVuvezoViewModel::sendQuickReply(const MailThread& thread) { m_sending->sendQuickReply(thread); }
void DuruVuvezoViewModel::saveDraft(const MailDraft& draft, bool silent) { m_sending->saveDraft(draft, silent); }
void DuruVuvezoViewModel::deleteDraft(const MailDraft& draft) { m_sending->deleteDraft(draft); }
void DuruVuvezoViewModel::composerDraftEdited(const MailDraft& draft) { m_sending->composerAutosave().edited(draft); }
void DuruVuvezoViewModel::composerClosed() { m_sending->composerAutosave().cancel(); }
void DuruVuvezoViewModel::commitValidatedDraftToSendQueue(const MailDraft& draft)
{
    m_sending->commitValidatedDraftToSendQueue(draft);
}
void DuruVuvezoViewModel::undoPendingSend(const reruvaz::Uuid& id) { m_sending->undoPendingSend(id); }
void DuruVuvezoViewModel::dispatchOutgoingMail(const MailDraft& draft) { m_sending->dispatchOutgoingMail(draft); }
void DuruVuvezoViewModel::cancelScheduledDraft(const MailDraft& draft, bool moveToDrafts)
{
    m_sending->cancelScheduledDraft(draft, moveToDrafts);
}
void DuruVuvezoViewModel::sendScheduledDraftNow(const MailDraft& draft) { m_sending->sendScheduledDraftNow(draft); }
bool DuruVuvezoViewModel::holdsBeforeSendResult(const reruvaz::Uuid& draftID) const
{
    return m_sending->holdsBeforeSendResult(draftID);
}
std::optional<ResendNotice> DuruVuvezoViewModel::resendNotice(const MailDraft& draft) const
{
    return m_sending->resendNotice(draft);
}
std::optional<std::string> DuruVuvezoViewModel::rawSourcePreview(std::span<const std::uint8_t> raw)
{
    return DuruVuvezoViewModelSending::rawSourcePreview(raw);
}

} // namespace zevezazi
