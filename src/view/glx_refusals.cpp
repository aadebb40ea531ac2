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

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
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
    // Whether the GL library may have raised it itself: it stamps the
    // errors it raises without the server with the number of the last
    // request Xlib sent. The server's bear the number of the request they
    // answer: that one, where Xlib sent this very GLX request last, or a
    // later one, where the library sent it through XCB, which Xlib learns
    // of only when it next sends or reads.
    bool raisedInProcess;
};

// The GLX requests Xlib sent last, by sequence number (its low half, as
// errors bear it) and minor opcode.
struct Sent {
    CARD16 sequence;
    int minor;
};
std::array<Sent, 64> sentRing{};
std::size_t sentNext = 0;
// What is left of a request that the last flush cut short: the rest of
// it comes in the next flush's further pieces.
long owedBytes = 0;

// Runs inside Xlib, with the display locked, on every piece of what it is
// about to send: the requests in its buffer, whose last one is numbered
// as the display's count of requests, then that one's further data.
void NoteGlxRequests(Display* display, XExtCodes*, const char* data, long size)
{
    if (owedBytes >= size) {
        owedBytes -= size;
        return;
    }
    data += owedBytes;
    size -= owedBytes;
    owedBytes = 0;
    std::vector<std::pair<int, int>> requests; // major and minor, in order
    long at = 0;
    while (at + 4 <= size) {
        const auto* header = reinterpret_cast<const unsigned char*>(data + at);
        CARD16 units16 = 0;
        std::memcpy(&units16, header + 2, sizeof units16);
        long length = 4L * units16;
        if (length == 0) {
            // BIG-REQUESTS: the length follows in a word of its own.
            if (at + 8 > size)
                break;
            CARD32 units32 = 0;
            std::memcpy(&units32, header + 4, sizeof units32);
            length = 4L * static_cast<long>(units32);
        }
        if (length < 4)
            break;
        requests.push_back({header[0], header[1]});
        at += length;
    }
    if (at > size)
        owedBytes = at - size;
#ifdef X_DPY_GET_REQUEST
    const unsigned long last = X_DPY_GET_REQUEST(display);
#else
    const unsigned long last = display->request;
#endif
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].first != glxOpcode)
            continue;
        const unsigned long sequence = last - (requests.size() - 1 - i);
        sentRing[sentNext] = {static_cast<CARD16>(sequence), requests[i].second};
        sentNext = (sentNext + 1) % sentRing.size();
    }
}

bool SentByXlib(CARD16 sequence, int minor)
{
    return std::any_of(sentRing.begin(), sentRing.end(), [&](const Sent& sent) {
        return sent.minor == minor && sent.sequence == sequence && minor != 0;
    });
}

// Filled inside Xlib and emptied from the main loop, both on the GUI thread,
// the only one that talks to the display.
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
    return renderingDirectly ? *renderingDirectly : refusal.raisedInProcess;
}

// The toolkit reports a context it could not make, in its own words.
bool MakesAContext(int minor)
{
    return minor == 3 || minor == 24 || minor == 34;
}

gboolean TellRefusals(gpointer)
{
    std::vector<Refusal> refusals;
    refusals.swap(pending);
    tellingScheduled = false;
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
    const bool raisedInProcess = wire->sequenceNumber == static_cast<CARD16>(lastSent) &&
                                 !SentByXlib(wire->sequenceNumber, error->minor_code);
    pending.push_back({error->minor_code, error->error_code, raisedInProcess});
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
    if (XExtCodes* codes = XAddExtension(xdisplay))
        XESetBeforeFlush(xdisplay, codes->extension, NoteGlxRequests);
}

#else

void SurviveRefusedGlxRequests()
{
}

#endif
