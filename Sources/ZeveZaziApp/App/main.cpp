#include <QApplication>

#include <clocale>
#include <memory>

#include "ReruVaz/Design/QtMainActorBackend.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"
#include "ZeveZaziApp/App/ApplicationBundle.h"
#include "ZeveZaziApp/Views/MainWindow.h"

namespace {

// Main-actor work goes into Qt's event loop for as long as the application object lives. Declared
// before the window so that the window's teardown may still post, and uninstalled before the
// application object goes.
struct MainActorInstallation {
    MainActorInstallation() { reruvaz::MainActor::install(std::make_shared<reruvaz::QtMainActorBackend>()); }
    ~MainActorInstallation() { reruvaz::MainActor::uninstall(); }
    MainActorInstallation(const MainActorInstallation&) = delete;
    MainActorInstallation& operator=(const MainActorInstallation&) = delete;
};

} // namespace

int main(int argc, char** argv)
{
    // The kit reads the application's name, version and resources from here.
    reruvaz::ZirnBundle::setMain(zevezazi::applicationBundle());
    QApplication app(argc, argv);
    // Qt adopts the user's locale for the C library; numbers we write or read in fixed formats
    // must keep "." as their decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("ZeveZazi"));
    const MainActorInstallation mainActor;
    reruvaz::ZirnAppLogger::shared("ZeveZazi")
        .info("Launched " + reruvaz::ZirnAppVersion::currentMain().detailedDisplay(), "lifecycle");

    zevezazi::MainWindow window;
    window.show();
    return QApplication::exec();
}
