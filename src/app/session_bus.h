// Where no D-Bus session bus runs (ssh -X, a bare X server, a fresh Xorg),
// GTK's accessibility bridge would start one of its own, with the
// accessibility bus and registry on it, through D-Bus's autolaunch: four
// processes that outlive the program and hold its X display open, so that
// ssh never returns. A desktop session has its bus, and keeps its
// accessibility as every other program's.
#pragma once

// Before the toolkit starts: leaves the accessibility bridge off where no
// session bus runs, unless the person has said otherwise.
void StartNoSessionBusOfOurOwn();
