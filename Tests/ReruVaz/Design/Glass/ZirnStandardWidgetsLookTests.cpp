#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnStandardWidgetsLook.h"
#include "Support/DesktopPalettes.h"
#include "Support/PictureColours.h"
#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"

namespace {

using namespace reruvaz;
using test::lightShare;

// The desktop's own widgets follow the tokens whether the desktop is light or dark; without the
// look, the light desktop paints them light on the dark ground.
TEST(ZirnStandardWidgetsLook, StandardWidgetsFollowTheTokensInBothDesktopThemes)
{
    QApplication& application = test::widgetApplication();
    const QPalette original = QApplication::palette();
    struct Stage {
        QWidget window;
        QScrollBar* scrollBar = new QScrollBar(Qt::Vertical);
        QCheckBox* check = new QCheckBox(QStringLiteral("Block remote images"));
        QCheckBox* checked = new QCheckBox(QStringLiteral("Track opens"));
        QSpinBox* spin = new QSpinBox;
        QComboBox* combo = new QComboBox;
        QMenuBar* menuBar = new QMenuBar;
        QMenu menu;
        // The stock windows: a date field's calendar, a question, Qt's file dialog.
        QCalendarWidget calendar;
        QMessageBox question { QMessageBox::Warning, QStringLiteral("Open Link?"),
            QStringLiteral("The link's text names another site than the one it opens."),
            QMessageBox::Open | QMessageBox::Cancel };
        QFileDialog files;
        Stage()
        {
            auto* ground = new ZirnGroundBackground(ZirnProductPalette::deepCobalt, &window);
            auto* column = new QVBoxLayout(&window);
            scrollBar->setRange(0, 100);
            scrollBar->setPageStep(20);
            scrollBar->setFixedHeight(120);
            checked->setChecked(true);
            spin->setRange(0, 60);
            combo->addItems({ QStringLiteral("General"), QStringLiteral("Work") });
            for (QWidget* widget : std::initializer_list<QWidget*> { scrollBar, check, checked, spin, combo })
                column->addWidget(widget);
            menuBar->addMenu(QStringLiteral("ZeveZazi"));
            menuBar->addMenu(QStringLiteral("Edit"));
            menuBar->addMenu(QStringLiteral("Window"));
            column->setMenuBar(menuBar);
            calendar.setSelectedDate(QDate(2026, 12, 15));
            calendar.show();
            question.show();
            files.setOption(QFileDialog::DontUseNativeDialog);
            files.setDirectory(QDir::homePath());
            files.resize(620, 420);
            files.show();
            menu.addAction(QStringLiteral("Reply"));
            menu.addAction(QStringLiteral("Archive"))->setEnabled(false);
            menu.addSeparator();
            menu.addAction(QStringLiteral("Move to Trash"));
            window.resize(260, 320);
            ground->setGeometry(window.rect());
            ground->lower();
            window.show();
        }
        // Each standard widget as it shows on the stage (or as the pop-up it is).
        std::vector<std::pair<std::string, QImage>> pictures()
        {
            QCoreApplication::processEvents();
            const QImage stage = window.grab().toImage();
            const auto part = [&](QWidget* widget) { return stage.copy(widget->geometry()); };
            menu.ensurePolished();
            menu.adjustSize();
            QToolTip::showText(
                window.mapToGlobal(QPoint(10, 10)), QStringLiteral("Sync All Accounts (Ctrl+R)"), &window);
            QImage tip;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->inherits("QTipLabel") && top->isVisible())
                    tip = top->grab().toImage();
            QToolTip::hideText();
            combo->showPopup();
            QCoreApplication::processEvents();
            const QImage popup = combo->view()->grab().toImage();
            combo->hidePopup();
            return { { "scroll bar", part(scrollBar) }, { "check box", part(check).copy(0, 0, 22, check->height()) },
                { "checked box", part(checked).copy(0, 0, 22, checked->height()) }, { "spin box", part(spin) },
                { "menu", menu.grab().toImage() }, { "tooltip", tip }, { "combo pop-up", popup },
                { "combo box", part(combo) }, { "menu bar", part(menuBar) }, { "calendar", calendar.grab().toImage() },
                { "message box", question.grab().toImage() }, { "file dialog", files.grab().toImage() } };
        }
    };

    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark desktop" : "light desktop");
        QApplication::setPalette(test::desktopPalette(dark));
        std::unique_ptr<ZirnStandardWidgetsLook> look;
        if (!dark) {
            // Without the look a light desktop paints them light: the measure below sees it.
            Stage plain;
            double lightest = 0;
            for (const auto& [name, picture] : plain.pictures()) {
                lightest = std::max(lightest, lightShare(picture));
                // The stock windows are light all over.
                if (name == "menu bar" || name == "calendar" || name == "message box" || name == "file dialog") {
                    SCOPED_TRACE(name);
                    EXPECT_GT(lightShare(picture), 0.5);
                }
            }
            EXPECT_GT(lightest, 0.5);
        }
        look = std::make_unique<ZirnStandardWidgetsLook>(application);
        Stage stage;
        for (const auto& [name, picture] : stage.pictures()) {
            SCOPED_TRACE(name);
            ASSERT_FALSE(picture.isNull());
            EXPECT_LT(lightShare(picture), 0.2);
        }
        const std::string suffix = dark ? "dark" : "light";
        EXPECT_FALSE(test::saveArtifact(stage.window, "ZirnStandardWidgetsLook-stage-" + suffix).empty());
        EXPECT_FALSE(test::saveArtifact(stage.menu, "ZirnStandardWidgetsLook-menu-" + suffix).empty());
        EXPECT_FALSE(test::saveArtifact(stage.calendar, "ZirnStandardWidgetsLook-calendar-" + suffix).empty());
        EXPECT_FALSE(test::saveArtifact(stage.question, "ZirnStandardWidgetsLook-message-box-" + suffix).empty());
        EXPECT_FALSE(test::saveArtifact(stage.files, "ZirnStandardWidgetsLook-file-dialog-" + suffix).empty());
        look.reset();
        EXPECT_TRUE(application.styleSheet().isEmpty());
        // The desktop's palette is back as it was.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), test::desktopPalette(dark).color(QPalette::Window));
    }
    QApplication::setPalette(original);
}

// The check mark and the spin arrows reach the style sheet as pictures in files it names: each
// file reads back as a picture with the symbol drawn in it. They lie in the application's scratch
// folder under the session's runtime folder, where a killed instance's copy is found again, not
// in /tmp.
TEST(ZirnStandardWidgetsLook, StyleSheetNamesItsIconFilesReadable)
{
    QApplication& application = test::widgetApplication();
    test::TempDir runtime;
    const test::ScopedEnv session("XDG_RUNTIME_DIR", runtime.path().c_str());
    const ZirnStandardWidgetsLook look(application);
    const QString scratch = QString::fromStdString(
        (runtime.path() / QCoreApplication::applicationName().toStdString()).string() + "/widget-icons-");
    const QString sheet = application.styleSheet();
    std::set<QString> named;
    for (qsizetype at = sheet.indexOf(QStringLiteral("url(")); at >= 0;
         at = sheet.indexOf(QStringLiteral("url("), at + 1)) {
        const qsizetype start = at + 4;
        const QString path = sheet.mid(start, sheet.indexOf(QLatin1Char(')'), start) - start);
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(path.startsWith(scratch));
        named.insert(path);
        const QImage picture(path);
        ASSERT_FALSE(picture.isNull());
        int drawn = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                drawn += qAlpha(picture.pixel(x, y)) > 128;
        EXPECT_GT(drawn, 10);
    }
    EXPECT_EQ(named.size(), 3u); // the check mark and two arrows, some named more than once
}

} // namespace
