#pragma once

// The floating capsule over the thread list's multi-selection: how many conversations are ticked,
// and Archive, Read, Star, a label menu, Trash and Clear for all of them at once.

#include <QColor>
#include <QWidget>

#include <vector>

#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziApp/Views/Common/MailReaderCommands.h"

class QLabel;
class QHBoxLayout;

namespace zevezazi {

class DuruVuvezoViewModel;

class MailBulkActionBar final : public QWidget {
    Q_OBJECT

public:
    MailBulkActionBar(DuruVuvezoViewModel& viewModel, QColor accent,
        std::optional<MailReaderCommands> commands = std::nullopt, QWidget* parent = nullptr);
    ~MailBulkActionBar() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    DuruVuvezoViewModel& m_viewModel;
    QColor m_accent;
    MailReaderCommands m_commands;
    QHBoxLayout* m_row;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
