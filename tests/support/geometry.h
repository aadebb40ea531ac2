// Where a window is, and what its frame adds around it, in screen pixels:
// what X and Wine report of windows alike.
#pragma once

namespace support {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A window manager's decorations around a client window.
struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
};

} // namespace support
