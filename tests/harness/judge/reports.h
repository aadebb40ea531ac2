// What a person does when the program reports a failed OpenGL check: reads
// the toolkit's dialog and answers it with its default, "Continue", until
// the frame is up with no dialog left.
#pragma once

#include "process/process.h"
#include "program/app_session.h"

#include <cstddef>

namespace harness {

struct ReportsAnswered {
    // The dialogs seen (stops counting at 10: they keep coming).
    std::size_t dialogs = 0;
    // The program's CPU over a second while the first dialog waits; -1
    // where none came. The program is the process that owns its windows
    // (AppSession::windowOwner), the one started or one started elsewhere.
    double cpuWhileDialogWaits = -1;
    // The frame on screen with no dialog of the program's over it.
    bool frameUp = false;
};
ReportsAnswered answerReports(AppSession& app);

// The CPU the process used over a second, once it comes to rest: it may
// first finish drawing what it shows (which takes a while where it is
// emulated); a busy loop never rests.
double cpuOverASecondAtRest(Process& process);
double cpuOverASecondAtRest(pid_t pid);

} // namespace harness
