#include "ui/Display.h"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QList>
#include <QtGlobal>

#include <X11/Xlib.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray Env(const char* pszName) {
    return qgetenv(pszName);
}

bool XReachable(const QByteArray& display) {
    // Opens the connection as Qt's X11 platform does, authorisation included.
    Display* pDisplay = XOpenDisplay(display.constData());
    if (!pDisplay) return false;
    XCloseDisplay(pDisplay);
    return true;
}

QByteArray WaylandName() {
    const QByteArray name = Env("WAYLAND_DISPLAY");
    return name.isEmpty() ? QByteArrayLiteral("wayland-0") : name;
}

bool WaylandPluginInstalled() {
    QStringList dirs{QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")};
    if (const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty()) dirs << own;
    for (const QString& dir : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        dirs << dir + QStringLiteral("/platforms");
    for (const QString& dir : dirs)
        if (!QDir(dir).entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files).isEmpty()) return true;
    return false;
}

bool WaylandReachable() {
    if (!WaylandPluginInstalled()) return false;
    if (!Env("WAYLAND_SOCKET").isEmpty()) return true; // a connection handed over by the compositor
    const QByteArray name = WaylandName();
    const QByteArray path = name.startsWith('/') ? name : Env("XDG_RUNTIME_DIR") + '/' + name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool bOk = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bOk;
}

bool PlatformOnCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // Qt takes its own options with one dash or two.
        const char* pszArg = argv[i][0] == '-' && argv[i][1] == '-' ? argv[i] + 1 : argv[i];
        if (std::strcmp(pszArg, "-platform") == 0 || std::strcmp(pszArg, "-display") == 0) return true;
    }
    return false;
}

// The run then goes on as one without a display, which reads its options and opens no window.
std::string Unreachable(const QByteArray& display) {
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    return display.toStdString();
}

} // namespace

std::string PrepareReachableDisplay(int argc, char** argv) {
    if (PlatformOnCommandLine(argc, argv)) return {};
    const QByteArray x = Env("DISPLAY");
    const QByteArray chosen = Env("QT_QPA_PLATFORM");
    if (!chosen.isEmpty()) {
        // Qt tries a list's entries in turn; an entry may carry options after a colon.
        for (const QByteArray& entry : chosen.split(';')) {
            const QByteArray name = entry.split(':').constFirst();
            if (name == "xcb" ? XReachable(x) : name.startsWith("wayland") ? WaylandReachable() : true)
                return {};
        }
        return Unreachable(chosen.startsWith("wayland") ? WaylandName() : x);
    }
    const QByteArray wayland = Env("WAYLAND_DISPLAY");
    if (x.isEmpty() && wayland.isEmpty()) return {}; // no display at all: said elsewhere
    // Qt follows a Wayland session outside GNOME, and takes X11 otherwise.
    const QByteArray desktop = (Env("XDG_CURRENT_DESKTOP") + Env("XDG_SESSION_DESKTOP")).toLower();
    const bool bWaylandFirst = Env("XDG_SESSION_TYPE") == "wayland" && !desktop.contains("gnome");
    const bool bX = !x.isEmpty() && XReachable(x);
    const bool bWayland = !wayland.isEmpty() && WaylandReachable();
    if (bWaylandFirst ? bWayland : bX) return {};
    if (bX || bWayland) {
        qputenv("QT_QPA_PLATFORM", bX ? "xcb" : "wayland");
        return {};
    }
    return Unreachable(x.isEmpty() ? wayland : x);
}
