#pragma once

#include <string_view>

namespace reruvaz {
struct ZirnSuiteCommandEnvelope;
}

namespace zevezazi {

class DuruVuvezoViewModel;
struct MailURLCommand;

// The three doors for commands from outside the view model's own controls: links ("mailto:" and
// "zevezazi:"), commands of sibling applications over the suite bus, and the studio window's
// single-key shortcuts. Each only translates into the view model's other operations; none of them
// sends mail. Owned by the view model and living exactly as long; main thread only.
class DuruVuvezoViewModelCommands {
public:
    explicit DuruVuvezoViewModelCommands(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelCommands(const DuruVuvezoViewModelCommands&) = delete;
    DuruVuvezoViewModelCommands& operator=(const DuruVuvezoViewModelCommands&) = delete;

    // ---- see the view model's operations of the same names ----
    void handleURLCommand(const MailURLCommand& command);
    void handleSuiteCommand(const reruvaz::ZirnSuiteCommandEnvelope& envelope);
    bool handleSingleKeyShortcut(std::string_view key, bool isShiftPressed);

private:
    DuruVuvezoViewModel& m_viewModel;
};

} // namespace zevezazi
