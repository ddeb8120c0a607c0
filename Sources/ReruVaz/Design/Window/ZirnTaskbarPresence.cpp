#include "ReruVaz/Design/Window/ZirnTaskbarPresence.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace reruvaz {

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, std::size_t length)
{
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(length), name), nullptr));
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

// `mapped`: the window is on screen, so the window manager owns its state.
void applySkipState(QWidget* window, bool skips, bool mapped)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    static constexpr char stateName[] = "_NET_WM_STATE";
    static constexpr char skipName[] = "_NET_WM_STATE_SKIP_TASKBAR";
    const xcb_atom_t state = internAtom(connection, stateName, sizeof stateName - 1);
    const xcb_atom_t skip = internAtom(connection, skipName, sizeof skipName - 1);
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (mapped && screen) {
        // A mapped window asks the window manager (EWMH _NET_WM_STATE client message).
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        message.data.data32[0] = skips ? 1 : 0; // add or remove
        message.data.data32[1] = skip;
        message.data.data32[3] = 1; // from a normal application
        xcb_send_event(connection, 0, screen->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
    } else {
        // Not mapped: the property itself, keeping the other states Qt or the window set.
        std::vector<xcb_atom_t> atoms;
        std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            atoms.assign(values, values + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t));
        }
        std::erase(atoms, skip);
        if (skips)
            atoms.push_back(skip);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
            static_cast<std::uint32_t>(atoms.size()), atoms.data());
    }
    xcb_flush(connection);
}

// Writes the state again just before each showing; the window's wish lives in a property.
class SkipTaskbarKeeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            // Sent before the window is mapped, so the property is still the window's own.
            if (window->property(wishProperty).toBool())
                applySkipState(window, true, false);
        }
        return QObject::eventFilter(watched, event);
    }

public:
    static constexpr const char* wishProperty = "zirnSkipsTaskbar";
};

} // namespace

void zirnSetSkipsTaskbar(QWidget* window, bool skips)
{
    if (!window || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    window->setProperty(SkipTaskbarKeeper::wishProperty, skips);
    // The keeper has no meta-object of its own, so findChild would take any child for it.
    const QObjectList& children = window->children();
    if (std::ranges::none_of(
            children, [](QObject* child) { return dynamic_cast<SkipTaskbarKeeper*>(child) != nullptr; }))
        window->installEventFilter(new SkipTaskbarKeeper(window));
    applySkipState(window, skips, window->isVisible());
}

} // namespace reruvaz
