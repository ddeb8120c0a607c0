#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Files/UniqueFd.h"

namespace reruvaz {

namespace {

// A bus call that gets no answer (a hung sibling) must not hold up the caller for long.
constexpr std::uint64_t busCallTimeoutMicroseconds = 2'000'000;

// Notification and bus names go into match rules between quotes; only plain dotted names can,
// so nothing a caller passes can change a rule's meaning.
bool isPlainName(std::string_view name)
{
    if (name.empty() || name.size() > 255)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-';
    });
}

void postToMainActor(MainActor::Job job)
{
    try {
        MainActor::post(std::move(job));
    } catch (const std::exception&) {
        // No main actor installed (the process is shutting down, or a tool without one): the
        // delivery has nowhere to run.
    }
}

struct Observer {
    std::string name;
    ZirnSuiteNotificationCenter::Handler handler;
    std::shared_ptr<std::atomic<bool>> active;
    sd_bus_slot* slot = nullptr;
};

struct ApplicationExport {
    std::function<void()> onActivate;
    ZirnSuiteNotificationCenter::OpenHandler onOpen;
    sd_bus_slot* slot = nullptr;
};

int onPosted(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    const auto* observer = static_cast<const Observer*>(userdata);
    const char* name = nullptr;
    const char* object = nullptr;
    if (::sd_bus_message_read(message, "ss", &name, &object) < 0 || observer->name != name)
        return 0;
    std::optional<std::string> value;
    if (object && *object)
        value = std::string(object);
    postToMainActor([handler = observer->handler, active = observer->active, value = std::move(value)] {
        if (active->load())
            handler(value);
    });
    return 0;
}

int onActivate(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    const auto* exported = static_cast<const ApplicationExport*>(userdata);
    // The platform data (startup notification id and the like) has no use here.
    ::sd_bus_message_skip(message, "a{sv}");
    postToMainActor(exported->onActivate);
    return ::sd_bus_reply_method_return(message, "");
}

// Open's URIs as sent; a caller may send anything, so the list and each entry are bounded and a
// malformed message is answered with an error instead of being half read.
int onOpen(sd_bus_message* message, void* userdata, sd_bus_error* error)
{
    const auto* exported = static_cast<const ApplicationExport*>(userdata);
    std::vector<std::string> uris;
    int result = ::sd_bus_message_enter_container(message, 'a', "s");
    while (result > 0) {
        const char* uri = nullptr;
        result = ::sd_bus_message_read(message, "s", &uri);
        if (result <= 0)
            break;
        if (uris.size() >= ZirnSuiteNotificationCenter::maximumOpenURIs)
            return ::sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, "Too many URIs in one Open call.");
        const std::string_view text(uri);
        if (text.size() > ZirnSuiteNotificationCenter::maximumOpenURIBytes)
            return ::sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, "A URI in the Open call is too long.");
        uris.emplace_back(text);
    }
    if (result < 0 || ::sd_bus_message_exit_container(message) < 0 || ::sd_bus_message_skip(message, "a{sv}") < 0)
        return ::sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "Open expects a list of URIs and platform data.");
    if (exported->onOpen)
        postToMainActor([handler = exported->onOpen, uris = std::move(uris)] { handler(uris); });
    else
        postToMainActor(exported->onActivate);
    return ::sd_bus_reply_method_return(message, "");
}

const sd_bus_vtable applicationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Activate", "a{sv}", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Open", "asa{sv}", "", onOpen, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

struct ZirnSuiteNotificationCenter::Impl {
    // Guards the connection: sd-bus objects are single-threaded, so the listener thread and the
    // callers take turns. Never held across a wait for the bus except inside sd-bus's own calls,
    // which are bounded by busCallTimeoutMicroseconds.
    std::mutex lock;
    sd_bus* bus = nullptr;
    UniqueFd wake;
    std::thread listener;
    bool stopping = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::unique_ptr<Observer>> observers;
    std::vector<std::unique_ptr<ApplicationExport>> exports;

    ~Impl()
    {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        wakeListener();
        if (listener.joinable())
            listener.join();
        for (auto& [id, observer] : observers)
            ::sd_bus_slot_unref(observer->slot);
        for (auto& exported : exports)
            ::sd_bus_slot_unref(exported->slot);
        if (bus)
            ::sd_bus_flush_close_unref(bus);
    }

    // Messages another thread's call read off the socket wait in sd-bus's queue; the listener
    // must look again rather than sleep on a socket that has nothing new.
    void wakeListener()
    {
        if (wake)
            (void)::eventfd_write(wake.get(), 1);
    }

    void run()
    {
        for (;;) {
            pollfd fds[2] {};
            int timeoutMs = -1;
            {
                std::lock_guard guard(lock);
                if (stopping)
                    return;
                int processed = 0;
                while ((processed = ::sd_bus_process(bus, nullptr)) > 0) { }
                if (processed < 0)
                    return; // the bus went away; posts and observers fall silent
                fds[0] = pollfd { ::sd_bus_get_fd(bus), static_cast<short>(::sd_bus_get_events(bus)), 0 };
                std::uint64_t until = 0;
                if (::sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
                    timespec now {};
                    ::clock_gettime(CLOCK_MONOTONIC, &now);
                    const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000
                        + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
                    timeoutMs = until <= nowUs
                        ? 0
                        : static_cast<int>(std::min<std::uint64_t>((until - nowUs + 999) / 1000, 60'000));
                }
            }
            fds[1] = pollfd { wake.get(), POLLIN, 0 };
            if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
                return;
            if (fds[1].revents) {
                eventfd_t ignored = 0;
                (void)::eventfd_read(wake.get(), &ignored);
            }
        }
    }
};

struct ZirnSuiteNotificationCenter::Observation::State {
    std::weak_ptr<ZirnSuiteNotificationCenter::Impl> impl;
    std::uint64_t id = 0;
    std::shared_ptr<std::atomic<bool>> active;
};

ZirnSuiteNotificationCenter::Observation::Observation(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

ZirnSuiteNotificationCenter::Observation::Observation(Observation&& other) noexcept
    : m_state(std::move(other.m_state))
{
}

ZirnSuiteNotificationCenter::Observation& ZirnSuiteNotificationCenter::Observation::operator=(
    Observation&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ZirnSuiteNotificationCenter::Observation::~Observation() { cancel(); }

bool ZirnSuiteNotificationCenter::Observation::isActive() const { return m_state && m_state->active->load(); }

void ZirnSuiteNotificationCenter::Observation::cancel()
{
    if (!m_state)
        return;
    m_state->active->store(false);
    if (const auto impl = m_state->impl.lock()) {
        std::unique_ptr<Observer> removed;
        {
            std::lock_guard guard(impl->lock);
            if (const auto found = impl->observers.find(m_state->id); found != impl->observers.end()) {
                removed = std::move(found->second);
                impl->observers.erase(found);
                ::sd_bus_slot_unref(removed->slot);
                ::sd_bus_flush(impl->bus);
            }
        }
        impl->wakeListener();
    }
    m_state.reset();
}

ZirnSuiteNotificationCenter::ZirnSuiteNotificationCenter(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

ZirnSuiteNotificationCenter::~ZirnSuiteNotificationCenter() = default;

std::unique_ptr<ZirnSuiteNotificationCenter> ZirnSuiteNotificationCenter::connect()
{
    auto impl = std::make_shared<Impl>();
    sd_bus* bus = nullptr;
    if (::sd_bus_open_user(&bus) >= 0) {
        impl->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (impl->wake) {
            impl->bus = bus;
            Impl* raw = impl.get();
            impl->listener = std::thread([raw] { raw->run(); });
        } else {
            ::sd_bus_unref(bus);
        }
    }
    return std::unique_ptr<ZirnSuiteNotificationCenter>(new ZirnSuiteNotificationCenter(std::move(impl)));
}

ZirnSuiteNotificationCenter& ZirnSuiteNotificationCenter::shared()
{
    // Kept for the whole process and never destroyed: observers of other statics may still run
    // during exit, and the listener thread must not be joined from a static destructor.
    static ZirnSuiteNotificationCenter* center = connect().release();
    return *center;
}

bool ZirnSuiteNotificationCenter::isConnected() const { return m_impl->bus != nullptr; }

bool ZirnSuiteNotificationCenter::post(std::string_view name, std::optional<std::string_view> object)
{
    if (!m_impl->bus || !isPlainName(name))
        return false;
    const std::string nameText(name);
    const std::string objectText(object.value_or(""));
    int result = 0;
    {
        std::lock_guard guard(m_impl->lock);
        result = ::sd_bus_emit_signal(m_impl->bus, objectPath.data(), interfaceName.data(), signalName.data(), "ss",
            nameText.c_str(), objectText.c_str());
        if (result >= 0)
            result = ::sd_bus_flush(m_impl->bus);
    }
    m_impl->wakeListener();
    return result >= 0;
}

ZirnSuiteNotificationCenter::Observation ZirnSuiteNotificationCenter::observe(std::string_view name, Handler handler)
{
    auto state = std::make_shared<Observation::State>();
    state->impl = m_impl;
    state->active = std::make_shared<std::atomic<bool>>(true);
    if (!m_impl->bus || !isPlainName(name))
        return Observation(std::move(state));

    auto observer = std::make_unique<Observer>();
    observer->name = std::string(name);
    observer->handler = std::move(handler);
    observer->active = state->active;
    const std::string rule = "type='signal',path='" + std::string(objectPath) + "',interface='"
        + std::string(interfaceName) + "',member='" + std::string(signalName) + "',arg0='" + observer->name + "'";
    {
        std::lock_guard guard(m_impl->lock);
        // Synchronous: the bus has the rule before this returns, so a post made right after is seen.
        if (::sd_bus_add_match(m_impl->bus, &observer->slot, rule.c_str(), onPosted, observer.get()) >= 0) {
            state->id = m_impl->nextId++;
            m_impl->observers.emplace(state->id, std::move(observer));
        }
    }
    m_impl->wakeListener();
    return Observation(std::move(state));
}

bool ZirnSuiteNotificationCenter::nameHasOwner(std::string_view busName)
{
    if (!m_impl->bus || !isPlainName(busName))
        return false;
    const std::string nameText(busName);
    int hasOwner = 0;
    {
        std::lock_guard guard(m_impl->lock);
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int result = ::sd_bus_message_new_method_call(m_impl->bus, &call, "org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner");
        if (result >= 0)
            result = ::sd_bus_message_append(call, "s", nameText.c_str());
        if (result >= 0)
            result = ::sd_bus_call(m_impl->bus, call, busCallTimeoutMicroseconds, &error, &reply);
        if (result >= 0 && ::sd_bus_message_read(reply, "b", &hasOwner) < 0)
            hasOwner = 0;
        ::sd_bus_error_free(&error);
        ::sd_bus_message_unref(reply);
        ::sd_bus_message_unref(call);
    }
    m_impl->wakeListener();
    return hasOwner != 0;
}

namespace {

// One call of an org.freedesktop.Application method: `append` adds the arguments before the
// (empty) platform data. With `waitForReply` the owner's answer decides the result; without, the
// call only has to reach the bus.
bool callApplication(ZirnSuiteNotificationCenter::Impl& impl, std::string_view busName, std::string_view objectPath,
    const char* method, const std::function<int(sd_bus_message*)>& append, bool waitForReply)
{
    if (!impl.bus || !isPlainName(busName) || ::sd_bus_object_path_is_valid(std::string(objectPath).c_str()) <= 0)
        return false;
    const std::string nameText(busName);
    const std::string pathText(objectPath);
    int result = 0;
    {
        std::lock_guard guard(impl.lock);
        sd_bus_message* call = nullptr;
        result = ::sd_bus_message_new_method_call(
            impl.bus, &call, nameText.c_str(), pathText.c_str(), "org.freedesktop.Application", method);
        if (result >= 0 && append)
            result = append(call);
        if (result >= 0)
            result = ::sd_bus_message_append(call, "a{sv}", 0);
        if (waitForReply) {
            sd_bus_message* reply = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            if (result >= 0)
                result = ::sd_bus_call(impl.bus, call, busCallTimeoutMicroseconds, &error, &reply);
            ::sd_bus_error_free(&error);
            ::sd_bus_message_unref(reply);
        } else {
            if (result >= 0)
                result = ::sd_bus_message_set_expect_reply(call, 0);
            if (result >= 0)
                result = ::sd_bus_send(impl.bus, call, nullptr);
            if (result >= 0)
                result = ::sd_bus_flush(impl.bus);
        }
        ::sd_bus_message_unref(call);
    }
    impl.wakeListener();
    return result >= 0;
}

} // namespace

bool ZirnSuiteNotificationCenter::activateApplication(std::string_view busName, std::string_view objectPath)
{
    // Bringing a window to the front has nothing to report back; waiting would only let a hung
    // sibling stall the caller.
    return callApplication(*m_impl, busName, objectPath, "Activate", {}, false);
}

bool ZirnSuiteNotificationCenter::openInApplication(
    std::string_view busName, std::string_view objectPath, const std::vector<std::string>& uris)
{
    if (uris.size() > maximumOpenURIs)
        return false;
    // Waiting for the answer tells the caller the files reached the running instance.
    return callApplication(
        *m_impl, busName, objectPath, "Open",
        [&uris](sd_bus_message* call) {
            int result = ::sd_bus_message_open_container(call, 'a', "s");
            for (const auto& uri : uris) {
                if (result >= 0)
                    result = ::sd_bus_message_append(call, "s", uri.c_str());
            }
            return result >= 0 ? ::sd_bus_message_close_container(call) : result;
        },
        true);
}

bool ZirnSuiteNotificationCenter::claimApplicationName(
    std::string_view busName, std::string_view objectPath, std::function<void()> onActivate, OpenHandler onOpen)
{
    if (!m_impl->bus || !isPlainName(busName) || ::sd_bus_object_path_is_valid(std::string(objectPath).c_str()) <= 0)
        return false;
    auto exported = std::make_unique<ApplicationExport>();
    exported->onActivate = std::move(onActivate);
    exported->onOpen = std::move(onOpen);
    const std::string nameText(busName);
    const std::string pathText(objectPath);
    bool claimed = false;
    {
        std::lock_guard guard(m_impl->lock);
        if (::sd_bus_add_object_vtable(m_impl->bus, &exported->slot, pathText.c_str(), "org.freedesktop.Application",
                applicationVtable, exported.get())
            >= 0) {
            // No queueing and no replacing: a second instance must learn at once that the name is taken.
            if (::sd_bus_request_name(m_impl->bus, nameText.c_str(), 0) >= 0) {
                claimed = true;
                m_impl->exports.push_back(std::move(exported));
            } else {
                ::sd_bus_slot_unref(exported->slot);
            }
        }
    }
    m_impl->wakeListener();
    return claimed;
}

} // namespace reruvaz
