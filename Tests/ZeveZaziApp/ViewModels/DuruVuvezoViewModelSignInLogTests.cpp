// No sign-in reaches the log: syncs against a real Dovecot and sends through a real SMTP server,
// signed in and refused, leave neither the password nor a base64 form of it in the log file, in
// the copy of each record for the system journal, or in what the person is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/DovecotServer.h"
#include "Support/SmtpTestServer.h"
#include "ViewModelFixtures.h"
#include "ZeveZaziCore/IMAP/IMAPCommandText.h"

namespace zevezazi::test {
namespace {

const std::string wrongPassword = R"(Zq7 wr\ong"Pw)";

// The forms a password goes out in: itself, as an IMAP quoted string, as the answer to LOGIN's
// "Password:" challenge, and inside the response of AUTH PLAIN.
std::vector<std::string> sentForms(const std::string& user, const std::string& password)
{
    return { password, imapcommand::quoteIMAPString(password), reruvaz::base64::encoded(password),
        reruvaz::base64::encoded(std::string(1, '\0') + user + '\0' + password) };
}

// Every record the logger wrote, read back from its file and as it handed each to the system
// journal, with the toast shown last.
std::string capturedText(const ViewModelHarness& h, const DuruVuvezoViewModel& vm)
{
    std::string text = h.logger->exportPlainText(100'000, reruvaz::ZirnLogLevel::debug) + "\n";
    for (const std::string& line : h.logMirror->snapshot())
        text += line + "\n";
    return text + vm.toastMessage->value_or("");
}

void expectNoForms(const std::string& captured, const std::string& user, const std::vector<std::string>& passwords)
{
    for (const std::string& password : passwords) {
        for (const std::string& form : sentForms(user, password)) {
            SCOPED_TRACE(form);
            EXPECT_EQ(captured.find(form), std::string::npos) << captured;
        }
    }
}

TEST(ViewModelSignInLog, AnIMAPLoginNeitherSignedInNorRefusedReachesTheLog)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    reruvaz::test::DovecotServer server;
    reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", server.caFile().c_str());
    struct Case {
        const char* name;
        MailTLSMode mode;
        std::string password;
        bool signsIn;
    };
    const Case cases[] = {
        { "signed in over TLS", MailTLSMode::implicitTLS, server.password(), true },
        { "refused over TLS", MailTLSMode::implicitTLS, wrongPassword, false },
        { "refused on the loopback without TLS", MailTLSMode::plainLocal, wrongPassword, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        MailAccount account = server.account(c.mode);
        account.id = reruvaz::Uuid::random();
        storeMail(h, {}, { account });
        auto& vm = h.open();
        vm.store().savePassword(c.password, account.id);
        vm.syncAccount(account, false);
        ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
        const auto lines = h.logMirror->snapshot();
        const bool failureLogged = std::any_of(lines.begin(), lines.end(),
            [](const std::string& line) { return line.starts_with("imap: IMAP sync error"); });
        EXPECT_EQ(failureLogged, !c.signsIn);
        expectNoForms(capturedText(h, vm), account.username, { server.password(), wrongPassword });
    }
}

TEST(ViewModelSignInLog, AnSMTPSignInNeitherAcceptedNorRefusedReachesTheLog)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    reruvaz::test::TempDir folder;
    const auto tls = reruvaz::test::LocalHttpServer::makeTestCertificate(folder);
    const std::string user = "me@example.org";
    const std::string rightPassword = R"(Zq7 ri\ght"Pw)";
    struct Case {
        const char* name;
        std::vector<std::string> hiddenMechanisms;
        std::string password;
        bool sent;
    };
    const Case cases[] = {
        { "AUTH LOGIN accepted", { "PLAIN" }, rightPassword, true },
        { "AUTH LOGIN refused", { "PLAIN" }, wrongPassword, false },
        // PLAIN refused, then LOGIN refused over the same connection.
        { "AUTH PLAIN and LOGIN refused", {}, wrongPassword, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reruvaz::test::SmtpTestServer smtp(
            { .tls = tls, .user = user, .password = rightPassword, .excludeMechanisms = c.hiddenMechanisms });
        ViewModelHarness h;
        MailAccount account = realAccount();
        account.smtpHost = "127.0.0.1";
        account.smtpPort = smtp.plainPort();
        account.smtpTLSMode = MailTLSMode::plainLocal;
        account.username = user;
        account.appendSentCopyToIMAP = false;
        storeMail(h, {}, { account });
        auto& vm = h.open();
        vm.store().savePassword(c.password, account.id);
        vm.settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
        MailDraft draft;
        draft.accountID = account.id;
        draft.to = "ann@example.com";
        draft.subject = "Signed in";
        vm.commitValidatedDraftToSendQueue(draft);
        ASSERT_TRUE(h.settle([&] { return vm.toastMessage->has_value(); }));
        EXPECT_EQ(vm.toastMessage->value_or("") == "Email sent successfully", c.sent) << vm.toastMessage->value_or("");
        EXPECT_EQ(smtp.messages().size(), c.sent ? 1u : 0u);
        EXPECT_GE(smtp.eventCount("auth"), 1u);
        expectNoForms(capturedText(h, vm), user, { rightPassword, wrongPassword });
    }
}

} // namespace
} // namespace zevezazi::test
