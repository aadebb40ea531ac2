// The program's one drawing surface: an OpenGL canvas that draws the lit
// sphere on every repaint and otherwise stays out of the way.
#pragma once

#include <wx/glcanvas.h>

#include <memory>

class NetCanvas : public wxGLCanvas {
public:
    NetCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
              const wxString& name);

    // Binds this canvas's context to its window. False when there is nothing
    // to draw with yet (no context, or the window is not on screen), so that
    // callers skip their OpenGL calls instead of issuing them into the void.
    bool SetCurrent();

    void InitGL();
    void Render();

    // The pixel format the scene needs; a canvas given no attributes may get
    // no depth buffer at all, and then the sphere's far side shows through.
    static wxGLAttributes PixelFormat();

private:
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnEnterWindow(wxMouseEvent& event);
    void OnSetCursor(wxSetCursorEvent& event);

    // Made inside the constructor's body, where creation errors can be held.
    std::unique_ptr<wxGLContext> m_context;

    DECLARE_EVENT_TABLE()
};
