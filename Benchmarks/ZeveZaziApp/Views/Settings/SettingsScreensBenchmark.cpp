// The settings screens, each against a reference in the same run:
// - the account sheet's connection test over TLS (IMAP and SMTP probes side by side, as the sheet
//   runs them) against Python's imaplib and smtplib doing the same exchanges, also side by side:
//   kept at most 1.5 times the slower Python probe;
// - with 10,000 invoices, one keystroke in the receipts filter until the sheet has repainted,
//   against a QListView over a QSortFilterProxyModel of the same rows: kept at most 3 times;
// - a contact search over 20,000 contacts: kept under 16 ms.
// Needs Dovecot and aiosmtpd (as the tests do) and runs under QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <string>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/DovecotServer.h"
#include "Support/SmtpTestServer.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/Views/Receipts/MailReceiptsAnalyticsView.h"
#include "ZeveZaziApp/Views/Settings/MailSettingsTemplatesContactsTab.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/SMTP/NativeSMTPClient.h"

namespace {

using namespace zevezazi;
using Stopwatch = std::chrono::steady_clock;

double since(Stopwatch::time_point start)
{
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

constexpr const char* kPythonProbes = R"(
import imaplib, smtplib, ssl, sys, time, threading
host, imap_port, smtp_port, user, password, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], int(sys.argv[6])
context = ssl.create_default_context()
def imap():
    m = imaplib.IMAP4_SSL(host, imap_port, ssl_context=context)
    m.capability(); m.login(user, password); m.list(); m.logout()
def smtp():
    s = smtplib.SMTP_SSL(host, smtp_port, context=context)
    s.ehlo(); s.login(user, password); s.quit()
best = 1e300
for _ in range(rounds):
    start = time.perf_counter()
    threads = [threading.Thread(target=imap), threading.Thread(target=smtp)]
    [t.start() for t in threads]; [t.join() for t in threads]
    best = min(best, (time.perf_counter() - start) * 1000)
print(best)
)";

SharedMailMessage invoice(std::uint32_t n, reruvaz::TimePoint now)
{
    static const char* vendors[] = { "Netflix", "Hetzner", "Spotify", "GitHub", "Turkcell", "Apple", "Adobe", "Figma" };
    static const char* currencies[] = { "USD", "EUR", "TRY", "GBP" };
    MailMessage m;
    m.id = reruvaz::Uuid::random();
    m.threadID = "thread-" + std::to_string(n);
    m.subject = std::string(vendors[n % 8]) + " receipt " + std::to_string(n);
    m.date = now - std::chrono::minutes(n);
    MailInvoiceInfo info;
    info.vendor = vendors[n % 8];
    info.amount = 5 + n % 97;
    info.currency = currencies[n % 4];
    info.formattedAmount = info.currency + " " + std::to_string(static_cast<int>(info.amount));
    info.invoiceNumber = "INV-" + std::to_string(n);
    m.extractedInvoice = info;
    return std::make_shared<const MailMessage>(std::move(m));
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);

    // ---- the connection test ----
    {
        reruvaz::test::TempDir dir;
        reruvaz::test::DovecotServer::Options dovecotOptions;
        dovecotOptions.reuseProcesses = true;
        dovecotOptions.user = { "alice", "benchmark-pass" };
        reruvaz::test::DovecotServer dovecot(dovecotOptions);
        reruvaz::test::SmtpTestServer::Options smtpOptions;
        smtpOptions.tls = reruvaz::test::LocalHttpServer::makeTestCertificate(dir);
        smtpOptions.user = "alice";
        smtpOptions.password = "benchmark-pass";
        smtpOptions.parseMessages = false;
        reruvaz::test::SmtpTestServer smtp(smtpOptions);
        const auto bundle = dir.path() / "cas.pem";
        {
            std::ofstream out(bundle);
            out << std::ifstream(dovecot.caFile()).rdbuf() << "\n"
                << std::ifstream(smtpOptions.tls.caCertificate).rdbuf();
        }
        reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", bundle.c_str());
        MailAccount account = dovecot.account(MailTLSMode::implicitTLS);
        account.smtpHost = "127.0.0.1";
        account.smtpPort = smtp.implicitTLSPort();
        account.smtpTLSMode = MailTLSMode::implicitTLS;
        constexpr int rounds = 10;
        double ours = 1e300;
        for (int round = 0; round < rounds; ++round) {
            const auto start = Stopwatch::now();
            auto imap = std::async(
                std::launch::async, [&] { return NativeIMAPClient(25).testConnection(account, "benchmark-pass"); });
            const auto smtpResult = NativeSMTPClient(25).testConnection(account, "benchmark-pass");
            const auto imapResult = imap.get();
            ours = std::min(ours, since(start));
            if (!imapResult.success || !smtpResult.success) {
                std::fprintf(stderr, "the probes failed: %s / %s\n", imapResult.errorMessage.value_or("").c_str(),
                    smtpResult.errorMessage.value_or("").c_str());
                return 1;
            }
        }
        const auto python = reruvaz::ZirnProcessRunner::run("/usr/bin/python3",
            { "-c", kPythonProbes, "127.0.0.1", std::to_string(dovecot.tlsPort()),
                std::to_string(smtp.implicitTLSPort()), "alice", "benchmark-pass", std::to_string(rounds) },
            { .environment = std::map<std::string, std::string> { { "SSL_CERT_FILE", bundle.string() } },
                .captureFullStdout = true });
        const double reference = std::stod(python.stdoutString());
        std::printf(
            "TLS connection test: ours %.2f ms, imaplib + smtplib %.2f ms, ratio %.2f (target at most 1.5) %s\n", ours,
            reference, ours / reference, reruvaz::test::verdict(ours / reference <= 1.5));
    }

    // ---- the receipts filter ----
    {
        zevezazi::test::ViewModelHarness h;
        DuruVuvezoViewModel& vm = h.open();
        std::vector<SharedMailMessage> messages;
        for (std::uint32_t n = 0; n < 10000; ++n)
            messages.push_back(invoice(n, h.clock.now()));
        vm.messages.set(messages);
        vm.showReceiptsSheet.set(true);
        MailReceiptsAnalyticsView sheet(vm, QColor(0x5C, 0xC4, 0xFF));
        sheet.resize(780, 620);
        sheet.show();
        QApplication::processEvents();

        QStandardItemModel model;
        for (const auto& message : messages) {
            const auto& info = *message->extractedInvoice;
            model.appendRow(new QStandardItem(QString::fromStdString(info.vendor + " " + message->subject + " "
                + info.currency + " " + *info.invoiceNumber + " " + info.formattedAmount)));
        }
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        QListView list;
        list.setModel(&proxy);
        list.resize(780, 620);
        list.show();
        QApplication::processEvents();

        const QString keys[] = { QStringLiteral("n"), QStringLiteral("ne"), QStringLiteral("net"), QStringLiteral("") };
        double ours = 1e300;
        double reference = 1e300;
        for (int round = 0; round < 5; ++round) {
            for (const QString& text : keys) {
                auto start = Stopwatch::now();
                sheet.filterField()->setText(text);
                sheet.repaint();
                ours = std::min(ours, since(start));
                start = Stopwatch::now();
                proxy.setFilterFixedString(text);
                list.repaint();
                reference = std::min(reference, since(start));
            }
        }
        std::printf(
            "receipts filter keystroke over 10,000 invoices: sheet %.2f ms, QListView + proxy %.2f ms, ratio %.2f "
            "(target at most 3) %s\n",
            ours, reference, ours / reference, reruvaz::test::verdict(ours / reference <= 3));
    }

    // ---- the contact search ----
    {
        std::vector<MailContact> contacts;
        for (int i = 0; i < 20000; ++i) {
            contacts.emplace_back("person" + std::to_string(i) + "@example" + std::to_string(i % 50) + ".org",
                "Person Number " + std::to_string(i), i % 300, reruvaz::TimePoint(std::chrono::seconds(1772445600 - i)),
                i % 97 == 0, i % 211 == 0, "");
        }
        double best = 1e300;
        for (int round = 0; round < 10; ++round) {
            const auto start = Stopwatch::now();
            const auto found = directoryContacts(contacts, "Ayşe, person12");
            best = std::min(best, since(start));
            if (found.empty())
                return 1;
        }
        std::printf("contact search over 20,000 contacts: %.2f ms (target under 16) %s\n", best,
            reruvaz::test::verdict(best < 16));
    }
    return reruvaz::test::exitStatusOfTargets();
}
