#include "platform/qt/x11frame.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    const TReply reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply.Data ? reply.Data->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<uint32_t> Property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const TReply reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
    if (!reply.Data || reply.Data->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.Data));
    return {values, values + xcb_get_property_value_length(reply.Data) / 4};
}

} // namespace

std::optional<QMargins> AnnouncedFrameExtents(QWidget *window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    const TReply geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!geometry.Data)
        return std::nullopt;
    const xcb_window_t root = geometry.Data->root;
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const auto supported = Property(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (request == XCB_ATOM_NONE || std::find(supported.begin(), supported.end(), request) == supported.end())
        return std::nullopt;

    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    // The answer is the property set on the window, at once by the window
    // managers we know; one that takes longer is not waited for.
    using namespace std::chrono_literals;
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    const qreal ratio = window->devicePixelRatioF();
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto sides = Property(connection, id, extents, XCB_ATOM_CARDINAL); // left, right, top, bottom
        if (sides.size() == 4)
            return QMargins(qRound(sides[0] / ratio), qRound(sides[2] / ratio), qRound(sides[1] / ratio),
                            qRound(sides[3] / ratio));
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}
