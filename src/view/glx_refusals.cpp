// Holds back X errors of GLX requests from every error handler, GDK's
// among them, which ends the process for any error nobody trapped.
//
// Xlib hands each error, whether it answers a request being waited for or
// arrives on its own, to the display's wire-to-error converter for its
// code before any handler set with XSetErrorHandler, and drops it where
// the converter says so. GDK swaps the process's handler whenever it traps
// errors, and the GL library's requests go out at times nobody traps, so a
// handler of the program's own would be bypassed; the converters belong to
// the display and nobody else sets them for the core or GLX codes.
#include "glx_refusals.h"

#ifdef __WXGTK__
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#endif

#ifdef GDK_WINDOWING_X11
#include "x_error_names.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <GL/glx.h>
// Xlib's internals: the display's converters and its count of requests.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

Display* glxDisplay = nullptr;
int glxOpcode = 0;
int glxFirstError = 0;
std::array<WireToError, 256> previousConverters{};

struct Refusal {
    int minor;
    int code;
    // Whether the error bears the number of the last request Xlib itself
    // sent: the GL library stamps the errors it raises without the server
    // so, while one the server sent for a request that went out through
    // XCB bears a later number.
    bool stampedLast;
};

std::mutex pendingLock;
std::vector<Refusal> pending;
bool tellingScheduled = false;

std::optional<bool> renderingDirectly;

// What a direct context does within the GL library and never asks of the
// server: an error of these is the library's own wherever rendering is
// direct.
bool NeverSentByADirectContext(int minor)
{
    switch (minor) {
    case 5:  // MakeCurrent
    case 8:  // WaitGL
    case 9:  // WaitX
    case 11: // SwapBuffers
    case 12: // UseXFont
    case 26: // MakeContextCurrent
        return true;
    default:
        return false;
    }
}

bool ToldByTheLibrary(const Refusal& refusal)
{
    if (!NeverSentByADirectContext(refusal.minor))
        return false;
    if (!renderingDirectly) {
        // Outside Xlib, where the GL library may ask the server.
        if (const GLXContext current = glXGetCurrentContext())
            renderingDirectly = glXIsDirect(glxDisplay, current) == True;
    }
    return renderingDirectly ? *renderingDirectly : refusal.stampedLast;
}

// The toolkit reports a context it could not make, in its own words.
bool MakesAContext(int minor)
{
    return minor == 3 || minor == 24 || minor == 34;
}

gboolean TellRefusals(gpointer)
{
    std::vector<Refusal> refusals;
    {
        std::lock_guard<std::mutex> hold(pendingLock);
        refusals.swap(pending);
        tellingScheduled = false;
    }
    // A refused request is usually refused again at every repaint.
    static std::set<std::tuple<int, int, bool>> told;
    for (const auto& refusal : refusals) {
        if (MakesAContext(refusal.minor))
            continue;
        const bool library = ToldByTheLibrary(refusal);
        if (!told.insert({refusal.minor, refusal.code, library}).second)
            continue;
        const std::string request = GlxRequestName(refusal.minor);
        const std::string error = XErrorName(refusal.code, glxFirstError);
        if (library)
            std::fprintf(stderr,
                         "opengl-test: the GL library refused %s (%s) by itself, without asking "
                         "the X server; going on without it\n",
                         request.c_str(), error.c_str());
        else
            std::fprintf(stderr,
                         "opengl-test: the X server refused the GLX request %s (%s); going on "
                         "without it\n",
                         request.c_str(), error.c_str());
    }
    std::fflush(stderr);
    return G_SOURCE_REMOVE;
}

// Runs inside Xlib with the display locked: it may send nothing to the
// server, so the person is told from the main loop, on the terminal.
Bool HoldBackGlxErrors(Display* display, XErrorEvent* error, xError* wire)
{
    const WireToError previous = previousConverters[wire->errorCode];
    if (previous && !previous(display, error, wire))
        return False;
    if (error->request_code != glxOpcode)
        return True;
#ifdef X_DPY_GET_REQUEST
    const unsigned long lastSent = X_DPY_GET_REQUEST(display);
#else
    const unsigned long lastSent = display->request;
#endif
    std::lock_guard<std::mutex> hold(pendingLock);
    pending.push_back({error->minor_code, error->error_code,
                       wire->sequenceNumber == static_cast<CARD16>(lastSent)});
    if (!tellingScheduled) {
        tellingScheduled = true;
        g_idle_add(TellRefusals, nullptr);
    }
    return False;
}

} // namespace

void SurviveRefusedGlxRequests()
{
    GdkDisplay* display = gdk_display_get_default();
    if (glxOpcode || !display || !GDK_IS_X11_DISPLAY(display))
        return;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    int firstEvent = 0;
    if (!XQueryExtension(xdisplay, "GLX", &glxOpcode, &firstEvent, &glxFirstError))
        return;
    glxDisplay = xdisplay;
    // The converter goes by error code, and a GLX request may be refused
    // with any code, core or of any extension.
    for (int code = 1; code < static_cast<int>(previousConverters.size()); ++code)
        previousConverters[code] = XESetWireToError(xdisplay, code, HoldBackGlxErrors);
}

#else

void SurviveRefusedGlxRequests()
{
}

#endif
