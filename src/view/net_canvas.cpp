// The canvas's event table and handlers: size, paint, focus, and the events
// it swallows so that the toolkit neither erases nor forwards anything.
#include "net_canvas.h"

#include <GL/gl.h>

#ifdef __WXGTK__
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#endif

namespace {

// Where the GL driver cannot make a context (no DRI driver, indirect
// rendering refused by the server), the server answers the attempt with an
// X protocol error. The toolkit reports the failure itself, but the error
// arrives later and GDK's default handler would end the process for it.
// Errors are held back only while the context is being made; the pop waits
// for the server, where a request may still be unanswered, so that none of
// them slips out after it.
class ContextCreationErrorTrap {
public:
    ContextCreationErrorTrap()
    {
#ifdef GDK_WINDOWING_X11
        GdkDisplay* display = gdk_display_get_default();
        if (display && GDK_IS_X11_DISPLAY(display)) {
            m_display = display;
            gdk_x11_display_error_trap_push(m_display);
        }
#endif
    }
    ~ContextCreationErrorTrap()
    {
#ifdef GDK_WINDOWING_X11
        if (m_display) {
            // The toolkit waits for the server itself once it has made the
            // context; a wait more would be a round trip over a remote
            // display for nothing. Flushing first lets Xlib count what the
            // GL library sent through XCB, and read what has come.
            Display* xdisplay = GDK_DISPLAY_XDISPLAY(m_display);
            XFlush(xdisplay);
            if (XLastKnownRequestProcessed(xdisplay) + 1 != XNextRequest(xdisplay))
                gdk_display_sync(m_display);
            gdk_x11_display_error_trap_pop_ignored(m_display);
        }
#endif
    }
    ContextCreationErrorTrap(const ContextCreationErrorTrap&) = delete;
    ContextCreationErrorTrap& operator=(const ContextCreationErrorTrap&) = delete;

private:
#ifdef GDK_WINDOWING_X11
    GdkDisplay* m_display = nullptr;
#endif
};

} // namespace

BEGIN_EVENT_TABLE(NetCanvas, wxGLCanvas)
EVT_SIZE(NetCanvas::OnSize)
EVT_PAINT(NetCanvas::OnPaint)
EVT_ERASE_BACKGROUND(NetCanvas::OnEraseBackground)
EVT_KEY_DOWN(NetCanvas::OnKeyDown)
EVT_KEY_UP(NetCanvas::OnKeyUp)
EVT_ENTER_WINDOW(NetCanvas::OnEnterWindow)
EVT_SET_CURSOR(NetCanvas::OnSetCursor)
END_EVENT_TABLE()

wxGLAttributes NetCanvas::PixelFormat()
{
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().BufferSize(16).Depth(16).EndList();
    return attributes;
}

NetCanvas::NetCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     long style, const wxString& name)
    : wxGLCanvas(parent, PixelFormat(), id, pos, size, style, name, wxNullPalette)
{
    ContextCreationErrorTrap trap;
    m_context = std::make_unique<wxGLContext>(this);
}

bool NetCanvas::SetCurrent()
{
    if (!m_context->IsOK())
        return false;
#ifdef __WXGTK__
    // GTK has no native window to bind to until the canvas is realised, and
    // the toolkit asserts if asked to; size events arrive before that.
    if (!GetXWindow())
        return false;
#endif
    return wxGLCanvas::SetCurrent(*m_context);
}

void NetCanvas::OnSize(wxSizeEvent&)
{
    int w = 0;
    int h = 0;
    GetClientSize(&w, &h);
    if (!SetCurrent())
        return;
    // The client size is in logical pixels; on a scaled display the GL
    // drawable is larger by the scale factor, and the viewport is in its units.
    const double scale = GetContentScaleFactor();
    glViewport(0, 0, static_cast<GLsizei>(w * scale), static_cast<GLsizei>(h * scale));
}

void NetCanvas::OnPaint(wxPaintEvent&)
{
    // No paint DC: both ports count the canvas as repainted without one (the
    // MSW port lets Windows validate a window whose handler opened none).
    Render();
}

void NetCanvas::OnEraseBackground(wxEraseEvent&)
{
}

void NetCanvas::OnKeyDown(wxKeyEvent& event)
{
    // The keys the system acts on stay the system's. On Windows they reach
    // the focused window first, as key-downs that Windows acts on only when
    // the window passes them on: Alt with a key (Alt+F4 closes the frame,
    // Alt+Space opens its window menu, from which a keyboard user moves,
    // sizes or closes it) and F10. Alt with Ctrl is AltGr typing a
    // character, not a system key. Elsewhere the window manager takes its
    // keys before the program sees them, and only its close key is let
    // through, for a display without one. Every other key ends here.
#ifdef __WXMSW__
    const bool systemKey = (event.AltDown() && !event.ControlDown()) ||
                           (event.GetKeyCode() == WXK_F10 && !event.HasAnyModifiers());
#else
    const bool systemKey = event.GetKeyCode() == WXK_F4 && event.GetModifiers() == wxMOD_ALT;
#endif
    if (systemKey)
        event.Skip();
}

void NetCanvas::OnKeyUp(wxKeyEvent&)
{
}

void NetCanvas::OnEnterWindow(wxMouseEvent&)
{
    SetFocus();
}

void NetCanvas::OnSetCursor(wxSetCursorEvent&)
{
    // The canvas shows the frame's pointer, which it has from its window's
    // parent anyway. Answered here, the toolkit does not ask its parents,
    // which would cost a wait for the server (where the frame is on the
    // screen) each time the pointer comes in: over a remote display, a round
    // trip of the network.
}
