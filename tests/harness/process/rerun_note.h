// A failed case ends with the command line that runs it alone again, and
// the environment the suite ran in, so that a log read after its machine is
// gone says how to reproduce what it shows.
#pragma once

namespace harness {

// Adds the note to this test program's failures; called once by each.
bool noteHowToRerun();

} // namespace harness
