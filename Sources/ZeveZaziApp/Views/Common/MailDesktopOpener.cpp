#include "ZeveZaziApp/Views/Common/MailDesktopOpener.h"

#include <QProcess>

#include <filesystem>
#include <memory>

namespace zevezazi {

QProcess* openWithDesktop(const std::string& path, std::function<void()> nothingOpenedIt)
{
    // Without a parent: destroying a running QProcess kills it, and a quit must not take the
    // viewer down with it. Each one deletes itself once xdg-open ends.
    auto* process = new QProcess;
    // The viewer inherits these; a pipe to us would fail its writes once we are gone.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto reported = std::make_shared<bool>(false);
    const auto nothingOpened = [reported, nothingOpenedIt = std::move(nothingOpenedIt)] {
        if (*reported || !nothingOpenedIt)
            return;
        *reported = true;
        nothingOpenedIt();
    };
    QObject::connect(
        process, &QProcess::finished, process, [process, nothingOpened](int exitCode, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && exitCode != 0)
                nothingOpened();
            process->deleteLater();
        });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, nothingOpened](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                nothingOpened();
                process->deleteLater();
            }
        });
    // An argument vector, no shell. xdg-open takes no "--": a leading "-" would read as one of its
    // options, which an absolute path never has.
    process->start(QStringLiteral("xdg-open"), { QString::fromStdString(std::filesystem::absolute(path).string()) });
    return process;
}

} // namespace zevezazi
