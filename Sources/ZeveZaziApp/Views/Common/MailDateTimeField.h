#pragma once

#include <QDateTimeEdit>

namespace zevezazi {

// A date and time field whose parts take typing after a click: a click selects the part under
// the pointer (day, hour, minute, ...), so the digits typed next replace it. A plain
// QDateTimeEdit only places the cursor there, and digits typed after a part that is already full
// are refused: clicking the minutes and typing "45" changed nothing.
class MailDateTimeField final : public QDateTimeEdit {
public:
    explicit MailDateTimeField(QWidget* parent = nullptr);
    MailDateTimeField(const QDateTime& moment, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zevezazi
