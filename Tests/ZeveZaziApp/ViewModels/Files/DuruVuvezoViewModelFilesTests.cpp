#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ReruVaz/Files/FileIO.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi::test {
namespace {

namespace fs = std::filesystem;

// Answers each panel with what the test put in; records what was asked.
struct ScriptedChooser final : ViewModelFileChooser {
    std::vector<fs::path> open;
    std::optional<fs::path> save;
    std::optional<fs::path> folder;
    std::vector<std::string> asked; // "open:<title>", "save:<name>", "folder:<title>"
    std::optional<fs::path> chooseFileToOpen(const std::string&, const std::vector<std::string>&) override
    {
        return std::nullopt;
    }
    std::vector<fs::path> chooseFilesToOpen(const std::string& title, const std::vector<std::string>&) override
    {
        asked.push_back("open:" + title);
        return open;
    }
    std::optional<fs::path> chooseFileToSave(const std::string&, const std::string& suggestedName) override
    {
        asked.push_back("save:" + suggestedName);
        return save;
    }
    std::optional<fs::path> chooseFolder(const std::string& title) override
    {
        asked.push_back("folder:" + title);
        return folder;
    }
};

struct RecordingPrinter final : ViewModelPrinter {
    std::vector<ViewModelPrintJob> jobs;
    bool printText(const ViewModelPrintJob& job) override
    {
        jobs.push_back(job);
        return false; // as if cancelled: nothing changes either way
    }
};

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Mail files as another program writes them: Python's email and mailbox packages.
void writeWithPython(const fs::path& folder, const std::string& script)
{
    const fs::path file = folder / "write.py";
    std::ofstream(file) << "import email, mailbox, sys\nfrom email.message import EmailMessage\n"
                           "def msg(subject, date, sender='news@example.com'):\n"
                           "    m = EmailMessage()\n"
                           "    m['From'] = sender\n    m['To'] = 'me@example.org'\n"
                           "    m['Subject'] = subject\n    m['Date'] = date\n"
                           "    m.set_content('Body of ' + subject)\n    return m\n"
                        << script;
    ASSERT_EQ(std::system(("python3 " + file.string()).c_str()), 0);
}

struct ImportHarness {
    ViewModelHarness h;
    fs::path files;
    ImportHarness()
    {
        files = h.dir().path() / "files";
        fs::create_directories(files);
        writeWithPython(files,
            "open(sys.argv[0].replace('write.py', 'Note.EML'), 'wb').write(bytes(msg('Upper case', 'Mon, 02 Mar 2026 "
            "09:00:00 +0000')))\n"
            "box = mailbox.mbox(sys.argv[0].replace('write.py', 'archive.mbox'))\n"
            "box.add(msg('First of archive', 'Mon, 02 Mar 2026 08:00:00 +0000'))\n"
            "box.add(msg('From the start', 'Mon, 02 Mar 2026 07:00:00 +0000'))\n"
            "box.flush()\n"
            "open(sys.argv[0].replace('write.py', 'same-a.eml'), 'wb').write(bytes(msg('Same time A', 'Mon, 02 Mar "
            "2026 "
            "09:30:00 +0000')))\n"
            "open(sys.argv[0].replace('write.py', 'same-b.eml'), 'wb').write(bytes(msg('Same time B', 'Mon, 02 Mar "
            "2026 "
            "09:30:00 +0000')))\n");
        std::ofstream(files / "notes.txt") << "not mail";
    }
    std::vector<std::string> subjects() const
    {
        std::vector<std::string> result;
        for (const auto& message : *h.model->messages)
            result.push_back(message->subject);
        return result;
    }
};

TEST(ViewModelImport, ReadsOffTheMainThreadAndLandsEachImportInOrder)
{
    ImportHarness t;
    storeMail(t.h, { mail(1, harnessStart(), "Stored", 600) });
    auto& vm = t.h.open();
    vm.selectedMailbox.set(MailMailboxKind::sent);
    const auto importLines = [&] {
        std::size_t count = 0;
        for (const auto& line : t.h.logMirror->snapshot())
            count += line.starts_with("import:");
        return count;
    };
    // ".EML" in capitals counts; the text file is passed over without a word.
    vm.importMailFiles({ t.files / "Note.EML", t.files / "notes.txt", t.files / "archive.mbox" });
    vm.importMailFiles({ t.files / "same-a.eml" });
    vm.importMailFiles({ t.files / "same-b.eml" });
    // Nothing landed yet: the files are read on a worker.
    EXPECT_EQ(vm.messages->size(), 1u);
    EXPECT_TRUE(vm.isImporting());
    ASSERT_TRUE(t.h.settle([&] { return !vm.isImporting(); }));
    // Newest first; of the two with one date, the one imported last stands first.
    EXPECT_EQ(t.subjects(),
        (std::vector<std::string> {
            "Same time B", "Same time A", "Upper case", "First of archive", "From the start", "Stored" }));
    EXPECT_EQ(importLines(), 0u);
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Imported 1 email(s) with Tracker Shield active"));
    EXPECT_EQ(*vm.selectedMailbox, MailMailboxKind::inbox);
    ASSERT_FALSE(vm.visibleThreads().empty());
    EXPECT_EQ(*vm.selectedThreadID, std::optional(vm.visibleThreads().front().id));
    for (const auto& message : *vm.messages) {
        if (message->subject != "Stored") {
            EXPECT_EQ(message->accountID, realAccountID());
            EXPECT_EQ(message->mailbox, MailMailboxKind::inbox);
        }
    }
    // Saved like any change.
    vm.waitForPendingSaves();
    MailStore reread(t.h.dataFolder(), t.h.logger.get(), t.h.clock);
    EXPECT_EQ(reread.loadAll().messages.size(), 6u);
}

TEST(ViewModelImport, AnArchiveOfManyBatchesLandsInTheOrderOfOneMessageAtATime)
{
    // Enough messages for several parse batches on several threads, five dates among them, and
    // two stored messages on two of those dates.
    constexpr int count = 150;
    const auto hourOf = [](int i) { return 7 + (i * 3) % 5; };
    ImportHarness t;
    writeWithPython(t.files,
        "box = mailbox.mbox(sys.argv[0].replace('write.py', 'large.mbox'))\n"
        "for i in range("
            + std::to_string(count)
            + "):\n"
              "    box.add(msg('Archive %d' % i, 'Mon, 02 Mar 2026 %02d:00:00 +0000' % (7 + (i * 3) % 5)))\n"
              "box.flush()\n");
    storeMail(t.h, { mail(1, harnessStart(), "Stored late", 0), mail(2, harnessStart(), "Stored early", 180) });
    auto& vm = t.h.open();
    const std::int64_t unreadBefore = vm.unreadInboxCount();
    vm.importMailFiles({ t.files / "large.mbox" });
    ASSERT_TRUE(t.h.settle([&] { return !vm.isImporting(); }));
    // The counts and the list are those of the new messages too, though made before they landed.
    EXPECT_EQ(vm.unreadInboxCount(), unreadBefore + count);
    EXPECT_EQ(vm.visibleThreads().size(), static_cast<std::size_t>(count + 2));

    // As the Part puts it: each message in front of the list in turn, then one stable sort,
    // newest first (the stored ones are at 10:00 and 07:00).
    std::vector<std::pair<int, std::string>> expected;
    for (int i = count - 1; i >= 0; --i)
        expected.emplace_back(hourOf(i), "Archive " + std::to_string(i));
    expected.emplace_back(10, "Stored late");
    expected.emplace_back(7, "Stored early");
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> subjects;
    for (const auto& entry : expected)
        subjects.push_back(entry.second);
    EXPECT_EQ(t.subjects(), subjects);
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Imported 150 email(s) with Tracker Shield active"));
    vm.waitForPendingSaves();
    MailStore reread(t.h.dataFolder(), t.h.logger.get(), t.h.clock);
    EXPECT_EQ(reread.loadAll().messages.size(), static_cast<std::size_t>(count + 2));
}

// The landing swaps in what its worker made from the list as it stood (the inbox's threads, the
// imported messages' search texts) and gathers the senders in the background: the list must be
// the one made afresh, a search must reach the new mail at once, and the senders must become
// contacts that are saved.
TEST(ViewModelImport, WhatTheWorkerMadeForTheLandingIsTheListMadeAfresh)
{
    ImportHarness t;
    writeWithPython(t.files,
        "box = mailbox.mbox(sys.argv[0].replace('write.py', 'two.mbox'))\n"
        "box.add(msg('Quarterly figures', 'Mon, 02 Mar 2026 09:00:00 +0000', 'finance@example.com'))\n"
        "box.add(msg('Re: Quarterly figures', 'Mon, 02 Mar 2026 10:00:00 +0000', 'audit@example.com'))\n"
        "box.add(msg('Lunch', 'Mon, 02 Mar 2026 11:00:00 +0000', 'friend@example.com'))\n"
        "box.flush()\n");
    storeMail(t.h, { mail(1, harnessStart(), "Stored", 600) });
    auto& vm = t.h.open();
    vm.selectedMailbox.set(MailMailboxKind::sent);
    vm.importMailFiles({ t.files / "two.mbox" });
    ASSERT_TRUE(t.h.settle([&] { return !vm.isImporting(); }));
    const auto threadIDs = [&] {
        std::vector<std::pair<std::string, std::size_t>> ids;
        for (const MailThread& thread : vm.visibleThreads())
            ids.emplace_back(thread.id, thread.messages.size());
        return ids;
    };
    const auto landed = threadIDs();
    vm.selectedMailbox.set(MailMailboxKind::archive);
    ASSERT_TRUE(vm.visibleThreads().empty());
    vm.selectedMailbox.set(MailMailboxKind::inbox);
    EXPECT_EQ(landed, threadIDs());
    EXPECT_EQ(landed.size(), 3u); // the reply joins its thread

    vm.searchQuery.set("quarterly");
    ASSERT_EQ(vm.visibleThreads().size(), 1u);
    EXPECT_EQ(vm.visibleThreads().front().messages.size(), 2u);
    vm.searchQuery.set("");

    const auto known = [](const std::vector<MailContact>& contacts, const std::string& email) {
        return std::any_of(contacts.begin(), contacts.end(), [&](const MailContact& c) { return c.email == email; });
    };
    ASSERT_TRUE(t.h.settle([&] { return known(*vm.contacts, "audit@example.com"); }));
    EXPECT_TRUE(known(*vm.contacts, "friend@example.com"));
    vm.waitForPendingSaves();
    MailStore reread(t.h.dataFolder(), t.h.logger.get(), t.h.clock);
    EXPECT_TRUE(known(reread.loadAll().contacts, "finance@example.com"));
}

TEST(ViewModelImport, BrokenFilesAreLoggedAndTheRestImported)
{
    ImportHarness t;
    fs::create_directories(t.files / "folder.mbox");
    storeMail(t.h, {}, {});
    auto& vm = t.h.open();
    const std::size_t before = vm.messages->size();
    vm.importMailFiles(
        { t.files / "folder.mbox", t.files / "missing.eml", t.files / "same-a.eml", t.files / "same-a.eml" });
    ASSERT_TRUE(t.h.settle([&] { return !vm.isImporting(); }));
    // The same file twice is stored twice.
    EXPECT_EQ(vm.messages->size(), before + 2);
    const auto lines = t.h.logMirror->snapshot();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "import: Import error for folder.mbox: Is a directory"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "import: Import error for missing.eml: No such file or directory"),
        lines.end());
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Imported 2 email(s) with Tracker Shield active"));
}

TEST(ViewModelImport, TheRulesInForceWhenAskedFileTheMessages)
{
    ImportHarness t;
    storeMail(t.h, { mail(1, harnessStart(), "Stored") });
    auto& vm = t.h.open();
    MailRule rule;
    rule.id = fixedUuid(50);
    rule.name = "News to the archive";
    rule.isEnabled = true;
    rule.matchField = MailRuleMatchField::sender;
    rule.matchQuery = "news@example.com";
    rule.action = MailRuleAction::archive;
    vm.rules.set({ rule });
    vm.importMailFiles({ t.files / "same-a.eml" });
    vm.rules.set({});
    ASSERT_TRUE(t.h.settle([&] { return !vm.isImporting(); }));
    ASSERT_EQ(vm.messages->size(), 2u);
    for (const auto& message : *vm.messages) {
        if (message->subject == "Same time A") {
            EXPECT_EQ(message->mailbox, MailMailboxKind::archive);
        }
    }
}

TEST(ViewModelImport, NothingImportableIsOneErrorToast)
{
    ImportHarness t;
    storeMail(t.h, { mail(1, harnessStart(), "Stored") });
    auto& vm = t.h.open();
    vm.selectedMailbox.set(MailMailboxKind::archive);
    for (const std::vector<fs::path>& urls :
        { std::vector<fs::path> { t.files / "notes.txt" }, std::vector<fs::path> {} }) {
        vm.toastMessage.set(std::nullopt);
        vm.importMailFiles(urls);
        ASSERT_TRUE(t.h.settle([&] { return !vm.isImporting(); }));
        EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("No valid .eml or .mbox emails found"));
        EXPECT_TRUE(*vm.toastIsError);
    }
    EXPECT_EQ(vm.messages->size(), 1u);
    EXPECT_EQ(*vm.selectedMailbox, MailMailboxKind::archive);
}

TEST(ViewModelImport, PanelOffersMailFilesAndACancelDoesNothing)
{
    ImportHarness t;
    auto chooser = std::make_shared<ScriptedChooser>();
    t.h.fileChooser = chooser;
    storeMail(t.h, { mail(1, harnessStart(), "Stored") });
    auto& vm = t.h.open();
    vm.presentImportMailFilesPanel();
    EXPECT_FALSE(vm.isImporting());
    EXPECT_EQ(chooser->asked, (std::vector<std::string> { "open:Import .eml or .mbox Mail Archives" }));
    EXPECT_FALSE(vm.toastMessage->has_value());
    chooser->open = { t.files / "same-a.eml" };
    vm.presentImportMailFilesPanel();
    ASSERT_TRUE(t.h.settle([&] { return !vm.isImporting(); }));
    EXPECT_EQ(vm.messages->size(), 2u);
}

TEST(ViewModelImport, ImportedMailGoesThroughTheReceivePluginsLikeSyncedMail)
{
    ImportHarness t;
    writePlugin(t.h, "r-import", R"(["onReceive"])",
        R"({"addLabels": ["Imported"], "markStarred": True, "autoArchive": True,)"
        R"( "badges": [{"id": "b-" + payload['message']['subject'], "text": "R"}]})");
    const MailMessage kept = mail(1, harnessStart(), "Stored", 600);
    storeMail(t.h, { kept });
    auto& vm = t.h.open();
    ASSERT_TRUE(t.h.settle([&] { return !vm.pluginSnapshots->empty(); }));
    enablePlugin(vm, "r-import");

    vm.importMailFiles({ t.files / "Note.EML", t.files / "archive.mbox" });
    const auto starred = [&] {
        return std::count_if(vm.messages->begin(), vm.messages->end(), [](const auto& m) { return m->isStarred; });
    };
    ASSERT_TRUE(t.h.settle([&] { return !vm.isImporting() && starred() == 3; }));
    const auto label
        = std::find_if(vm.labels->begin(), vm.labels->end(), [](const MailLabel& l) { return l.name == "Imported"; });
    ASSERT_NE(label, vm.labels->end());
    // Each imported message was handed to the plugin itself; the stored one was not.
    for (const auto& message : *vm.messages) {
        SCOPED_TRACE(message->subject);
        if (message->id == kept.id) {
            EXPECT_FALSE(message->isStarred);
            EXPECT_TRUE(message->pluginBadges.empty());
            EXPECT_EQ(message->mailbox, MailMailboxKind::inbox);
            continue;
        }
        EXPECT_EQ(message->mailbox, MailMailboxKind::archive);
        EXPECT_NE(std::find(message->labelIDs.begin(), message->labelIDs.end(), label->id), message->labelIDs.end());
        ASSERT_EQ(message->pluginBadges.size(), 1u);
        EXPECT_EQ(message->pluginBadges[0].id, "b-" + message->subject);
    }
    // And kept: a fresh view model on the folder reads the plugin's changes.
    vm.waitForPendingSaves();
    auto& reopened = t.h.open();
    EXPECT_EQ(std::count_if(reopened.messages->begin(), reopened.messages->end(),
                  [](const auto& m) { return m->isStarred && m->mailbox == MailMailboxKind::archive; }),
        3);
}

MailMessage invoice(reruvaz::TimePoint now)
{
    auto m = mail(5, now, "Invoice INV-7");
    MailInvoiceInfo info;
    info.vendor = "Shop";
    info.amount = 12.5;
    info.currency = "EUR";
    info.formattedAmount = "12.50 EUR";
    info.invoiceNumber = "INV-7";
    info.detectedAt = now;
    m.extractedInvoice = info;
    m.category = SmartSplitCategory::receipts;
    return m;
}

TEST(ViewModelExports, ReceiptsCSVIsWrittenWholeOrNotAtAll)
{
    ViewModelHarness h;
    auto chooser = std::make_shared<ScriptedChooser>();
    h.fileChooser = chooser;
    storeMail(h, { invoice(harnessStart()) });
    auto& vm = h.open();
    const fs::path out = h.dir().path() / "out";
    fs::create_directories(out);

    vm.exportReceiptsCSVPanel(); // cancelled
    EXPECT_FALSE(vm.toastMessage->has_value());
    EXPECT_EQ(chooser->asked.back(), "save:ZeveZazi-Receipts.csv");

    chooser->save = out / "receipts.csv";
    vm.exportReceiptsCSVPanel();
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Receipts CSV exported"));
    std::vector<MailMessage> invoices;
    for (const auto& m : vm.allInvoiceMessages())
        invoices.push_back(*m);
    EXPECT_EQ(readAll(out / "receipts.csv"), MailStore::exportReceiptsCSV(invoices));

    // A target that cannot be replaced keeps what is there, and no temporary file is left.
    fs::create_directories(out / "taken.csv");
    chooser->save = out / "taken.csv";
    vm.exportReceiptsCSVPanel();
    ASSERT_TRUE(vm.toastMessage->has_value());
    EXPECT_TRUE(vm.toastMessage->value().starts_with("CSV export failed: "));
    EXPECT_TRUE(*vm.toastIsError);
    EXPECT_TRUE(fs::is_directory(out / "taken.csv"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(ViewModelExports, MessageAsEMLUnderItsSanitizedSubject)
{
    struct NameCase {
        const char* name;
        std::string subject;
        std::string proposed;
    };
    const NameCase cases[] = {
        { "subject", "Quarterly report", "Quarterly report.eml" },
        { "empty-subject", "", "message.eml" },
        { "nothing-usable", "..", "attachment.bin.eml" },
        { "path-in-subject", "../../etc/passwd", "passwd.eml" },
    };
    ViewModelHarness h;
    auto chooser = std::make_shared<ScriptedChooser>();
    h.fileChooser = chooser;
    storeMail(h, { mail(1, harnessStart(), "x") });
    auto& vm = h.open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = mail(9, harnessStart(), c.subject);
        vm.exportMessageEML(message);
        EXPECT_EQ(chooser->asked.back(), "save:" + c.proposed);
    }
    auto message = mail(9, harnessStart(), "Quarterly report");
    chooser->save = h.dir().path() / "saved.eml";
    vm.exportMessageEML(message);
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Exported .eml file"));
    const auto expected = MIMEComposer::exportMessageAsEML(message);
    EXPECT_EQ(readAll(h.dir().path() / "saved.eml"), std::string(expected.begin(), expected.end()));
    chooser->save = h.dir().path() / "no-such-folder" / "saved.eml";
    vm.exportMessageEML(message);
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Export failed: No such file or directory"));
}

// Stores `stored` alone, opens the view model on it (its bodies stay in the messages file) and then
// writes into that file as another program might: the loaded message's texts can no longer be
// read back. Returns the loaded message.
SharedMailMessage openOnAFileWrittenIntoSince(ViewModelHarness& h, const MailMessage& stored)
{
    storeMail(h, { stored });
    const fs::path file = h.dataFolder() / "messages.json";
    // An old modification time, so the write below is seen whatever the clock's granularity.
    const timespec old[2] = { { 1'600'000'000, 0 }, { 1'600'000'000, 0 } };
    EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    auto& vm = h.open();
    EXPECT_EQ(vm.messages->size(), 1u);
    const SharedMailMessage loaded = vm.messages->front();
    // Read back from the file as long as it is untouched.
    EXPECT_EQ(loaded->plainTextBody.value(), stored.plainTextBody.value());
    EXPECT_EQ(loaded->htmlBody.value(), stored.htmlBody.value());
    std::fstream text(file, std::ios::in | std::ios::out | std::ios::binary);
    text.seekp(2);
    text.put(' ');
    return loaded;
}

// A loaded message's HTML body stays in the messages file; when another program has written into
// that file since, exporting the message says the body cannot be read and writes nothing.
TEST(ViewModelExports, ABodyTheStoreCannotReadBackIsAnErrorAndNothingIsWritten)
{
    ViewModelHarness h;
    auto chooser = std::make_shared<ScriptedChooser>();
    h.fileChooser = chooser;
    auto stored = mail(1, harnessStart(), "Spring newsletter");
    stored.htmlBody = "<p>Spring <b>news</b></p>";
    const SharedMailMessage loaded = openOnAFileWrittenIntoSince(h, stored);
    auto& vm = *h.model;
    ASSERT_TRUE(loaded->htmlBody.isInFile());
    ASSERT_THROW((void)loaded->htmlBody.value(), MailStoredTextError);

    chooser->save = h.dir().path() / "saved.eml";
    vm.exportMessageEML(*loaded);
    EXPECT_EQ(
        *vm.toastMessage, std::optional<std::string>("This message's content could not be read from the mail store"));
    EXPECT_TRUE(*vm.toastIsError);
    EXPECT_FALSE(fs::exists(h.dir().path() / "saved.eml"));
}

// The plain-text body stays in the messages file too. When that file has been written into since,
// printing says the body cannot be read and prints nothing, a reply opens without the quotation
// and says why, and the search still finds the message by its other texts.
TEST(ViewModelExports, APlainBodyTheStoreCannotReadBackIsAnErrorWhereItIsNeeded)
{
    ViewModelHarness h;
    auto printer = std::make_shared<RecordingPrinter>();
    h.printer = printer;
    auto stored = mail(1, harnessStart(), "Harbour schedule");
    stored.plainTextBody = "Ferries leave at nine";
    const SharedMailMessage loaded = openOnAFileWrittenIntoSince(h, stored);
    auto& vm = *h.model;
    ASSERT_TRUE(loaded->plainTextBody.isInFile());
    ASSERT_THROW((void)loaded->plainTextBody.value(), MailStoredTextError);
    const std::optional<std::string> unreadable("This message's content could not be read from the mail store");

    vm.printMessage(*loaded);
    EXPECT_TRUE(printer->jobs.empty());
    EXPECT_EQ(*vm.toastMessage, unreadable);
    EXPECT_TRUE(*vm.toastIsError);

    vm.toastMessage.set(std::nullopt);
    ASSERT_EQ(vm.visibleThreads().size(), 1u);
    vm.openReply(vm.visibleThreads().front(), false, false);
    ASSERT_TRUE(vm.activeComposeDraft->has_value());
    EXPECT_EQ((*vm.activeComposeDraft)->bodyText, "\n\n--- " + loaded->from.displayFormatted() + " ---\n> ");
    EXPECT_EQ(*vm.toastMessage, unreadable);

    vm.searchQuery.set("harbour");
    EXPECT_EQ(vm.visibleThreads().size(), 1u);
    vm.searchQuery.set("ferries");
    EXPECT_TRUE(vm.visibleThreads().empty());
}

TEST(ViewModelAttachments, SameNamedAttachmentsGetTheirOwnFiles)
{
    ViewModelHarness h;
    auto chooser = std::make_shared<ScriptedChooser>();
    h.fileChooser = chooser;
    storeMail(h, { mail(1, harnessStart(), "x") });
    auto& vm = h.open();
    const fs::path stored = h.dir().path() / "stored";
    const fs::path target = h.dir().path() / "target";
    fs::create_directories(stored);
    fs::create_directories(target);
    std::ofstream(stored / "1") << "first report";
    std::ofstream(stored / "2") << "second report";
    std::ofstream(stored / "3") << "new notes";
    std::ofstream(target / "notes.txt") << "the person's own notes";
    const auto attachment = [](std::string name, std::optional<fs::path> path) {
        return MailAttachment(reruvaz::Uuid::random(), std::move(name), "application/octet-stream", 1, "",
            path ? std::optional(path->string()) : std::nullopt);
    };
    const std::vector<MailAttachment> attachments { attachment("report.pdf", stored / "1"),
        attachment("report.pdf", stored / "2"), attachment("notes.txt", stored / "3"),
        attachment("preview-only.pdf", std::nullopt), attachment("gone.pdf", stored / "missing") };

    vm.saveAllAttachments(attachments); // folder panel cancelled
    EXPECT_FALSE(vm.toastMessage->has_value());
    EXPECT_EQ(chooser->asked, (std::vector<std::string> { "folder:Save All Here" }));

    chooser->folder = target;
    vm.saveAllAttachments(attachments);
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Saved 3 attachment(s)"));
    EXPECT_EQ(readAll(target / "report.pdf"), "first report");
    EXPECT_EQ(readAll(target / "report (2).pdf"), "second report");
    EXPECT_EQ(readAll(target / "notes.txt"), "the person's own notes");
    EXPECT_EQ(readAll(target / "notes (2).txt"), "new notes");

    chooser->asked.clear();
    vm.saveAllAttachments({ attachment("preview-only.pdf", std::nullopt) });
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Attachments are metadata-only previews"));
    EXPECT_TRUE(*vm.toastIsError);
    EXPECT_TRUE(chooser->asked.empty());
}

TEST(ViewModelPrint, PlainTextOnAPrintablePage)
{
    ViewModelHarness h;
    auto printer = std::make_shared<RecordingPrinter>();
    h.printer = printer;
    storeMail(h, { mail(1, harnessStart(), "x") });
    auto& vm = h.open();
    auto message = mail(3, harnessStart(), "Plan");
    message.from = MailAddress("Ada Lovelace", "ada@example.org");
    message.to = { MailAddress("", "bob@example.org"), MailAddress("Cem", "cem@example.org") };
    message.cc = { MailAddress("", "hidden@example.org") };
    message.htmlBody = "<p>HTML <b>only</b></p>";
    message.plainTextBody = "Line one\nLine two";
    vm.printMessage(message);
    ASSERT_EQ(printer->jobs.size(), 1u);
    const ViewModelPrintJob& job = printer->jobs.front();
    EXPECT_EQ(job.pageWidthPoints, 540);
    EXPECT_EQ(job.pageHeightPoints, 720);
    EXPECT_EQ(job.fontPointSize, 11.5);
    std::vector<std::string> lines;
    std::stringstream text(job.text);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Subject: Plan");
    EXPECT_EQ(lines[1], "From: " + message.from.displayFormatted());
    EXPECT_EQ(lines[2], "To: " + message.to[0].displayFormatted() + ", " + message.to[1].displayFormatted());
    EXPECT_TRUE(lines[3].starts_with("Date: March 2, 2026")) << lines[3];
    EXPECT_EQ(lines[4], std::string(60, '-'));
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "Line one");
    EXPECT_EQ(lines[7], "Line two");
    EXPECT_EQ(job.text.find("hidden@example.org"), std::string::npos);
    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    EXPECT_NE(vm.printableText(message).find("Date: 2 Mart 2026"), std::string::npos) << vm.printableText(message);
    EXPECT_FALSE(vm.toastMessage->has_value());
}

} // namespace
} // namespace zevezazi::test
