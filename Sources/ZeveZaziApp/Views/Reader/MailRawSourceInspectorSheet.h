#pragma once

// One stored message as it travelled: its authentication results and delivery identifiers, and
// its source as selectable monospaced text (with a note when only the stored beginning of it is
// there), with Copy, Export .eml and Close (also Escape).

#include <QColor>
#include <QDialog>

#include <functional>

#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziApp/Views/Common/MailReaderCommands.h"
#include "ZeveZaziCore/Models/MailMessage.h"

class QPlainTextEdit;

namespace zevezazi {

class DuruVuvezoViewModel;

class MailRawSourceInspectorSheet final : public QDialog {
    Q_OBJECT

public:
    // `onClose` runs when the sheet closes (the presenter clears inspectingRawMessage there).
    MailRawSourceInspectorSheet(DuruVuvezoViewModel& viewModel, MailMessage message, std::function<void()> onClose,
        QColor accent, std::optional<MailReaderCommands> commands = std::nullopt, QWidget* parent = nullptr);
    ~MailRawSourceInspectorSheet() override;

    // The source as copied (shown with its line ends as lines).
    QString sourceText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    DuruVuvezoViewModel& m_viewModel;
    MailMessage m_message;
    std::function<void()> m_onClose;
    QColor m_accent;
    MailReaderCommands m_commands;
    QPlainTextEdit* m_source = nullptr;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
