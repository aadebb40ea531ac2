// The frame's first place and outer size under GTK on X11. Elsewhere the
// toolkit gets both right by itself, and these do nothing.
#include "frame_geometry.h"

#include <wx/frame.h>
#include <wx/log.h>

#include <algorithm>

#ifdef __WXGTK__
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#endif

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

#ifdef __WXGTK__
namespace {

const char kTraceFrame[] = "frame";

// A window manager that cannot be asked for its decorations before mapping
// (KWin does not offer the request; some releases of fluxbox answer it only
// once the window is mapped) decorates the frame only after it is shown,
// and the toolkit then keeps the client area at the size asked for the
// whole frame, so the frame comes out larger by the decorations.
struct OuterSizeWatch {
    wxFrame* frame;
    wxSize outer;
    gulong handler = 0;
};

gboolean OnFrameProperty(GtkWidget* widget, GdkEventProperty* event, gpointer data)
{
    static const GdkAtom extentsAtom = gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
    if (event->atom != extentsAtom || event->state != GDK_PROPERTY_NEW_VALUE)
        return FALSE;
    GdkAtom type = nullptr;
    gint format = 0;
    gint length = 0;
    guchar* value = nullptr;
    if (!gdk_property_get(event->window, extentsAtom, gdk_atom_intern_static_string("CARDINAL"), 0,
                          4 * sizeof(long), FALSE, &type, &format, &length, &value))
        return FALSE;
    long extents[4] = {0, 0, 0, 0}; // left, right, top, bottom
    if (format == 32 && length >= static_cast<gint>(sizeof extents))
        std::copy_n(reinterpret_cast<const long*>(value), 4, extents);
    g_free(value);
    // The manager counts screen pixels; the toolkit's sizes are GTK's.
    const long scale = gdk_window_get_scale_factor(event->window);
    for (long& extent : extents)
        extent /= scale;
    // Some managers first say there are none, then decorate.
    if (extents[0] + extents[1] + extents[2] + extents[3] <= 0)
        return FALSE;

    // Once, whatever comes of it; the watch goes with the handler.
    const OuterSizeWatch watch = *static_cast<OuterSizeWatch*>(data);
    g_signal_handler_disconnect(widget, watch.handler);
    wxFrame* frame = watch.frame;
    const wxSize outer = watch.outer;
    // Only as shown, with the client area the size asked for the whole
    // frame: where the toolkit had the decorations before mapping it made
    // the client area smaller already, and a frame the person or the
    // manager has sized since is left as it is.
    // Which of the two put the frame right is told under WXTRACE=frame, as
    // newer toolkits correct this case themselves and both must never act.
    const wxString decorations =
        wxString::Format("decorations %ld/%ld/%ld/%ld (left/right/top/bottom)", extents[0],
                         extents[1], extents[2], extents[3]);
    if (frame->IsMaximized() || frame->IsIconized()) {
        wxLogTrace(kTraceFrame, "%s: frame maximised or minimised, left as it is", decorations);
        return FALSE;
    }
    if (frame->GetClientSize() != outer) {
        wxLogTrace(kTraceFrame, "%s: the toolkit has sized the frame for them", decorations);
        return FALSE;
    }
    frame->SetClientSize(outer.x - static_cast<int>(extents[0] + extents[1]),
                         outer.y - static_cast<int>(extents[2] + extents[3]));
    wxLogTrace(kTraceFrame,
               "%s: came after the frame was shown, the program shrank its client "
               "area by them",
               decorations);
    return FALSE;
}

} // namespace
#endif

void KeepRequestedOuterSize(wxFrame* frame)
{
#ifdef __WXGTK__
    GtkWidget* widget = frame->GetHandle();
    if (!widget)
        return;
    auto* watch = new OuterSizeWatch{frame, frame->GetSize()};
    watch->handler = g_signal_connect_data(
        widget, "property-notify-event", G_CALLBACK(OnFrameProperty), watch,
        [](gpointer data, GClosure*) { delete static_cast<OuterSizeWatch*>(data); },
        GConnectFlags(0));
#else
    (void)frame;
#endif
}
