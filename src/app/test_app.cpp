// Start-up: the "OpenGL Test" frame filled by the sphere canvas.
#include "test_app.h"

#include "net_canvas.h"

#include <wx/frame.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

IMPLEMENT_APP_NO_MAIN(TestApp)

namespace {

// Where the window manager can report its decorations' size, the toolkit
// creates the frame's window unmapped and shows it only once that size is
// known, so that the outer size comes out as asked. GTK leaves that window
// at the origin, 2 x 1, and window managers that honour a program's
// position (openbox) then place the frame at the origin. Giving the
// unmapped window the asked position, and the size GTK itself will ask for
// (moving alone leaves GTK taking the 2 x 1 for the manager's answer),
// puts the frame where it was asked to be before any manager maps it.
void KeepRequestedPosition(wxFrame* frame)
{
#ifdef __WXGTK__
    GtkWidget* widget = frame->GetHandle();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!window || gtk_widget_get_mapped(widget))
        return;
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(GTK_WINDOW(widget), &width, &height);
    if (width <= 0 || height <= 0)
        return;
    const wxPoint position = frame->GetPosition();
    gdk_window_move_resize(window, position.x, position.y, width, height);
#else
    (void)frame;
#endif
}

} // namespace

bool TestApp::OnInit()
{
    auto* frame = new wxFrame(nullptr, -1, "OpenGL Test", wxPoint(100, 100), wxSize(600, 600),
                              wxDEFAULT_FRAME_STYLE, wxFrameNameStr);
    auto* canvas = new NetCanvas(frame, -1, wxPoint(0, 0), wxSize(500, 500), 0, "netcanvas");
    // On a display without OpenGL the toolkit reports the failure and never
    // creates the canvas's window, so the frame does not own it and nothing
    // else would ever destroy it.
    if (!canvas->GetHandle()) {
        delete canvas;
        canvas = nullptr;
    }
    // GTK can bind a context only to a canvas that is on screen, so the
    // frame is shown first; nothing is drawn before the first paint anyway.
    frame->Show(true);
    KeepRequestedPosition(frame);
    if (canvas)
        canvas->SetCurrent();
    return true;
}
