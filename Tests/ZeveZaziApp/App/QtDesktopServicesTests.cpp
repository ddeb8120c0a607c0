#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/App/QtDesktopServices.h"

namespace {

using namespace zevezazi;

TEST(QtDesktopServices, ACopiedCodeIsHintedSecretAndClearedOnlyIfUnchanged)
{
    reruvaz::test::widgetApplication();
    QClipboard* clipboard = QGuiApplication::clipboard();
    QtClipboardService service;

    service.setText("482913", true);
    EXPECT_EQ(clipboard->text(), QStringLiteral("482913"));
    EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
    service.expireSecretNow();
    EXPECT_TRUE(clipboard->text().isEmpty());

    // Something copied since then stays.
    service.setText("111222", true);
    clipboard->setText(QStringLiteral("the user's own text"));
    service.expireSecretNow();
    EXPECT_EQ(clipboard->text(), QStringLiteral("the user's own text"));

    // Plain text is neither hinted nor cleared.
    service.setText("hello", false);
    EXPECT_FALSE(clipboard->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
    service.expireSecretNow();
    EXPECT_EQ(clipboard->text(), QStringLiteral("hello"));
}

TEST(QtDesktopServices, AProposedFileNameStaysOneName)
{
    struct Row {
        const char* suggested;
        const char* proposed;
    };
    const Row rows[] = {
        { "Quarterly report.eml", "Quarterly report.eml" },
        { "../../.bashrc.eml", "bashrc.eml" },
        { "Re: a/b.eml", "b.eml" },
        { "..", "attachment.bin" },
        { "invoice\xE2\x80\xAE" "lmx.eml", "invoicelmx.eml" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.suggested);
        const std::string proposed = QtFileChooserService::proposedName(row.suggested);
        EXPECT_EQ(proposed.find('/'), std::string::npos);
        EXPECT_NE(proposed, "..");
        EXPECT_EQ(proposed, row.proposed);
    }
}

} // namespace
