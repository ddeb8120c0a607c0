// The newsletter hand-off: the cleaned article link of a message, with its subject as title, to
// the reading sibling ZozoVoru over the suite bus; when that fails, to the clipboard.

#include <memory>
#include <string>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Files/DuruVuvezoViewModelFiles.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

constexpr double handOffTimeoutSeconds = 45;

} // namespace

void DuruVuvezoViewModelPeople::sendNewsletterToZozoVoru(SharedMailMessage message)
{
    // The link is searched for on a worker: the search reads the whole body, a large newsletter's
    // megabytes in about 0.2 s. The link and the title both come from the message clicked, held
    // here, whatever is selected or stored by the time the search ends.
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    reruvaz::WorkerPool::shared().post([weak, bus = &m_suiteBus, message = std::move(message)] {
        // Only the article link: the List-Unsubscribe link is never handed on, since a reader that
        // fetches the page could unsubscribe the person. Only a web link leaves, as the reader's
        // tool takes its argument as a location to fetch.
        std::optional<std::string> link;
        try {
            if (const auto article = message->primaryArticleURL()) {
                std::string cleaned = PrivacyShieldEngine::cleanTrackingURLWithCount(*article).cleanedURL;
                if (reruvaz::ZirnWebBrowser::isOpenable(cleaned))
                    link = std::move(cleaned);
            }
        } catch (const MailStoredTextError& error) {
            reruvaz::MainActor::post([weak, what = std::string(error.what())] {
                if (auto self = weak.lock())
                    self->m_files->reportUnreadableStoredText(what);
            });
            return;
        }
        if (!link) {
            reruvaz::MainActor::post([weak] {
                if (auto self = weak.lock())
                    self->showToast(zirnText("No article URL detected in this email",
                                        "Bu e-postada makale bağlantısı bulunamadı", *self->language),
                        true);
            });
            return;
        }
        // The bus runs the reader's tool without a shell and never lets the title become an option
        // (a subject starting with "-" is not handed to the tool); the reader is never started for it.
        const reruvaz::ZirnSuiteCommandResult result = bus->execute(reruvaz::ZirnSuiteCommandKind::readSaveURL,
            reruvaz::ZirnSuiteApp::zeveZazi, reruvaz::ZirnSuiteApp::zozoVoru, std::nullopt, message->subject, *link,
            false, false, {}, handOffTimeoutSeconds);
        reruvaz::MainActor::post([weak, link = *link, result] {
            auto self = weak.lock();
            if (!self)
                return;
            if (result.succeeded) {
                self->showToast(result.summary.empty() ? zirnText("Saved clean link to ZozoVoru",
                                    "Temiz bağlantı ZozoVoru'e kaydedildi", *self->language)
                                                       : result.summary,
                    false);
                return;
            }
            if (self->m_desktop.clipboard)
                self->m_desktop.clipboard->setText(link, false);
            self->showToast(zirnText("ZozoVoru CLI unavailable — clean URL copied to clipboard",
                                "ZozoVoru CLI bulunamadı — temiz URL panoya kopyalandı", *self->language),
                false);
        });
    });
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::sendNewsletterToZozoVoru(SharedMailMessage message)
{
    m_people->sendNewsletterToZozoVoru(std::move(message));
}

} // namespace zevezazi
