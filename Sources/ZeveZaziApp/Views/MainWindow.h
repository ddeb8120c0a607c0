#pragma once

#include <QMainWindow>

namespace zevezazi {

// The three-pane main window; for now an empty frame with the application's title.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace zevezazi
