#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <memory>

#include "ReruVaz/Design/Glass/ZirnAccessibleNames.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "Support/WidgetArtifacts.h"

namespace {

using namespace reruvaz;

// Controls that show no text are named the way a person reads them; a name the code gave stays,
// and a derived one follows the texts it came from.
TEST(ZirnAccessibleNames, NamesControlsThatShowNoText)
{
    QApplication& application = test::widgetApplication();
    const auto names = std::make_unique<ZirnAccessibleNames>(application);
    QWidget stage;
    auto* row = new QHBoxLayout(&stage);
    auto* symbol = new ZirnGlassButton;
    symbol->setSymbol("gearshape.fill");
    symbol->setToolTip(QStringLiteral("Settings (Ctrl+,)"));
    auto* face = new QToolButton;
    auto* faceRow = new QHBoxLayout(face);
    faceRow->addWidget(new QLabel(QStringLiteral("Inbox")));
    faceRow->addWidget(new QLabel(QStringLiteral("3")));
    auto* placeholder = new QLineEdit;
    placeholder->setPlaceholderText(QStringLiteral("Search contacts…"));
    auto* subjectLabel = new QLabel(QStringLiteral("Subject"));
    auto* afterLabel = new QLineEdit;
    // A placeholder is an example of what to type; the label beside the field says what it is.
    auto* emailLabel = new QLabel(QStringLiteral("Email Address"));
    auto* example = new QLineEdit;
    example->setPlaceholderText(QStringLiteral("ayse@example.com"));
    emailLabel->setBuddy(example);
    auto* named = new QToolButton;
    named->setAccessibleName(QStringLiteral("Close"));
    named->setToolTip(QStringLiteral("Something else"));
    auto* labelled = new ZirnGlassButton(QStringLiteral("Sync"));
    // Outside text in a tool tip is escaped and marked as rich text, so that it wraps.
    auto* escaped = new QToolButton;
    escaped->setToolTip(QStringLiteral("<qt>&lt;b&gt;Authentication&lt;/b&gt; failed &amp; stopped</qt>"));
    for (QWidget* widget : std::initializer_list<QWidget*> {
             symbol, face, placeholder, subjectLabel, afterLabel, emailLabel, example, named, labelled, escaped })
        row->addWidget(widget);
    stage.show();
    QCoreApplication::processEvents();

    const struct {
        const char* name;
        QWidget* control;
        const char* expected;
    } rows[] = {
        { "symbol button: its tooltip", symbol, "Settings (Ctrl+,)" },
        { "face button: the texts on it", face, "Inbox, 3" },
        { "field: its placeholder", placeholder, "Search contacts…" },
        { "field: the label before it", afterLabel, "Subject" },
        { "field: the label that names it, not its example", example, "Email Address" },
        { "a name given by the code", named, "Close" },
        { "a button with a label: none needed", labelled, "" },
        { "an escaped tooltip: its text without the markup", escaped, "<b>Authentication</b> failed & stopped" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.control->accessibleName().toStdString(), row.expected) << row.name;

    // A new language's tooltip and placeholder rename them.
    symbol->setToolTip(QStringLiteral("Ayarlar (Ctrl+,)"));
    placeholder->setPlaceholderText(QStringLiteral("Kişi ara…"));
    placeholder->update();
    QCoreApplication::processEvents();
    stage.grab();
    EXPECT_EQ(symbol->accessibleName(), QStringLiteral("Ayarlar (Ctrl+,)"));
    EXPECT_EQ(placeholder->accessibleName(), QStringLiteral("Kişi ara…"));
}

} // namespace
