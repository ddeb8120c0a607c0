// The saving of the view model's state: the stored files each change marks, the batch of those a
// save hands the writer thread, and a failed save marked again; the view model's operations of
// the same names, forwarded to them.

#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Localization/SystemErrorText.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Feedback/DuruVuvezoViewModelFeedback.h"
#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Models/MailStoredText.h"
#include "ZeveZaziCore/Store/MailStoreError.h"

namespace zevezazi {

using reruvaz::zirnText;

namespace {

struct SaveFailureToast {
    std::string text;
    std::chrono::milliseconds lifetime = DuruVuvezoViewModel::toastLifetime;
};

// What the person reads of a failed save, wholly in their language (the log keeps the English).
// A file the store protects is named with the one step that ends the refusal: neither the disk
// nor a retry with the next change ends it.
SaveFailureToast describeSaveFailure(const PersistenceOutcome& outcome, reruvaz::ZirnLanguage language)
{
    const auto failed = [&](const std::string& en, const std::string& tr) {
        return zirnText("Could not save your mail data: " + en + ". Saving is retried with your next change.",
            "Posta verileriniz kaydedilemedi: " + tr + ". Kaydetme bir sonraki değişikliğinizde yeniden denenir.",
            language);
    };
    const auto writeFailed = [&](const std::string& why) {
        return zirnText("Could not save your mail data: " + why
                + ". Check the free disk space and the data folder's permissions; saving is retried with your "
                  "next change.",
            "Posta verileriniz kaydedilemedi: " + why
                + ". Boş disk alanını ve veri klasörünün izinlerini denetleyin; kaydetme bir sonraki "
                  "değişikliğinizde yeniden denenir.",
            language);
    };
    if (!outcome.firstFailure)
        return { failed(outcome.firstError, "kaydedilecek iletiler gösterilen listeyle uyuşmuyordu") };
    try {
        std::rethrow_exception(outcome.firstFailure);
    } catch (const MailStoreError& error) {
        switch (error.errorCase()) {
        case MailStoreError::Case::fileKeptUnloaded:
            return { zirnText("Could not save your mail data. ", "Posta verileriniz kaydedilemedi. ", language)
                    + error.description(language),
                DuruVuvezoViewModel::fileToastLifetime };
        case MailStoreError::Case::backupFailed:
            return { writeFailed(error.description(language)) };
        case MailStoreError::Case::tooLarge:
            break;
        }
        const std::string why = error.description(language);
        return { failed(why, why) };
    } catch (const std::filesystem::filesystem_error& error) {
        const std::string where = error.path1().string();
        const std::string why = reruvaz::systemErrorText(error.code(), language);
        return { writeFailed(
            zirnText(where + " could not be written (" + why + ")", where + " yazılamadı (" + why + ")", language)) };
    } catch (const MailStoredTextError& error) {
        return { failed(
            std::string("a message's content could not be read back from the mail store (") + error.what() + ")",
            "bir iletinin içeriği posta deposundan geri okunamadı") };
    } catch (const std::exception& error) {
        return { failed(error.what(), "beklenmeyen bir hata oluştu; ayrıntısı günlükte") };
    }
}

} // namespace

DuruVuvezoViewModelSaving::DuruVuvezoViewModelSaving(DuruVuvezoViewModel& owner, bool inBackground)
    : m_viewModel(owner)
{
    if (!inBackground)
        return;
    // The writer's report reaches the main thread as a posted job that holds the view model
    // weakly; the failure is logged at once, from the writer, so it is never lost.
    m_writer = std::make_unique<ViewModelStoreWriter>(*m_viewModel.m_store, [this](PersistenceOutcome outcome) {
        if (outcome.failed.empty() && !outcome.savedWriteBacks)
            return;
        if (!outcome.failed.empty())
            m_viewModel.m_logger->log(
                reruvaz::ZirnLogLevel::error, "storage", "Persistence error: " + outcome.firstError);
        std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
        reruvaz::MainActor::post([weak, outcome = std::move(outcome)] {
            if (auto self = weak.lock())
                self->m_saving->applySaveOutcome(outcome);
        });
    });
}

DuruVuvezoViewModelSaving::~DuruVuvezoViewModelSaving() = default;

// Every change path, the screens' bindings included, goes through a property's signal: this is
// where a change marks its file for the next save.
void DuruVuvezoViewModelSaving::watchFiles()
{
    DuruVuvezoViewModel& vm = m_viewModel;
    const auto watch = [this](const reruvaz::Signal<>& signal, std::function<void()> onChange) {
        m_watchers.push_back(const_cast<reruvaz::Signal<>&>(signal).connect(std::move(onChange)));
    };
    const auto marks = [this](PersistedCollection collection) { return [this, collection] { markDirty(collection); }; };
    using C = PersistedCollection;
    watch(vm.accounts.changed(), marks(C::accounts));
    // The messages being read are landed as stored: they mark nothing.
    watch(vm.messages.changed(), [this] {
        if (!m_viewModel.m_loading->isLandingLoadedMessages())
            markDirty(C::messages);
    });
    watch(vm.drafts.changed(), marks(C::drafts));
    watch(vm.rules.changed(), marks(C::rules));
    watch(vm.settings.changed(), marks(C::settings));
    watch(vm.labels.changed(), marks(C::labels));
    watch(vm.templates.changed(), marks(C::templates));
    watch(vm.contacts.changed(), marks(C::contacts));
    watch(vm.vipEmails.changed(), marks(C::vipEmails));
    watch(vm.blockedSenders.changed(), marks(C::blockedSenders));
    watch(vm.mutedThreadIDs.changed(), marks(C::mutedThreadIDs));
    watch(vm.scheduledDrafts.changed(), marks(C::scheduledDrafts));
    watch(vm.followUps.changed(), marks(C::followUps));
}

void DuruVuvezoViewModelSaving::stopWatching() { m_watchers.clear(); }

PersistenceBatch DuruVuvezoViewModelSaving::takeDirtyBatch()
{
    DuruVuvezoViewModel& vm = m_viewModel;
    PersistenceBatch batch;
    const auto dirty = [this](PersistedCollection collection) { return isDirty(collection); };
    const auto list = [](const std::set<std::string>& set) { return std::vector<std::string>(set.begin(), set.end()); };
    using C = PersistedCollection;
    // A reading stopped by a quit left a part of the stored messages in the list: neither it nor
    // the marks that go with it are written (the store would refuse them too).
    const bool wholeList = !vm.m_loading->wasReadingStopped();
    if (dirty(C::pendingWriteBacks)) {
        batch.pendingWriteBacksBefore = vm.m_sync->pendingWriteBacksToStoreBefore();
        batch.pendingWriteBacks = vm.m_sync->pendingWriteBacksToStore();
        batch.pendingWriteBacksGeneration = vm.m_sync->pendingWriteBacksGeneration();
    }
    if (dirty(C::accounts))
        batch.accounts = *vm.accounts;
    if (dirty(C::messages) && wholeList)
        vm.m_messageList->takeForWriter(batch);
    if (dirty(C::drafts) || dirty(C::scheduledDrafts))
        batch.outbox = vm.m_sending->takeOutboxToStore();
    if (dirty(C::rules))
        batch.rules = *vm.rules;
    if (dirty(C::settings))
        batch.settings = *vm.settings;
    if (dirty(C::labels))
        batch.labels = *vm.labels;
    if (dirty(C::templates))
        batch.templates = *vm.templates;
    if (dirty(C::contacts))
        batch.contacts = *vm.contacts;
    if (dirty(C::vipEmails))
        batch.vipEmails = list(*vm.vipEmails);
    if (dirty(C::blockedSenders))
        batch.blockedSenders = list(*vm.blockedSenders);
    if (dirty(C::mutedThreadIDs))
        batch.mutedThreadIDs = list(*vm.mutedThreadIDs);
    if (dirty(C::followUps))
        batch.followUps = *vm.followUps;
    if (dirty(C::syncMarks) && wholeList) {
        // The marks go with the messages they describe and are written after them.
        batch.syncMarks = vm.m_sync->storedMarks();
        if (!batch.writesMessages())
            vm.m_messageList->takeForWriter(batch);
    }
    m_dirty.reset();
    return batch;
}

void DuruVuvezoViewModelSaving::persist(bool syncProgress, bool syncEnd)
{
    DuruVuvezoViewModel& vm = m_viewModel;
    // The store is the reader's until the messages are in: a messages file written now would hold
    // a part of them. The changes stay marked and go with the first save after the reading.
    if (vm.m_loading->isReading()) {
        vm.m_feedback->refreshBadgeAndTile();
        return;
    }
    // A harvest reads every message (a million held this turn some 0.4 s): it runs on a worker,
    // and a save of its own writes the contacts it finds. Quitting harvests here instead.
    if (vm.m_people->takeStaleness())
        vm.m_people->harvestContactsInBackground();
    PersistenceBatch batch = takeDirtyBatch();
    batch.onlySyncProgress = syncProgress && !batch.accounts && !batch.outbox && !batch.rules && !batch.settings
        && !batch.labels && !batch.templates && !batch.contacts && !batch.vipEmails && !batch.blockedSenders
        && !batch.mutedThreadIDs && !batch.followUps && !batch.pendingWriteBacks;
    batch.withoutRest = syncEnd;
    if (!batch.empty()) {
        if (m_writer) {
            m_writer->submit(std::move(batch));
        } else {
            const PersistenceOutcome outcome = ViewModelStoreWriter::write(*vm.m_store, batch);
            if (!outcome.failed.empty())
                vm.m_logger->log(reruvaz::ZirnLogLevel::error, "storage", "Persistence error: " + outcome.firstError);
            applySaveOutcome(outcome);
        }
    }
    vm.m_feedback->refreshBadgeAndTile();
}

void DuruVuvezoViewModelSaving::applySaveOutcome(const PersistenceOutcome& outcome)
{
    // The changes for the servers that this save stored may go now.
    if (outcome.savedWriteBacks)
        m_viewModel.m_sync->noteWriteBacksSaved(*outcome.savedWriteBacks);
    if (outcome.failed.empty())
        return;
    // The files that failed are tried again with the next save; the edits stay in memory. The
    // messages go whole then: the writer may have let go of its list.
    for (const PersistedCollection collection : outcome.failed) {
        markDirty(collection);
        if (collection == PersistedCollection::messages)
            m_viewModel.m_messageList->sendWholeListNext();
    }
    if (m_viewModel.m_terminated)
        return;
    const SaveFailureToast toast = describeSaveFailure(outcome, *m_viewModel.language);
    m_viewModel.showToast(toast.text, true, toast.lifetime);
}

void DuruVuvezoViewModelSaving::waitForPendingSaves()
{
    if (m_writer)
        m_writer->flush();
}

void DuruVuvezoViewModelSaving::waitUntilStoreIdle()
{
    waitForPendingSaves();
    if (m_writer)
        m_writer->waitUntilIdle();
}

// ---- the view model's operations, forwarded ----

void DuruVuvezoViewModel::persistAll() { m_saving->persist(false); }
void DuruVuvezoViewModel::waitForPendingSaves() { m_saving->waitForPendingSaves(); }
void DuruVuvezoViewModel::waitUntilStoreIdle() { m_saving->waitUntilStoreIdle(); }

} // namespace zevezazi
