// Compiled into each test program with the slowdown of the build it drives
// (OPENGL_TEST_SLOWDOWN, OPENGL_TEST_SLOWDOWN_NAME).
#include "process/bounds.h"
#include "process/rerun_note.h"

namespace harness {

// Every test program tells how to run a failed case again.
[[maybe_unused]] const bool kRerunNoted = noteHowToRerun();

int slowdown()
{
    return OPENGL_TEST_SLOWDOWN;
}

const char* slowdownName()
{
    return OPENGL_TEST_SLOWDOWN_NAME;
}

} // namespace harness
