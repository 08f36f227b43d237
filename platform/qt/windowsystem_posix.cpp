#include "platform/qt/windowsystem.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstring>
#include <qpa/qplatformintegrationfactory_p.h>
#include <xcb/xcb.h>

namespace {

bool XServerAnswers()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// Where a Wayland client looks for its compositor, as libwayland-client does.
bool WaylandCompositorAnswers()
{
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return true; // handed over by whoever started us
    const QByteArray display = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? QByteArray("wayland-0")
                                                                              : qgetenv("WAYLAND_DISPLAY");
    QByteArray path = display;
    if (!display.startsWith('/')) {
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            return false;
        path = qgetenv("XDG_RUNTIME_DIR") + '/' + display;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return answers;
}

} // namespace

std::optional<std::string> ChooseWindowSystem(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return std::nullopt;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return std::nullopt;
    // Qt tries them in this order and takes the first that starts: Wayland
    // stays behind X11 should Qt's own connection fail where ours did not.
    if (XServerAnswers()) {
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
        return std::nullopt;
    }
    qputenv("QT_QPA_PLATFORM", "wayland"); // not X11 again, with Qt's warnings
    if (!WaylandCompositorAnswers())
        return "pelnax: no display to open a window on: no X server answers (DISPLAY), nor a Wayland compositor "
               "(WAYLAND_DISPLAY)";
    if (!QPlatformIntegrationFactory::keys().contains(QStringLiteral("wayland"), Qt::CaseInsensitive))
        return "pelnax: no display to open a window on: no X server answers (DISPLAY), and Qt's Wayland platform "
               "is not installed (Debian's package qt6-wayland)";
    return std::nullopt;
}
