// Where a window is, and what its frame adds around it, in screen pixels:
// what X and Wine report of windows alike.
#pragma once

#include <optional>
#include <string>

namespace harness {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

// A window manager's decorations around a client window.
struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
};

// A frame's outside: its client area and the decorations the window manager
// reports around it, wherever it draws them (none where it reports none).
struct OuterFrame {
    Rect client;
    std::optional<FrameExtents> extents;

    Rect outer() const
    {
        const FrameExtents e = extents.value_or(FrameExtents{});
        return {client.x - static_cast<int>(e.left), client.y - static_cast<int>(e.top),
                client.width + static_cast<int>(e.left + e.right),
                client.height + static_cast<int>(e.top + e.bottom)};
    }
    bool decorated() const { return extents && extents->top > 0; }
    // "outer 600 x 600 at (100, 100), client 598 x 575, decorations 1/1/24/1"
    std::string describe() const
    {
        const Rect o = outer();
        const FrameExtents e = extents.value_or(FrameExtents{});
        return "outer " + std::to_string(o.width) + " x " + std::to_string(o.height) + " at (" +
               std::to_string(o.x) + ", " + std::to_string(o.y) + "), client " +
               std::to_string(client.width) + " x " + std::to_string(client.height) +
               (extents
                    ? ", decorations " + std::to_string(e.left) + "/" + std::to_string(e.right) +
                          "/" + std::to_string(e.top) + "/" + std::to_string(e.bottom)
                    : ", no decorations reported");
    }
};

} // namespace harness
