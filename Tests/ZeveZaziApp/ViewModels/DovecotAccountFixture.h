#pragma once

// An account on a real Dovecot (with or without the extensions that say what changed), opened
// by the view model, and small helpers over what the server and the model hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Support/DovecotServer.h"
#include "Support/TempDir.h"
#include "ViewModelFixtures.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"

namespace zevezazi::test {

using reruvaz::test::DovecotServer;

inline std::string flagsMail(int n, const std::string& subject)
{
    return "From: Other <other" + std::to_string(n) + "@example.net>\r\nTo: alice@example.org\r\nSubject: " + subject
        + "\r\nMessage-ID: <flags-" + std::to_string(n) + "@example.net>\r\nDate: Tue, 3 Mar 2026 10:0"
        + std::to_string(n) + ":00 +0000\r\n\r\nBody " + std::to_string(n) + "\r\n";
}

inline const MailMessage* withSubject(const DuruVuvezoViewModel& vm, std::string_view subject)
{
    for (const auto& message : *vm.messages) {
        if (message->subject == subject)
            return message.get();
    }
    return nullptr;
}

inline std::optional<MailFolderSyncMark> savedMark(
    DuruVuvezoViewModel& vm, ViewModelHarness& h, std::string_view folder)
{
    vm.waitForPendingSaves();
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    for (const MailFolderSyncMark& mark : store.loadAll().syncMarks) {
        if (mark.folder == folder)
            return mark;
    }
    return std::nullopt;
}

inline bool serverHasFlag(const DovecotServer& server, std::uint32_t uid, std::string_view flag)
{
    for (const auto& message : server.messages("INBOX")) {
        if (message.uid == uid)
            return std::find(message.flags.begin(), message.flags.end(), flag) != message.flags.end();
    }
    return false;
}

inline MailThread threadWithSubject(const DuruVuvezoViewModel& vm, std::string_view subject)
{
    for (const MailThread& thread : vm.visibleThreads()) {
        if (thread.latestMessage()->subject == subject)
            return thread;
    }
    return MailThread {};
}

// A copy of a mail on the server: its folder, UID and flags.
struct ServerCopy {
    std::string folder;
    std::uint32_t uid = 0;
    bool flagged = false;
    bool seen = false;
};

// Every copy the server holds of each mail in the inbox, the archive and the trash, by Message-ID;
// a copy flagged \Deleted (a move without MOVE cut before its expunge) counts as gone.
inline std::map<std::string, std::vector<ServerCopy>> serverCopiesByMessageID(const DovecotServer& server)
{
    std::map<std::string, std::vector<ServerCopy>> copies;
    for (const char* folder : { "INBOX", "Archive", "Trash" }) {
        for (const auto& message : server.messagesWithIDs(folder)) {
            const auto has = [&](std::string_view flag) {
                return std::find(message.flags.begin(), message.flags.end(), flag) != message.flags.end();
            };
            if (!has("\\Deleted"))
                copies[message.messageID].push_back({ folder, message.uid, has("\\Flagged"), has("\\Seen") });
        }
    }
    return copies;
}

// Where the whole entries of the messages journal end.
inline std::uint64_t journalEnd(const ViewModelHarness& h)
{
    return MailStoreJournal::wholeEnd(h.dataFolder() / MailStore::messagesJournalFileName);
}

// Damages each entry the messages journal took from byte `from` on (up to byte `to`), as a disk
// that lost those writes leaves them: a letter of the text after its frame's header in the other
// case, which the entry's checksum no longer matches.
inline void damageJournalFrom(
    ViewModelHarness& h, std::uint64_t from, std::uint64_t to = std::numeric_limits<std::uint64_t>::max())
{
    const auto file = h.dataFolder() / MailStore::messagesJournalFileName;
    const std::uint64_t end = std::min(MailStoreJournal::wholeEnd(file), to);
    std::string journal = reruvaz::test::readAll(file);
    constexpr std::size_t headerBytes = 21; // "\x1EZJ1", length and checksum, line break
    std::size_t damaged = 0;
    for (auto at = journal.find('\x1E', from); at < end; at = journal.find('\x1E', at + 1)) {
        journal[at + headerBytes + 2] ^= 0x20; // after {"
        ++damaged;
    }
    ASSERT_GT(damaged, 0u) << "no entry after byte " << from;
    h.dir().write("data/" + std::string(MailStore::messagesJournalFileName), journal);
}

// A quit that leaves the changes of the session in the journal.
inline void leaveTheJournalAtQuit(ViewModelHarness& h)
{
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.quitFoldTime = {}; };
}

// A real Dovecot with an account on it, which the view model opens and syncs. The account has an
// id of each test's own: the write-back remembers the moves it made for as long as the process runs.
template <class Base = ::testing::Test> class DovecotAccountSetup : public Base {
protected:
    // Skips the test outside the test session, whose keyring the password goes into.
    void startDovecot(DovecotServer::Options options = {})
    {
        if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
            GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
        server = std::make_unique<DovecotServer>(std::move(options));
        trust = std::make_unique<reruvaz::test::ScopedEnv>("SSL_CERT_FILE", server->caFile().c_str());
        account = server->account(MailTLSMode::implicitTLS);
        account.id = reruvaz::Uuid::random();
    }

    DuruVuvezoViewModel& open()
    {
        auto& vm = h.open();
        vm.store().savePassword(server->password(), account.id);
        return vm;
    }

    bool sync(DuruVuvezoViewModel& vm)
    {
        vm.syncAccount(account, false);
        return h.settle([&] { return !*vm.isSyncing; });
    }

    ViewModelHarness h;
    std::unique_ptr<DovecotServer> server;
    std::unique_ptr<reruvaz::test::ScopedEnv> trust;
    MailAccount account;
};

// The parameter: a server as Dovecot ships (CONDSTORE, QRESYNC, ESEARCH) or one without them.
class DovecotAccountTest : public DovecotAccountSetup<::testing::TestWithParam<bool>> {
protected:
    void SetUp() override
    {
        const bool modern = GetParam();
        startDovecot(DovecotServer::Options { .condStoreCapability = modern, .esearchCapability = modern });
        if (IsSkipped())
            return;
        storeMail(h, {}, { account });
    }
};

} // namespace zevezazi::test
