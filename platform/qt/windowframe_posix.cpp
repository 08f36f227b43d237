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

std::vector<uint32_t> Property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const TReply reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
    if (!reply.Data || reply.Data->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.Data));
    return {values, values + xcb_get_property_value_length(reply.Data) / 4};
}

bool IsX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The window's root, the atoms of the request and whether the window manager
// answers it, asked in one round trip.
struct TX11Window {
    xcb_connection_t *Connection;
    xcb_window_t Window, Root;
    xcb_atom_t Request, Extents;
    bool AnswersRequests;
};

std::optional<TX11Window> X11Window(const QWidget *window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    auto intern = [connection](const char *name) {
        return xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    };
    const auto geometryCookie = xcb_get_geometry(connection, id);
    const auto requestCookie = intern("_NET_REQUEST_FRAME_EXTENTS");
    const auto extentsCookie = intern("_NET_FRAME_EXTENTS");
    const auto supportedCookie = intern("_NET_SUPPORTED");
    const TReply geometry(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    const TReply request(xcb_intern_atom_reply(connection, requestCookie, nullptr));
    const TReply extents(xcb_intern_atom_reply(connection, extentsCookie, nullptr));
    const TReply supported(xcb_intern_atom_reply(connection, supportedCookie, nullptr));
    if (!geometry.Data || !request.Data || !extents.Data || !supported.Data)
        return std::nullopt;
    const auto atoms = Property(connection, geometry.Data->root, supported.Data->atom, XCB_ATOM_ATOM);
    const bool answers = std::find(atoms.begin(), atoms.end(), request.Data->atom) != atoms.end();
    return TX11Window{connection, id, geometry.Data->root, request.Data->atom, extents.Data->atom, answers};
}

} // namespace

bool WindowPositionsAreKnown()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void RequestFrameExtents(QWidget *window)
{
    if (!IsX11())
        return;
    const auto x11 = X11Window(window);
    if (!x11 || !x11->AnswersRequests)
        return;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = x11->Window;
    message.type = x11->Request;
    xcb_send_event(x11->Connection, 0, x11->Root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(x11->Connection);
}

QMargins WindowManagerFrame(const QWidget *window, bool awaitAnswer)
{
    if (!IsX11())
        return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const auto x11 = X11Window(window);
    if (!x11)
        return {};
    // The answer is the property set on the window, by the window managers we
    // know as soon as they have read the request; one that takes longer than
    // the window took to be built is given a little more, not waited for.
    using namespace std::chrono_literals;
    const qreal ratio = window->devicePixelRatioF();
    const int attempts = awaitAnswer && x11->AnswersRequests ? 50 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(2ms);
        // left, right, top, bottom
        const auto sides = Property(x11->Connection, x11->Window, x11->Extents, XCB_ATOM_CARDINAL);
        if (sides.size() == 4)
            return QMargins(qRound(sides[0] / ratio), qRound(sides[2] / ratio), qRound(sides[1] / ratio),
                            qRound(sides[3] / ratio));
    }
    return {};
}
