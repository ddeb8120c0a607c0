#pragma once

#include <QDateTimeEdit>

#include <cstdint>

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

namespace zevezazi {

// A date and time field whose parts take typing after a click: a click selects the part under
// the pointer (day, hour, minute, ...), so the digits typed next replace it. A plain
// QDateTimeEdit only places the cursor there, and digits typed after a part that is already full
// are refused: clicking the minutes and typing "45" changed nothing.
class MailDateTimeField final : public QDateTimeEdit {
public:
    explicit MailDateTimeField(QWidget* parent = nullptr);
    MailDateTimeField(const QDateTime& moment, QWidget* parent = nullptr);

    // Writes the moment as the rest of the program writes a date with its time in `language`
    // (ICU's abbreviated date and short time, "Dec 15, 2026, 9:00 AM" / "15 Ara 2026 09:00"), to
    // the minute; a form with a part the field cannot edit falls back to the language's short
    // form of Qt.
    void setLanguage(reruvaz::ZirnLanguage language);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zevezazi
