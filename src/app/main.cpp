// Entry point. The program takes no arguments, but GTK acts on some of its
// own (--display, --class, --gtk-module...) if it sees them, so the toolkit
// is given the program name alone.
#include "session_bus.h"

#include <wx/init.h>

#include <cstdlib>

int main(int, char** argv)
{
    StartNoSessionBusOfOurOwn();
#ifdef __WXGTK__
    // The canvas draws with a GLX context of its own, never with GTK's
    // OpenGL. Yet as it starts, GTK asks OpenGL about each of the X
    // server's visuals, and where Mesa cannot make its driver's screen
    // (zink with no Vulkan device) it tries again on every call: on
    // forky's Mesa until the process has no thread keys left and GLib
    // aborts, before any report. Left to the person where set.
    setenv("GDK_GL", "disable", 0);
#endif
    int argc = 1;
    char* toolkitArgs[] = {argv[0], nullptr};
    return wxEntry(argc, toolkitArgs);
}
