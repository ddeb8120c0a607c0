#include <QApplication>

#include <clocale>

#include "ZeveZaziApp/Views/MainWindow.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt adopts the user's locale for the C library; numbers we write or read in fixed formats
    // must keep "." as their decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("ZeveZazi"));

    zevezazi::MainWindow window;
    window.show();
    return QApplication::exec();
}
