// Where no D-Bus session bus runs (ssh -X, a bare X server, a fresh Xorg),
// GTK and its accessibility bridge would start one of their own, with the
// accessibility bus and registry on it, through D-Bus's autolaunch:
// processes that outlive the program and hold its X display open, so that
// ssh never returns. A desktop session has its bus, and keeps its
// accessibility as every other program's.
#pragma once

// Before the toolkit starts: where no session bus runs, tells the toolkit's
// libraries that there is none, and leaves the accessibility bridge off
// unless the person has said otherwise.
void StartNoSessionBusOfOurOwn();
