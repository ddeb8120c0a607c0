#pragma once

#include <memory>
#include <string>

class QMenu;
class QWidget;

namespace zevezazi {

class DuruVuvezoViewModel;
struct MailThread;

// The secondary-click menu of one conversation row: reply, reply all, forward; read state, star,
// snooze and labels; mute, VIP and block of the sender; archive and trash. Each item calls one
// view-model operation with a copy of the thread; the titles show the state at the moment the
// menu is built.
namespace MailThreadContextMenu {

// The address the sender items act on: the sender of the last message, else (no message at all)
// the first participant's, else empty.
std::string senderAddress(const MailThread& thread);

// A new menu, owned by `parent`.
QMenu* build(const std::shared_ptr<DuruVuvezoViewModel>& viewModel, const MailThread& thread, QWidget* parent);

} // namespace MailThreadContextMenu

} // namespace zevezazi
