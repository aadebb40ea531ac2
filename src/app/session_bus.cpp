// Tells a session bus the way D-Bus's own libraries find one: named in the
// environment, or the user's bus socket in the runtime folder.
#include "session_bus.h"

#ifdef __WXGTK__
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

bool SessionBusRuns()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat socket = {};
    return stat((std::string(runtime) + "/bus").c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

} // namespace

void StartNoSessionBusOfOurOwn()
{
    if (SessionBusRuns())
        return;
    // An address that names no bus stops the autolaunch of D-Bus's libdbus
    // and GLib's alike (Debian 13's GTK asks GLib for the session bus as it
    // starts); both then fail at once, silently.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("NO_AT_BRIDGE", "1", 0);
}

#else

void StartNoSessionBusOfOurOwn()
{
}

#endif
