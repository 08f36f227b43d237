// Prints which pointer the X server shows now: its serial and its name, as
// the XFixes extension tells them. An animated one (the busy pointer) has a new
// serial for each frame; the same pointer shown again has the same one.
//
// usage: e2e_pointer_shape     (exit 1 when the X server does not tell)

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    std::free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
    auto *reply = xcb_xfixes_get_cursor_image_and_name_reply(connection,
                                                             xcb_xfixes_get_cursor_image_and_name(connection),
                                                             nullptr);
    if (!reply)
        return 1;
    std::printf("%u %.*s\n", reply->cursor_serial, xcb_xfixes_get_cursor_image_and_name_name_length(reply),
                xcb_xfixes_get_cursor_image_and_name_name(reply));
    std::free(reply);
    xcb_disconnect(connection);
    return 0;
}
