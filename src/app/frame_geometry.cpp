// The frame's first place and outer size under GTK on X11. Elsewhere the
// toolkit gets both right by itself, and these do nothing.
#include "frame_geometry.h"

#include <wx/frame.h>
#include <wx/log.h>

#include <algorithm>
#include <array>
#include <cstdint>

#ifdef __WXGTK__
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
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

#if defined(__WXGTK__) && defined(GDK_WINDOWING_X11)
namespace {

// The toolkit asks for the frame's property changes only to learn its
// decorations' size. GDK then names every property the window manager
// sets on the frame, and names it asks the server for, one wait each for
// names it has not met: a dozen waits as the frame is mapped, each a
// round trip over a remote display. The filter passes on the one change
// the toolkit and the program listen for, whose name GDK knows already.
GdkFilterReturn OnFramePropertyChange(GdkXEvent* native, GdkEvent* event, gpointer data)
{
    const XEvent* xevent = static_cast<const XEvent*>(native);
    if (xevent->type != PropertyNotify ||
        xevent->xproperty.atom != static_cast<Atom>(reinterpret_cast<uintptr_t>(data)))
        return GDK_FILTER_CONTINUE;
    // GDK has made the event for the frame's window already.
    event->property.type = GDK_PROPERTY_NOTIFY;
    event->property.send_event = xevent->xproperty.send_event ? TRUE : FALSE;
    event->property.atom = gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
    event->property.time = xevent->xproperty.time;
    event->property.state = xevent->xproperty.state;
    return GDK_FILTER_TRANSLATE;
}

} // namespace
#endif

void HearOnlyDecorationChanges(wxFrame* frame)
{
#if defined(__WXGTK__) && defined(GDK_WINDOWING_X11)
    GtkWidget* widget = frame->GetHandle();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!window || !GDK_IS_X11_WINDOW(window))
        return;
    const GdkEventMask events = gdk_window_get_events(window);
    if (!(events & GDK_PROPERTY_CHANGE_MASK))
        return;
    // GDK keeps hearing of every change for itself (the window's state, its
    // desktop); it only stops making events of them.
    const Atom extents =
        gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), "_NET_FRAME_EXTENTS");
    gdk_window_add_filter(window, OnFramePropertyChange,
                          reinterpret_cast<gpointer>(static_cast<uintptr_t>(extents)));
    gdk_window_set_events(window, GdkEventMask(events & ~GDK_PROPERTY_CHANGE_MASK));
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

// The decorations' size the manager has set on the frame, in GTK's units:
// left, right, top, bottom; none where it has set none.
std::array<long, 4> Decorations(GdkWindow* window)
{
    static const GdkAtom extentsAtom = gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
    std::array<long, 4> extents{};
    GdkAtom type = nullptr;
    gint format = 0;
    gint length = 0;
    guchar* value = nullptr;
    if (!gdk_property_get(window, extentsAtom, gdk_atom_intern_static_string("CARDINAL"), 0,
                          4 * sizeof(long), FALSE, &type, &format, &length, &value))
        return extents;
    if (format == 32 && length >= static_cast<gint>(sizeof(long) * extents.size()))
        std::copy_n(reinterpret_cast<const long*>(value), extents.size(), extents.begin());
    g_free(value);
    // The manager counts screen pixels; the toolkit's sizes are GTK's.
    const long scale = gdk_window_get_scale_factor(window);
    for (long& extent : extents)
        extent /= scale;
    return extents;
}

gboolean OnFrameProperty(GtkWidget* widget, GdkEventProperty* event, gpointer data)
{
    static const GdkAtom extentsAtom = gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
    if (event->atom != extentsAtom || event->state != GDK_PROPERTY_NEW_VALUE)
        return FALSE;
    const OuterSizeWatch watch = *static_cast<OuterSizeWatch*>(data);
    wxFrame* frame = watch.frame;
    // Only as shown, with the client area the size asked for the whole
    // frame: where the toolkit had the decorations before mapping it made
    // the client area smaller already, and a frame the person or the
    // manager has sized since is left as it is. Known without asking the
    // server, which would be a wait for every program under a manager that
    // decorates before mapping.
    const char* leftAsItIs =
        frame->IsMaximized() || frame->IsIconized() ? "frame maximised or minimised, left as it is"
        : frame->GetClientSize() != watch.outer     ? "the toolkit has sized the frame for them"
                                                    : nullptr;
    // Which of the two put the frame right is told under WXTRACE=frame, as
    // newer toolkits correct this case themselves and both must never act.
    const bool told = wxLog::IsAllowedTraceMask(kTraceFrame);
    const std::array<long, 4> extents =
        leftAsItIs && !told ? std::array<long, 4>{} : Decorations(event->window);
    const wxString decorations =
        wxString::Format("decorations %ld/%ld/%ld/%ld (left/right/top/bottom)", extents[0],
                         extents[1], extents[2], extents[3]);
    if (leftAsItIs) {
        g_signal_handler_disconnect(widget, watch.handler);
        wxLogTrace(kTraceFrame, "%s: %s", decorations, leftAsItIs);
        return FALSE;
    }
    // Some managers first say there are none, then decorate.
    if (extents[0] + extents[1] + extents[2] + extents[3] <= 0)
        return FALSE;
    // Once, whatever comes of it; the watch goes with the handler.
    g_signal_handler_disconnect(widget, watch.handler);
    frame->SetClientSize(watch.outer.x - static_cast<int>(extents[0] + extents[1]),
                         watch.outer.y - static_cast<int>(extents[2] + extents[3]));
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
