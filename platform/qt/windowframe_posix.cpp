#include "platform/qt/windowframe.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace {

template <class Reply>
struct TReply {
    explicit TReply(Reply *reply) : Data(reply) {}
    ~TReply() { std::free(Data); }
    TReply(const TReply &) = delete;
    TReply &operator=(const TReply &) = delete;
    Reply *Data;
};

std::vector<uint32_t> Property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                               xcb_atom_t type)
{
    const TReply reply(xcb_get_property_reply(connection,
                                              xcb_get_property(connection, 0, window, property, type, 0, 1024),
                                              nullptr));
    if (!reply.Data || reply.Data->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.Data));
    return {values, values + xcb_get_property_value_length(reply.Data) / 4};
}

bool IsX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The atoms of the frame request, interned once: the server keeps an atom
// for as long as it runs, so only the first window pays their round trip.
struct TFrameAtoms {
    xcb_atom_t Request, Extents, Supported;
};

std::optional<TFrameAtoms> FrameAtoms(xcb_connection_t *connection)
{
    static xcb_connection_t *internedOn = nullptr;
    static std::optional<TFrameAtoms> atoms;
    if (internedOn == connection)
        return atoms;
    auto intern = [connection](const char *name) {
        return xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    };
    const auto requestCookie = intern("_NET_REQUEST_FRAME_EXTENTS");
    const auto extentsCookie = intern("_NET_FRAME_EXTENTS");
    const auto supportedCookie = intern("_NET_SUPPORTED");
    const TReply request(xcb_intern_atom_reply(connection, requestCookie, nullptr));
    const TReply extents(xcb_intern_atom_reply(connection, extentsCookie, nullptr));
    const TReply supported(xcb_intern_atom_reply(connection, supportedCookie, nullptr));
    atoms.reset();
    if (request.Data && extents.Data && supported.Data)
        atoms = TFrameAtoms{request.Data->atom, extents.Data->atom, supported.Data->atom};
    internedOn = connection;
    return atoms;
}

xcb_connection_t *X11Connection()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

bool WindowPositionsAreKnown()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool RequestFrameExtents(QWidget *window)
{
    xcb_connection_t *connection = IsX11() ? X11Connection() : nullptr;
    if (!connection)
        return false;
    // The window's root, in the same round trip as the atoms where they are new.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const auto geometryCookie = xcb_get_geometry(connection, id);
    const auto atoms = FrameAtoms(connection);
    const TReply geometry(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    if (!atoms || !geometry.Data)
        return false;
    const auto supported = Property(connection, geometry.Data->root, atoms->Supported, XCB_ATOM_ATOM);
    if (std::find(supported.begin(), supported.end(), atoms->Request) == supported.end())
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = atoms->Request;
    xcb_send_event(connection, 0, geometry.Data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    return true;
}

QMargins WindowManagerFrame(const QWidget *window, bool awaitAnswer)
{
    if (!IsX11())
        return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    xcb_connection_t *connection = X11Connection();
    const auto atoms = connection ? FrameAtoms(connection) : std::nullopt;
    if (!atoms)
        return {};
    const auto id = static_cast<xcb_window_t>(window->winId());
    // The answer is the property set on the window, by the window managers we
    // know as soon as they have read the request; one that takes longer than
    // the window took to be built is given a little more, not waited for. It
    // is looked for often: each look is a round trip, and a window manager
    // that was not yet scheduled answers within a fraction of a millisecond.
    using namespace std::chrono_literals;
    const qreal ratio = window->devicePixelRatioF();
    const auto deadline = std::chrono::steady_clock::now() + (awaitAnswer ? 100ms : 0ms);
    for (;;) {
        // left, right, top, bottom
        const auto sides = Property(connection, id, atoms->Extents, XCB_ATOM_CARDINAL);
        if (sides.size() == 4)
            return QMargins(qRound(sides[0] / ratio), qRound(sides[2] / ratio), qRound(sides[1] / ratio),
                            qRound(sides[3] / ratio));
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(200us);
    }
    return {};
}
