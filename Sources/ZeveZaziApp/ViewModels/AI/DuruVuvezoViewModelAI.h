#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZeveZaziCore/Models/MailReplyTone.h"

namespace reruvaz {
class ZirnCreditsAccountManager;
class ZirnCreditsAccountStore;
}

namespace zevezazi {

class DuruVuvezoViewModel;
struct MailAIService;

// The view model's AI: the summary of the selected conversation, a suggested reply in a tone and
// the polish of a draft, each asked on a worker and landed in the state found then; the switch to
// the local gateway; and the provider key in the keyring, read and written on a worker. Owned by
// the view model, whose AI status properties it sets; it lives exactly as long as the view model,
// so a result posted back to a living view model finds it too. Main thread only, like the view
// model.
class DuruVuvezoViewModelAI {
public:
    // `service`: the one to ask; none: one over the credit account and its store (none: the
    // process's shared ones), see DuruVuvezoViewModel::Dependencies.
    DuruVuvezoViewModelAI(DuruVuvezoViewModel& owner, std::shared_ptr<MailAIService> service,
        std::shared_ptr<reruvaz::ZirnCreditsAccountManager> creditsAccount,
        reruvaz::ZirnCreditsAccountStore* creditsStore);
    DuruVuvezoViewModelAI(const DuruVuvezoViewModelAI&) = delete;
    DuruVuvezoViewModelAI& operator=(const DuruVuvezoViewModelAI&) = delete;

    // ---- requests (see the view model's operations of the same names) ----
    void connectRezuZiveLocalAI();
    void summarizeSelectedThread();
    void generateSmartReply(MailReplyTone tone);
    void polishDraft(const std::string& subject, const std::string& body, MailReplyTone tone,
        std::function<void(std::optional<std::string>)> done);

    // ---- the provider key ----
    void loadSavedAIKeyState(std::function<void(bool)> then);
    void saveAIAPIKey(std::string key, std::function<void(bool)> then);
    void removeAIAPIKey(std::function<void(bool)> then);

private:
    std::optional<std::string> resolvedAIAPIKey() const;
    std::string localizedAIError(std::exception_ptr error) const;
    // isGeneratingAI counts the AI requests: it ends when the last one has, and with it the
    // reader's status line unless `clearsStatusLine` is false.
    void beginAIRequest();
    void endAIRequest(bool clearsStatusLine = true);

    DuruVuvezoViewModel& m_viewModel;
    std::shared_ptr<MailAIService> m_aiService;
    int m_runningAIRequests = 0;
    std::uint64_t m_aiKeyWrites = 0; // saves and removals of the key begun
    std::uint64_t m_aiKeyWritesDone = 0; // and answered
};

} // namespace zevezazi
