#include "ReruVaz/Desktop/ZirnDesktopNotifier.h"

#include <mutex>

#include <systemd/sd-bus.h>

namespace reruvaz {

namespace {

struct BusCloser {
    void operator()(sd_bus* bus) const { ::sd_bus_flush_close_unref(bus); }
};
using BusHandle = std::unique_ptr<sd_bus, BusCloser>;

struct MessageCloser {
    void operator()(sd_bus_message* message) const { ::sd_bus_message_unref(message); }
};
using MessageHandle = std::unique_ptr<sd_bus_message, MessageCloser>;

BusHandle openSessionBus()
{
    sd_bus* bus = nullptr;
    if (::sd_bus_open_user(&bus) < 0)
        return nullptr;
    return BusHandle(bus);
}

// Sends and flushes; replies are not read (the call asks for none), so nothing piles up.
bool sendAndFlush(sd_bus* bus, sd_bus_message* message)
{
    return ::sd_bus_send(bus, message, nullptr) >= 0 && ::sd_bus_flush(bus) >= 0;
}

} // namespace

struct ZirnDesktopNotifier::Impl {
    std::mutex mutex;
    BusHandle bus;
    std::string applicationName;
};

ZirnDesktopNotifier::ZirnDesktopNotifier(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

ZirnDesktopNotifier::~ZirnDesktopNotifier() = default;

std::unique_ptr<ZirnDesktopNotifier> ZirnDesktopNotifier::connect(std::string applicationName)
{
    auto impl = std::make_unique<Impl>();
    impl->bus = openSessionBus();
    impl->applicationName = std::move(applicationName);
    return std::unique_ptr<ZirnDesktopNotifier>(new ZirnDesktopNotifier(std::move(impl)));
}

bool ZirnDesktopNotifier::notify(std::string_view title, std::string_view body)
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->bus)
        return false;
    sd_bus_message* raw = nullptr;
    if (::sd_bus_message_new_method_call(m_impl->bus.get(), &raw, "org.freedesktop.Notifications",
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify")
        < 0)
        return false;
    MessageHandle message(raw);
    const std::string summary(title);
    const std::string text(body);
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // server's default). The sound hint asks for the desktop's message sound.
    int r = ::sd_bus_message_append(
        message.get(), "susss", m_impl->applicationName.c_str(), 0u, "", summary.c_str(), text.c_str());
    if (r >= 0)
        r = ::sd_bus_message_append(message.get(), "as", 0);
    if (r >= 0)
        r = ::sd_bus_message_append(message.get(), "a{sv}", 1, "sound-name", "s", "message-new-instant");
    if (r >= 0)
        r = ::sd_bus_message_append(message.get(), "i", -1);
    if (r < 0 || ::sd_bus_message_set_expect_reply(message.get(), 0) < 0)
        return false;
    return sendAndFlush(m_impl->bus.get(), message.get());
}

struct ZirnLauncherBadge::Impl {
    std::mutex mutex;
    BusHandle bus;
    std::string applicationURI;
};

ZirnLauncherBadge::ZirnLauncherBadge(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

ZirnLauncherBadge::~ZirnLauncherBadge() = default;

std::unique_ptr<ZirnLauncherBadge> ZirnLauncherBadge::connect(std::string desktopEntry)
{
    auto impl = std::make_unique<Impl>();
    impl->bus = openSessionBus();
    impl->applicationURI = "application://" + desktopEntry;
    return std::unique_ptr<ZirnLauncherBadge>(new ZirnLauncherBadge(std::move(impl)));
}

bool ZirnLauncherBadge::setCount(std::optional<std::int64_t> count)
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->bus)
        return false;
    sd_bus_message* raw = nullptr;
    if (::sd_bus_message_new_signal(
            m_impl->bus.get(), &raw, "/com/davovav/LauncherEntry", interfaceName.data(), "Update")
        < 0)
        return false;
    MessageHandle message(raw);
    const int r = ::sd_bus_message_append(message.get(), "sa{sv}", m_impl->applicationURI.c_str(), 2, "count", "x",
        static_cast<std::int64_t>(count.value_or(0)), "count-visible", "b", count.has_value() ? 1 : 0);
    if (r < 0)
        return false;
    return sendAndFlush(m_impl->bus.get(), message.get());
}

} // namespace reruvaz
