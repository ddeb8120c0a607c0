// What the user is told about data files that did not load as they should.

#include <algorithm>
#include <string>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Store/MailStoreLoadNotice.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;
using Kind = MailStoreLoadNotice::Kind;

// The collections follow the store's file order.
static_assert(static_cast<std::size_t>(PersistedCollection::followUps) + 1 == MailStore::dataFileNames.size());

std::string describeMessagesNotice(
    const MailStoreLoadNotice& notice, const std::string& kept, const std::string& copy, reruvaz::ZirnLanguage language)
{
    switch (notice.kind) {
    case Kind::damaged:
        return zirnText("Your messages file was damaged. " + kept
                + " messages were kept; the missing ones are fetched again from the server at the next sync."
                + (copy.empty() ? std::string(" The damaged file is copied aside before it is next saved.")
                                : " The damaged file is kept as " + copy + "."),
            "İleti dosyanız hasarlıydı. " + kept
                + " ileti korundu; eksik olanlar bir sonraki senkronizasyonda sunucudan yeniden alınacak."
                + (copy.empty() ? std::string(" Hasarlı dosya bir sonraki kayıttan önce yedeklenecek.")
                                : " Hasarlı dosya " + copy + " olarak saklandı."),
            language);
    case Kind::setAside:
        return zirnText("Your messages file could not be read and was moved to " + copy
                + ". Your mail is fetched again from the server at the next sync.",
            "İleti dosyanız okunamadı ve " + copy
                + " konumuna taşındı. Postalarınız bir sonraki senkronizasyonda sunucudan yeniden alınacak.",
            language);
    case Kind::unreadable:
    case Kind::shortened:
        break; // see describeNotice
    }
    return {};
}

std::string describeAccountsNotice(
    const MailStoreLoadNotice& notice, const std::string& kept, const std::string& copy, reruvaz::ZirnLanguage language)
{
    switch (notice.kind) {
    case Kind::damaged:
        return zirnText("Your accounts file was damaged. " + kept
                + " accounts were kept; the mail of a missing account is shown under \u201cUnknown account\u201d until "
                  "you "
                  "add the account again."
                + (copy.empty() ? std::string() : " The damaged file is kept as " + copy + "."),
            "Hesap dosyanız hasarlıydı. " + kept
                + " hesap korundu; eksik bir hesabın postaları, hesabı yeniden ekleyene kadar \u201cBilinmeyen "
                  "hesap\u201d "
                  "altında gösterilir."
                + (copy.empty() ? std::string() : " Hasarlı dosya " + copy + " olarak saklandı."),
            language);
    case Kind::setAside:
        return zirnText("Your accounts file could not be read and was moved to " + copy
                + ". Your mail is shown under \u201cUnknown account\u201d until you add your accounts again.",
            "Hesap dosyanız okunamadı ve " + copy
                + " konumuna taşındı. Postalarınız, hesaplarınızı yeniden ekleyene kadar \u201cBilinmeyen hesap\u201d "
                  "altında gösterilir.",
            language);
    case Kind::unreadable:
    case Kind::shortened:
        break; // see describeNotice
    }
    return {};
}

std::string describeOtherNotice(
    const MailStoreLoadNotice& notice, const std::string& kept, const std::string& copy, reruvaz::ZirnLanguage language)
{
    const std::string& file = notice.fileName;
    switch (notice.kind) {
    case Kind::damaged:
        return zirnText(file + " was damaged: " + kept + " entries were kept."
                + (copy.empty() ? std::string() : " The damaged file is kept as " + copy + "."),
            file + " hasarlıydı: " + kept + " kayıt korundu."
                + (copy.empty() ? std::string() : " Hasarlı dosya " + copy + " olarak saklandı."),
            language);
    case Kind::setAside:
        return zirnText(file + " could not be used and was moved to " + copy
                + "; ZeveZazi carries on with the defaults. The log says what was wrong with it.",
            file + " kullanılamadı ve " + copy
                + " konumuna taşındı; ZeveZazi varsayılanlarla devam ediyor. Sorunun ne olduğu günlükte yazıyor.",
            language);
    case Kind::unreadable:
    case Kind::shortened:
        break; // see describeNotice
    }
    return {};
}

// The journal lost its newest entries while the program was closed: the messages file itself is
// whole. `syncsNow`: the sync that takes the servers' flags starts at once.
std::string describeShortenedJournal(
    const std::string& kept, const std::string& copy, bool syncsNow, reruvaz::ZirnLanguage language)
{
    return zirnText("The record of the latest changes to your messages was removed or cut short by another program "
                    "while ZeveZazi was closed. "
            + kept
            + " messages were loaded; the newest changes since the last full save, such as stars and read marks, "
              "may be missing."
            + (syncsNow ? " The stars and read marks are being read again from the server now, and missing mail is "
                          "fetched again."
                        : " The stars and read marks are read again from the server at the next sync, and missing "
                          "mail is fetched again then.")
            + (copy.empty() ? std::string() : " What was left of the record is kept as " + copy + "."),
        "İletilerinizdeki son değişikliklerin kaydı, ZeveZazi kapalıyken başka bir program tarafından silindi ya da "
        "kısaltıldı. "
            + kept
            + " ileti yüklendi; son tam kayıttan bu yana yapılan en yeni değişiklikler (yıldızlar ve okundu işaretleri "
              "gibi) eksik olabilir."
            + (syncsNow ? " Yıldızlar ve okundu işaretleri şimdi sunucudan yeniden okunuyor, eksik postalar da yeniden "
                          "alınıyor."
                        : " Yıldızlar ve okundu işaretleri bir sonraki senkronizasyonda sunucudan yeniden okunacak, "
                          "eksik postalar da o zaman yeniden alınacak.")
            + (copy.empty() ? std::string() : " Kaydın geriye kalanı " + copy + " olarak saklandı."),
        language);
}

std::string describeNotice(const MailStoreLoadNotice& notice, bool syncsNow, reruvaz::ZirnLanguage language)
{
    // A file left unread is named by its full path with the one step that ends the refusal of its
    // saves, as each refused save names it.
    if (notice.kind == Kind::unreadable)
        return notice.protectedFile ? notice.protectedFile->description(language) : notice.fileName;
    const std::string kept = reruvaz::number::formatInteger(static_cast<std::int64_t>(notice.keptRecords));
    const std::string copy = notice.keptCopy ? notice.keptCopy->string() : std::string();
    if (notice.fileName == MailStore::messagesFileName)
        return describeMessagesNotice(notice, kept, copy, language);
    if (notice.kind == Kind::shortened)
        return describeShortenedJournal(kept, copy, syncsNow, language);
    // The journal holds the latest changes of the messages file: to the user they are one file.
    // Damaged, or written over another version of it and kept aside unapplied, it may have cost
    // mail, which the next sync fetches again.
    if (notice.fileName == MailStore::messagesJournalFileName) {
        MailStoreLoadNotice damaged = notice;
        damaged.kind = Kind::damaged;
        return describeMessagesNotice(damaged, kept, copy, language);
    }
    if (notice.fileName == MailStore::accountsFileName)
        return describeAccountsNotice(notice, kept, copy, language);
    return describeOtherNotice(notice, kept, copy, language);
}

} // namespace

void DuruVuvezoViewModelLoading::reportLoadNotices(const std::vector<MailStoreLoadNotice>& notices)
{
    if (notices.empty())
        return;
    // Changes lost with the journal may have reached the servers already, and the marks know
    // the servers' flags with them: those come back from a sync at once, not at the next timed
    // one (see syncForLostChanges).
    const bool changesLost = std::any_of(notices.begin(), notices.end(),
        [](const MailStoreLoadNotice& notice) { return notice.kind == Kind::shortened; });
    const auto real = m_viewModel.realAccounts();
    const bool syncsNow
        = changesLost && std::any_of(real.begin(), real.end(), [](const MailAccount& a) { return a.isEnabled; });
    m_syncForLostChanges = m_syncForLostChanges || syncsNow;
    std::string text;
    for (const MailStoreLoadNotice& notice : notices) {
        m_viewModel.m_logger->log(
            reruvaz::ZirnLogLevel::error, "storage", describeNotice(notice, syncsNow, reruvaz::ZirnLanguage::en));
        text += (text.empty() ? "" : " ") + describeNotice(notice, syncsNow, *m_viewModel.language);
        // What loaded is written back at the first save, so the damage is repaired once and not
        // found, copied and reported again at every start. A file left unread is never written.
        if (notice.kind != MailStoreLoadNotice::Kind::unreadable) {
            const auto& names = MailStore::dataFileNames;
            const auto found = std::find(names.begin(), names.end(), notice.fileName);
            if (found != names.end())
                m_viewModel.m_saving->markDirty(static_cast<PersistedCollection>(found - names.begin()));
            else if (notice.fileName == MailStore::sentCopiesFileName
                || notice.fileName == MailStore::outboxCommitFileName)
                m_viewModel.m_saving->markDirty(PersistedCollection::drafts); // saved with the drafts
            else if (notice.fileName == MailStore::syncStateFileName)
                m_viewModel.m_saving->markDirty(PersistedCollection::syncMarks);
            else if (notice.fileName == MailStore::messagesJournalFileName)
                m_viewModel.m_saving->markDirty(
                    PersistedCollection::messages); // written whole, which lets the journal go
        }
    }
    if (m_viewModel.m_sending->holdsCutSendNotice()) {
        m_viewModel.m_sending->holdNoticeForCutSends(text);
        return;
    }
    // Posted: the window that shows toasts is made after the loading, and watches from then on.
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    reruvaz::MainActor::post([weak, text = std::move(text)] {
        if (auto self = weak.lock())
            self->showToast(text, true, DuruVuvezoViewModel::fileToastLifetime);
    });
}

} // namespace zevezazi
