// An X server may refuse any GLX request, at any time: a nested or remote
// server that offers GLX in name only, a context lost under the program.
// Such a refusal is the display's, not a fault of the program, so it is
// told to the person and survived instead of ending the process.
#pragma once

// Once the toolkit has opened its display and before anything asks GLX:
// from then on an X error of a GLX request is written to the terminal (each
// kind once) and the call that caused it simply fails; every other X error
// still goes to the toolkit's own handler. Does nothing where the display
// is not X11 or offers no GLX.
void SurviveRefusedGlxRequests();
