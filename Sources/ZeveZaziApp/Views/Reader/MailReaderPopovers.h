#pragma once

// The popover contents of the reader: the custom snooze chooser, the sender insights and the
// privacy shield's report of a message.

#include <QColor>
#include <QWidget>

#include <functional>
#include <string>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/Views/Common/MailReaderCommands.h"

class QDateTimeEdit;

namespace zevezazi {

class DuruVuvezoViewModel;
struct MailPrivacyReport;

// Five ready-made moments (in one hour, in three hours, tomorrow, this weekend and next Monday at
// 09:00, in the local time zone) and a free date and time from a minute ahead, starting four
// hours ahead. A choice is handed to `onSelectDate`; the popover snoozes nothing itself.
class MailCustomSnoozePopover final : public QWidget {
    Q_OBJECT

public:
    MailCustomSnoozePopover(DuruVuvezoViewModel& viewModel, QColor accent,
        std::function<void(reruvaz::TimePoint)> onSelectDate, QWidget* parent = nullptr);

    QDateTimeEdit* customPicker() const { return m_picker; }
    reruvaz::TimePoint builtAt() const { return m_now; }

private:
    reruvaz::TimePoint m_now;
    QDateTimeEdit* m_picker = nullptr;
};

// What the stored mail says about one sender: counts, last contact, invoice totals, the latest
// conversations (a click opens one), and the VIP, rule, compose and block actions.
class MailSenderInsightsPopover final : public QWidget {
    Q_OBJECT

public:
    MailSenderInsightsPopover(DuruVuvezoViewModel& viewModel, const MailReaderCommands& commands,
        const std::string& email, std::function<void()> onDismiss, QColor accent, QWidget* parent = nullptr);
};

// What the privacy shield took out of one message: the blocked pixels and cleaned tracking
// parameters, and the known spy-pixel domains it blocked, one a line.
class MailShieldReportPopover final : public QWidget {
    Q_OBJECT

public:
    MailShieldReportPopover(const MailPrivacyReport& report, reruvaz::ZirnLanguage language, QWidget* parent = nullptr);
};

} // namespace zevezazi
