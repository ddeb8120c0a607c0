#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "ReruVaz/Design/Glass/ZirnFileDialogs.h"
#include "ReruVaz/Design/Glass/ZirnStandardWidgetsLook.h"
#include "Support/DesktopPalettes.h"
#include "Support/PictureColours.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/Views/Common/MailDateTimeField.h"
#include "ZeveZaziApp/Views/Common/MailFilesPanel.h"
#include "ZeveZaziApp/Views/Common/MailLinkQuestion.h"
#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;

// The picture of the modal window `open` shows, taken from within its own event loop, which is
// then closed.
QImage modalPicture(const std::function<void()>& open)
{
    QImage picture;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            look.stop();
            picture = modal->grab().toImage();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->reject();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
    });
    look.start();
    open();
    return picture;
}

// On a light desktop, the program's stock windows take the dark look in both languages: the link
// question, the files panel and the snooze field's calendar leave no light stock area.
TEST(MailStockWindowsLook, LinkQuestionFilesPanelAndCalendarAreDarkInBothLanguages)
{
    QApplication& application = reruvaz::test::widgetApplication();
    const QPalette original = QApplication::palette();
    QApplication::setPalette(reruvaz::test::desktopPalette(false));
    {
        const reruvaz::ZirnStandardWidgetsLook look(application);
        for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
            const std::string suffix(reruvaz::toRaw(language));
            SCOPED_TRACE(suffix);
            QWidget window;
            window.resize(700, 500);
            window.show();

            const QImage question = modalPicture([&] {
                askToOpenMismatchedLink(&window, MailLinkMismatch { "bank.example", "evil.example" }, language);
            });
            ASSERT_FALSE(question.isNull());
            EXPECT_LT(reruvaz::test::lightShare(question), 0.2);
            EXPECT_FALSE(reruvaz::test::saveArtifact(question, "MailStockWindows-link-question-" + suffix).empty());

            const QImage files = modalPicture([&] {
                MailFilesPanel panel(&window, QStringLiteral("Import"), QStringLiteral("*.eml *.mbox"));
                panel.resize(640, 420);
                panel.exec();
            });
            ASSERT_FALSE(files.isNull());
            EXPECT_LT(reruvaz::test::lightShare(files), 0.2);
            EXPECT_FALSE(reruvaz::test::saveArtifact(files, "MailStockWindows-files-panel-" + suffix).empty());

            MailDateTimeField field(QDateTime(QDate(2026, 12, 15), QTime(9, 0)), &window);
            field.setCalendarPopup(true);
            field.setGeometry(20, 20, 220, 30);
            field.show();
            // A click on the field's arrow, as a person opens the calendar.
            QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(field.width() - 6, field.height() / 2));
            QCoreApplication::processEvents();
            QCalendarWidget* calendar = field.calendarWidget();
            ASSERT_NE(calendar, nullptr);
            ASSERT_TRUE(calendar->isVisible());
            const QImage month = calendar->window()->grab().toImage();
            EXPECT_LT(reruvaz::test::lightShare(month), 0.2);
            EXPECT_FALSE(reruvaz::test::saveArtifact(month, "MailStockWindows-snooze-calendar-" + suffix).empty());
            calendar->window()->hide();
        }
    }
    QApplication::setPalette(original);
}

// A file panel opens in the home folder, not in the folder the program was started from, and
// then where the person last chose a file.
TEST(MailStockWindowsLook, FilePanelsOpenAtHomeThenWhereAFileWasLastChosen)
{
    reruvaz::test::widgetApplication();
    QTemporaryDir started;
    QTemporaryDir chosen;
    ASSERT_TRUE(started.isValid() && chosen.isValid());
    const QString formerWorking = QDir::currentPath();
    QDir::setCurrent(started.path());
    {
        MailFilesPanel panel(nullptr, QStringLiteral("Import"), QString());
        EXPECT_EQ(panel.directory().absolutePath(), QDir(QDir::homePath()).absolutePath());
    }
    reruvaz::ZirnFileDialogs::remember(chosen.filePath(QStringLiteral("inbox.mbox")));
    {
        MailFilesPanel panel(nullptr, QStringLiteral("Import"), QString());
        EXPECT_EQ(panel.directory().absolutePath(), QDir(chosen.path()).absolutePath());
    }
    QDir::setCurrent(formerWorking);
}

} // namespace
