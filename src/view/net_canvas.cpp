// The canvas's event table and handlers: size, paint, focus, and the events
// it swallows so that the toolkit neither erases nor forwards anything.
#include "net_canvas.h"

#include <wx/dcclient.h>

#include <GL/gl.h>

BEGIN_EVENT_TABLE(NetCanvas, wxGLCanvas)
EVT_SIZE(NetCanvas::OnSize)
EVT_PAINT(NetCanvas::OnPaint)
EVT_ERASE_BACKGROUND(NetCanvas::OnEraseBackground)
EVT_KEY_DOWN(NetCanvas::OnKeyDown)
EVT_KEY_UP(NetCanvas::OnKeyUp)
EVT_ENTER_WINDOW(NetCanvas::OnEnterWindow)
END_EVENT_TABLE()

wxGLAttributes NetCanvas::PixelFormat()
{
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().BufferSize(16).Depth(16).EndList();
    return attributes;
}

NetCanvas::NetCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     long style, const wxString& name)
    : wxGLCanvas(parent, PixelFormat(), id, pos, size, style, name, wxNullPalette), m_context(this)
{
}

bool NetCanvas::SetCurrent()
{
    if (!m_context.IsOK())
        return false;
#ifdef __WXGTK__
    // GTK has no native window to bind to until the canvas is realised, and
    // the toolkit asserts if asked to; size events arrive before that.
    if (!GetXWindow())
        return false;
#endif
    return wxGLCanvas::SetCurrent(m_context);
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
#ifndef __WXGTK__
    // Unused for drawing, but on ports such as MSW a paint handler that opens
    // no paint DC leaves the window invalid, paint events come without pause
    // and the loop never idles. GTK counts the paint done by itself, and the
    // DC would cost a cairo context and the default font on every frame.
    wxPaintDC dc(this);
#endif
    Render();
}

void NetCanvas::OnEraseBackground(wxEraseEvent&)
{
}

void NetCanvas::OnKeyDown(wxKeyEvent&)
{
}

void NetCanvas::OnKeyUp(wxKeyEvent&)
{
}

void NetCanvas::OnEnterWindow(wxMouseEvent&)
{
    SetFocus();
}
