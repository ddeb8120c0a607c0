#include "ZeveZaziApp/Views/MainWindow.h"

namespace zevezazi {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("ZeveZazi"));
    resize(1100, 720);
}

} // namespace zevezazi
