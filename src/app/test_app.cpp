// Start-up: the "OpenGL Test" frame filled by the sphere canvas.
#include "test_app.h"

#include "frame_geometry.h"
#include "glx_refusals.h"
#include "net_canvas.h"

#include <wx/frame.h>

IMPLEMENT_APP_NO_MAIN(TestApp)

bool TestApp::OnInit()
{
    // The canvas's first GLX requests go out as it is made.
    SurviveRefusedGlxRequests();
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
    HearOnlyDecorationChanges(frame);
    KeepRequestedPosition(frame);
    KeepRequestedOuterSize(frame);
    if (canvas)
        canvas->SetCurrent();
    return true;
}
