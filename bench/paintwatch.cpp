#include "paintwatch.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>
#include <xcb/damage.h>

#include "workspace.h"

namespace {

// Reads what `fd` delivers until a newline or `timeout`; empty on timeout.
std::string ReadLine(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

} // namespace

TXServer::TXServer(int core)
{
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe for Xvfb");
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    // Xvfb picks a free display and writes its number to the descriptor; it
    // must not start over whenever its last client leaves.
    const TOnCore on(core);
    FPid = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-noreset", "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp"},
                 Environment({}));
    ::close(ready[1]);
    const std::string number = ReadLine(ready[0], std::chrono::seconds(30));
    ::close(ready[0]);
    if (number.empty()) {
        Kill(FPid);
        throw std::runtime_error("Xvfb did not start");
    }
    FDisplay = ":" + number;
}

TXServer::~TXServer()
{
    Kill(FPid);
}

TSessionBus::TSessionBus(int core)
{
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe for dbus-daemon");
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    const TOnCore on(core);
    FPid = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(ready[1])},
                 Environment({}));
    ::close(ready[1]);
    FAddress = ReadLine(ready[0], std::chrono::seconds(30));
    ::close(ready[0]);
    if (FAddress.empty()) {
        Kill(FPid);
        throw std::runtime_error("dbus-daemon did not start");
    }
}

TSessionBus::~TSessionBus()
{
    Kill(FPid);
}

namespace {

// The window by which a window manager says it manages the screen; none
// while there is no window manager.
xcb_window_t WindowManagerCheck(xcb_connection_t *connection, xcb_window_t root)
{
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection,
                                                          xcb_intern_atom(connection, 0, sizeof name - 1, name),
                                                          nullptr);
    if (!atom)
        return XCB_NONE;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    free(atom);
    xcb_window_t check = XCB_NONE;
    if (reply && xcb_get_property_value_length(reply) == sizeof check)
        check = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    free(reply);
    return check;
}

} // namespace

TWindowManager::TWindowManager(const std::string &display, int core)
{
    FPid = [&] {
        const TOnCore on(core);
        return Spawn({"/usr/bin/openbox", "--sm-disable"}, Environment({"DISPLAY=" + display}));
    }();
    xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool managed = false;
    while (!xcb_connection_has_error(connection) && !(managed = WindowManagerCheck(connection, root) != XCB_NONE)
           && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 10);
    xcb_disconnect(connection);
    if (!managed) {
        Kill(FPid);
        throw std::runtime_error("openbox did not manage " + display);
    }
}

TWindowManager::~TWindowManager()
{
    Kill(FPid);
}

TPaintWatch::TPaintWatch(const std::string &display, int core) : FCore(core)
{
    FConnection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(FConnection))
        throw std::runtime_error("cannot connect to " + display);
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(FConnection, &xcb_damage_id);
    if (!damage || !damage->present)
        throw std::runtime_error("the X server has no damage extension");
    FDamageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
    free(xcb_damage_query_version_reply(FConnection, xcb_damage_query_version(FConnection, 1, 1), nullptr));
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    FResourceMask = xcb_get_setup(FConnection)->resource_id_mask;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(FConnection);
}

TPaintWatch::~TPaintWatch()
{
    xcb_disconnect(FConnection);
}

TPaintWatch::TPainted TPaintWatch::StartAndWaitForPaint(const std::vector<std::string> &argv,
                                                        const std::vector<std::string> &env,
                                                        std::chrono::seconds timeout)
{
    // Whatever happened before this start is not ours.
    free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    while (xcb_generic_event_t *old = xcb_poll_for_event(FConnection))
        free(old);
    // Every window of one client carries the client's base in its upper bits.
    const xcb_window_t managerCheck = WindowManagerCheck(FConnection, FRoot);
    auto isManagers = [&](xcb_window_t window) {
        return managerCheck != XCB_NONE && (window & ~FResourceMask) == (managerCheck & ~FResourceMask);
    };

    std::map<xcb_window_t, bool> windows; // created since the start → mapped
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = [&] {
        const TOnCore on(FCore);
        return Spawn(argv, env);
    }();
    const auto deadline = start + timeout;
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection)) {
            const std::uint8_t type = event->response_type & 0x7f;
            const auto now = std::chrono::steady_clock::now();
            xcb_window_t painted = XCB_NONE;
            if (type == XCB_CREATE_NOTIFY) {
                // Watched from its creation on, long before it can be drawn into.
                // Its own map is reported to it wherever the window manager
                // puts it, and it is mapped only once the manager has framed it.
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (!isManagers(created->window)) {
                    windows[created->window] = false;
                    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(FConnection, created->window, XCB_CW_EVENT_MASK, &structure);
                    xcb_damage_create(FConnection, xcb_generate_id(FConnection), created->window,
                                      XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    xcb_flush(FConnection);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (auto it = windows.find(mapped->window); it != windows.end())
                    it->second = true;
            } else if (type == FDamageEvent) {
                const auto *damaged = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                const auto it = windows.find(damaged->drawable);
                if (it != windows.end() && it->second)
                    painted = it->first;
            }
            free(event);
            if (painted != XCB_NONE)
                return {now - start, painted, pid};
        }
        if (xcb_connection_has_error(FConnection))
            throw std::runtime_error("lost the X server");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            Kill(pid);
            throw std::runtime_error(argv[0] + " drew no window in time");
        }
        pollfd p{xcb_get_file_descriptor(FConnection), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

std::string TPaintWatch::Title(xcb_window_t window)
{
    auto atom = [this](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return result;
    };
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
        nullptr);
    std::string title;
    if (reply)
        title.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    free(reply);
    return title;
}
