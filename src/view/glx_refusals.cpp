// Holds back X errors of GLX requests from GDK, whose handler ends the
// process for any error nobody trapped.
#include "glx_refusals.h"

#ifdef __WXGTK__
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#endif

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace {

int glxOpcode = 0;
XErrorHandler nextHandler = nullptr;

// Runs inside Xlib: it may read Xlib's local error texts but send nothing
// to the server, so the person is told on the terminal, not in a dialog.
int OnXError(Display* display, XErrorEvent* error)
{
    if (error->request_code != glxOpcode)
        return nextHandler ? nextHandler(display, error) : 0;
    // A refused request is usually refused again at every repaint.
    static std::set<std::pair<int, int>> told;
    if (!told.insert({error->minor_code, error->error_code}).second)
        return 0;
    char errorName[128] = "";
    XGetErrorText(display, error->error_code, errorName, sizeof errorName);
    const std::string minor = "GLX." + std::to_string(error->minor_code);
    char requestName[128] = "";
    XGetErrorDatabaseText(display, "XRequest", minor.c_str(), minor.c_str(), requestName,
                          sizeof requestName);
    std::fprintf(stderr,
                 "opengl-test: the X server refused the GLX request %s (%s); going on "
                 "without it\n",
                 requestName, errorName);
    std::fflush(stderr);
    return 0;
}

} // namespace

void SurviveRefusedGlxRequests()
{
    GdkDisplay* display = gdk_display_get_default();
    if (glxOpcode || !display || !GDK_IS_X11_DISPLAY(display))
        return;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(xdisplay, "GLX", &glxOpcode, &firstEvent, &firstError))
        return;
    // GDK's own traps stack on top of this handler and give it back.
    nextHandler = XSetErrorHandler(OnXError);
}

#else

void SurviveRefusedGlxRequests()
{
}

#endif
