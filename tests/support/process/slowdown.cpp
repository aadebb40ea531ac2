// Compiled into each test program with the slowdown of the build it drives
// (OPENGL_TEST_SLOWDOWN, OPENGL_TEST_SLOWDOWN_NAME).
#include "process/bounds.h"

namespace support {

int slowdown()
{
    return OPENGL_TEST_SLOWDOWN;
}

const char* slowdownName()
{
    return OPENGL_TEST_SLOWDOWN_NAME;
}

} // namespace support
