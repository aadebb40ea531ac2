// Where GTK and the window manager between them would not give the frame
// the place and outer size it was asked for, these put it right.
#pragma once

class wxFrame;

// Before the frame is first mapped: gives its unmapped window the asked
// position.
void KeepRequestedPosition(wxFrame* frame);

// Once the frame's window is made, before the event loop runs: of the
// changes to its window's properties, the frame is told only those to its
// decorations' size.
void HearOnlyDecorationChanges(wxFrame* frame);

// Once the frame is shown: if the toolkit could not learn the window
// manager's decorations before mapping, shrinks the client area by them
// once when they first arrive, so that the outside is the asked size.
void KeepRequestedOuterSize(wxFrame* frame);
