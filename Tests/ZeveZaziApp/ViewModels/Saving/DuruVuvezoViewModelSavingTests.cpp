#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ReruVaz/Text/Iso8601.h"
#include "Support/FileSizeLimit.h"
#include "Support/PermissionChecks.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

namespace fs = std::filesystem;

std::vector<MailMessage> threeMessages(reruvaz::TimePoint now)
{
    return { mail(1, now, "First", 3), mail(2, now, "Second", 2), mail(3, now, "Third", 1) };
}

// The stored mail of the harness, in `language`, with a star of the store's journal over it.
void storeMailWithJournal(ViewModelHarness& h, reruvaz::ZirnLanguage language)
{
    storeMail(h, threeMessages(h.clock.now()));
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    MailSettings settings;
    settings.language = reruvaz::ZirnLanguageSelection::explicitLanguage(language);
    store.saveSettings(settings);
    auto shared = store.shareLoadedMessages(store.loadAll().messages);
    MailMessage starred = *shared[0];
    starred.isStarred = true;
    shared[0] = std::make_shared<const MailMessage>(std::move(starred));
    store.saveSharedMessages(shared);
}

fs::path storedMessagesPath(const ViewModelHarness& h) { return h.dataFolder() / MailStore::messagesFileName; }
fs::path storedJournalPath(const ViewModelHarness& h) { return h.dataFolder() / MailStore::messagesJournalFileName; }

// The person's step: the file taken out of the data folder.
void moveOutOfTheDataFolder(const ViewModelHarness& h, const fs::path& file)
{
    fs::rename(file, h.dir().path() / file.filename());
}

// A message added and saved; the error toasts that showed.
std::vector<std::string> errorsOfASave(ViewModelHarness& h, DuruVuvezoViewModel& vm)
{
    ToastLog toasts(vm);
    vm.messages.modify(
        [&](auto& list) { list.push_back(std::make_shared<const MailMessage>(mail(99, h.clock.now(), "Added", 0))); });
    vm.persistAll();
    h.loop->runPending();
    std::vector<std::string> errors;
    for (const auto& [text, isError] : toasts.texts) {
        if (isError)
            errors.push_back(text);
    }
    return errors;
}

struct ProtectedFileCase {
    const char* name;
    // Leaves the stored state in which the store protects a file, and returns that file.
    std::function<fs::path(ViewModelHarness&)> protect;
    std::errc error; // why it could not be read or moved aside
    bool readableStep; // the step offered: made readable, or else moved out
    // The person's step, after which a restart saves again.
    std::function<void(ViewModelHarness&, const fs::path&)> takeStep;
};

const ProtectedFileCase protectedFileCases[] = {
    { "a messages file without read permission",
        [](ViewModelHarness& h) {
            fs::remove(storedJournalPath(h));
            fs::permissions(storedMessagesPath(h), fs::perms::none);
            return storedMessagesPath(h);
        },
        std::errc::permission_denied, true,
        [](ViewModelHarness&, const fs::path& file) {
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        } },
    { "a journal without read permission",
        [](ViewModelHarness& h) {
            fs::permissions(storedJournalPath(h), fs::perms::none);
            return storedJournalPath(h);
        },
        std::errc::permission_denied, true, moveOutOfTheDataFolder },
    // A folder in its place fails the reading as an I/O error does: permissions cure neither, and
    // only moving it out is offered.
    { "a journal that cannot be read at all",
        [](ViewModelHarness& h) {
            fs::remove(storedJournalPath(h));
            fs::create_directories(storedJournalPath(h) / "x");
            return storedJournalPath(h);
        },
        std::errc::is_a_directory, false, moveOutOfTheDataFolder },
    // Written over another version of the messages file, it is set aside: here every name for
    // that is taken.
    { "a journal of another messages file that cannot be moved aside",
        [](ViewModelHarness& h) {
            const std::string journal = reruvaz::test::readAll(storedJournalPath(h));
            auto other = threeMessages(h.clock.now());
            other.push_back(mail(4, h.clock.now(), "Fourth", 0));
            storeMail(h, other);
            {
                std::ofstream(storedJournalPath(h), std::ios::binary) << journal;
            }
            const std::string aside
                = storedJournalPath(h).string() + ".corrupt-" + reruvaz::formatIso8601Basic(h.clock.now());
            for (int copy = 1; copy <= 1000; ++copy)
                std::ofstream(copy == 1 ? aside : aside + "-" + std::to_string(copy));
            return storedJournalPath(h);
        },
        std::errc::file_exists, false, moveOutOfTheDataFolder },
};

struct LanguageTexts {
    reruvaz::ZirnLanguage language;
    const char* refused;
    const char* readableStep;
    const char* movedStep;
    const char* diskAdvice;
};

const LanguageTexts refusalLanguages[] = {
    { reruvaz::ZirnLanguage::en, "Could not save your mail data. ZeveZazi could not ",
        "Make the file readable or move it out of the data folder, then restart ZeveZazi",
        "Move the file out of the data folder, then restart ZeveZazi", "free disk space" },
    { reruvaz::ZirnLanguage::tr, "Posta verileriniz kaydedilemedi. ZeveZazi ",
        "Dosyayı okunabilir yapın ya da veri klasörünün dışına taşıyın, sonra ZeveZazi'yi yeniden başlatın",
        "Dosyayı veri klasörünün dışına taşıyın, sonra ZeveZazi'yi yeniden başlatın", "Boş disk alanını" },
};

// A file the store saves nothing over stops every save of the messages, at every start, until
// the person acts: the loading's notice and each refused save name it by its full path with the
// one step that ends it, wholly in the interface language, and never send them to the disk space.
// After that step and a restart, saving goes on.
TEST(ViewModelSaving, AProtectedFileIsNamedWithTheStepThatEndsTheRefusal)
{
    const reruvaz::test::PermissionChecks checks; // root reads the file without permission otherwise
    ASSERT_TRUE(checks.active());
    for (const auto& c : protectedFileCases) {
        for (const auto& texts : refusalLanguages) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(reruvaz::toRaw(texts.language)));
            ViewModelHarness h;
            storeMailWithJournal(h, texts.language);
            const fs::path file = c.protect(h);
            const std::string step = c.readableStep ? texts.readableStep : texts.movedStep;
            const std::string englishError = std::make_error_code(c.error).message();

            auto& vm = h.open();
            ToastLog notices(vm);
            h.loop->runPending();
            ASSERT_EQ(notices.texts.size(), 1u);
            const std::string notice = notices.texts.front().first;
            EXPECT_NE(notice.find(file.string()), std::string::npos) << notice;
            EXPECT_NE(notice.find(step), std::string::npos) << notice;

            const auto errors = errorsOfASave(h, vm);
            ASSERT_FALSE(errors.empty());
            const std::string& toast = errors.back();
            EXPECT_TRUE(toast.starts_with(texts.refused)) << toast;
            EXPECT_NE(toast.find(file.string()), std::string::npos) << toast;
            EXPECT_NE(toast.find(step), std::string::npos) << toast;
            EXPECT_EQ(toast.find(texts.diskAdvice), std::string::npos) << toast;
            h.advance(DuruVuvezoViewModel::toastLifetime); // a path to note down: it stays longer
            EXPECT_EQ(*vm.toastMessage, std::optional<std::string>(toast));
            if (texts.language != reruvaz::ZirnLanguage::en) {
                EXPECT_EQ(notice.find(englishError), std::string::npos) << notice;
                EXPECT_EQ(toast.find(englishError), std::string::npos) << toast;
            }

            c.takeStep(h, file);
            auto& restarted = h.open();
            ToastLog afterStep(restarted);
            h.loop->runPending();
            EXPECT_TRUE(afterStep.texts.empty()) << afterStep.texts.front().first;
            EXPECT_TRUE(errorsOfASave(h, restarted).empty());
            h.dropModel();
            const auto stored = MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll();
            EXPECT_TRUE(stored.notices.empty());
            EXPECT_TRUE(std::any_of(stored.messages.begin(), stored.messages.end(),
                [](const MailMessage& message) { return message.id == fixedUuid(99); }));
        }
    }
}

// A write that fails (a full disk: the file-size limit stands in for it, and binds root too)
// keeps the advice on the disk and the data folder, with the file and the reason in the
// interface language.
TEST(ViewModelSaving, AFailedWriteNamesTheFileAndItsReasonInTheInterfaceLanguage)
{
    struct Case {
        reruvaz::ZirnLanguage language;
        const char* opening;
        const char* failed; // after the file's path
        const char* advice;
    };
    const Case cases[] = {
        { reruvaz::ZirnLanguage::en, "Could not save your mail data: ", " could not be written (File too large). ",
            "Check the free disk space and the data folder's permissions; saving is retried with your next change." },
        { reruvaz::ZirnLanguage::tr, "Posta verileriniz kaydedilemedi: ", " yazılamadı (dosya çok büyük). ",
            "Boş disk alanını ve veri klasörünün izinlerini denetleyin; kaydetme bir sonraki değişikliğinizde yeniden "
            "denenir." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(reruvaz::toRaw(c.language)));
        ViewModelHarness h;
        storeMail(h, threeMessages(h.clock.now()));
        auto& vm = h.open();
        vm.setLanguage(c.language);
        h.loop->runPending();
        ToastLog toasts(vm);

        {
            const reruvaz::test::ScopedFileSizeLimit full(16);
            ASSERT_TRUE(full.active());
            vm.rules.modify([](auto& rules) { rules.emplace_back(); });
            vm.persistAll();
        }

        ASSERT_EQ(toasts.texts.size(), 1u);
        const std::string& toast = toasts.texts.front().first;
        EXPECT_TRUE(toasts.texts.front().second);
        EXPECT_EQ(
            toast, std::string(c.opening) + (h.dataFolder() / MailStore::rulesFileName).string() + c.failed + c.advice);
    }
}

} // namespace
} // namespace zevezazi::test
