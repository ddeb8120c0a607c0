#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "ZeveZaziApp/Views/MainWindow.h"

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "ZeveZaziAppTests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            s_app = new QApplication(argc, argv);
    }
    static inline QApplication* s_app = nullptr;
};

TEST_F(MainWindowTest, OpensTitledAndQuitsWhenClosed)
{
    zevezazi::MainWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ZeveZazi"));

    window.show();
    EXPECT_TRUE(window.isVisible());

    // Closing the last window ends the event loop with exit code 0.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
