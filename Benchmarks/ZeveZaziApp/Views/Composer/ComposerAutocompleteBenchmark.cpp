// The composer's To field against a reference in the same run: typing a 12-letter name over
// 10,000 contacts (one in ten with a Turkish name), from each keystroke until the suggestions are
// painted, beside a plain QLineEdit with a QCompleter (case-insensitive, matching anywhere) over
// the same 10,000 "Name <address>" texts. Median and 99th percentile of the keystrokes; kept at
// most twice the completer's median, and the 99th percentile under 16 ms.
// Runs under QT_QPA_PLATFORM=offscreen.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Support/BenchmarkVerdict.h"
#include "Support/Percentiles.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"

namespace {

using namespace zevezazi;
using Stopwatch = std::chrono::steady_clock;

// The typed name: twelve letters, four of them outside ASCII.
const QString kTyped = QStringLiteral("çağlayanoğlu");

std::vector<MailContact> makeContacts(reruvaz::TimePoint now)
{
    static const char* english[]
        = { "Oliver", "Emma", "Liam", "Sophia", "Noah", "Ava", "James", "Isabella", "Lucas", "Mia" };
    static const char* englishLast[]
        = { "Smith", "Johnson", "Brown", "Taylor", "Anderson", "Thomas", "Moore", "Martin" };
    static const char* turkish[]
        = { "Işıl", "Çağla", "Gökhan", "Şükrü", "Ayşe", "Ümit", "Özge", "İlker", "Büşra", "Ağah" };
    static const char* turkishLast[]
        = { "Çağlayanoğlu", "Yılmaz", "Öztürk", "Şahin", "Güneş", "Karakaş", "Doğan", "Aydın" };
    std::vector<MailContact> contacts;
    contacts.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        const bool isTurkish = i % 10 == 0;
        const std::string name = isTurkish ? std::string(turkish[(i / 10) % 10]) + " " + turkishLast[(i / 7) % 8]
                                           : std::string(english[i % 10]) + " " + englishLast[(i / 3) % 8];
        const std::string email = "person" + std::to_string(i) + "@example" + std::to_string(i % 40) + ".org";
        contacts.emplace_back(email, name, i % 250, now - std::chrono::minutes(i), i % 97 == 0, i % 211 == 0, "");
    }
    return contacts;
}

void typeCharacter(QWidget* target, QChar character)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
    QApplication::sendEvent(target, &release);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);

    zevezazi::test::ViewModelHarness h;
    DuruVuvezoViewModel& vm = h.open();
    const std::vector<MailContact> contacts = makeContacts(h.clock.now());
    vm.contacts.set(contacts);

    MailComposerSheetView sheet(vm, MailDraft {});
    sheet.show();
    sheet.activateWindow();
    QApplication::processEvents();
    QLineEdit* to = sheet.toField();
    to->setFocus();
    QWidget* suggestions = sheet.suggestionList(ComposerRecipientField::to);

    QStringList texts;
    for (const MailContact& contact : contacts)
        texts << QString::fromStdString(contact.displayName + " <" + contact.email + ">");
    QStringListModel model(texts);
    QLineEdit plain;
    QCompleter completer(&model);
    completer.setCaseSensitivity(Qt::CaseInsensitive);
    completer.setFilterMode(Qt::MatchContains);
    plain.setCompleter(&completer);
    plain.resize(600, 30);
    plain.show();
    // The sheet keeps the focus (its suggestions follow it); the keystrokes reach each field
    // directly, and the completer answers every edit whether focused or not.
    sheet.activateWindow();
    to->setFocus();
    QApplication::processEvents();

    constexpr int rounds = 30;
    std::vector<double> ours;
    std::vector<double> reference;
    bool shownEveryTime = true;
    for (int round = 0; round < rounds; ++round) {
        to->clear();
        plain.clear();
        QApplication::processEvents();
        for (const QChar character : kTyped) {
            // Ours: the keystroke, the search and the rows, then the painted list.
            auto start = Stopwatch::now();
            typeCharacter(to, character);
            QApplication::processEvents();
            suggestions->repaint();
            ours.push_back(reruvaz::test::millisecondsSince(start));
            shownEveryTime = shownEveryTime && suggestions->isVisible();

            // The completer: the keystroke, its filtering and its painted popup.
            start = Stopwatch::now();
            typeCharacter(&plain, character);
            QApplication::processEvents();
            completer.popup()->repaint();
            reference.push_back(reruvaz::test::millisecondsSince(start));
        }
    }
    if (!shownEveryTime || sheet.uiState().draft.to != kTyped.toStdString()) {
        std::fprintf(
            stderr, "the suggestions did not follow the typing (To reads \"%s\")\n", sheet.uiState().draft.to.c_str());
        return 1;
    }

    const double ourMedian = reruvaz::test::percentile(ours, 0.5);
    const double ourP99 = reruvaz::test::percentile(ours, 0.99);
    const double referenceMedian = reruvaz::test::percentile(reference, 0.5);
    const double referenceP99 = reruvaz::test::percentile(reference, 0.99);
    std::printf("To-field suggestions over 10,000 contacts, %d keystrokes: median %.2f ms, p99 %.2f ms; "
                "QLineEdit + QCompleter median %.2f ms, p99 %.2f ms\n",
        static_cast<int>(ours.size()), ourMedian, ourP99, referenceMedian, referenceP99);
    std::printf("median against the completer's: ratio %.2f (target at most 2) %s\n", ourMedian / referenceMedian,
        reruvaz::test::verdict(ourMedian <= 2 * referenceMedian));
    std::printf("p99 %.2f ms (target under 16 ms) %s\n", ourP99, reruvaz::test::verdict(ourP99 < 16));
    return reruvaz::test::exitStatusOfTargets();
}
