// A test's own connection to the X display: it finds windows, reads the
// screen, and acts as a user or window manager would (pointer, keys,
// resize, minimise, maximise, close).
#pragma once

#include "screen/image.h"
#include "process/process.h"
#include "screen/geometry.h"

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's own names (None, Bool, Status...) are macros that clash with test
// frameworks, so its header stays out of this one.
struct _XDisplay;

namespace harness {

using XWindow = unsigned long;

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    _XDisplay* display() const { return m_display; }
    XWindow root() const;
    void sync();

    std::optional<std::string> windowManagerName();
    // A compositing manager owns the screen (_NET_WM_CM_S0): what shows of
    // a window may be blended with what lies below it.
    bool hasCompositingManager();

    // A mapped top-level client window with this title (and, if given, this
    // owning process), waited for up to bound(native); 0 when none appeared.
    XWindow findWindow(const std::string& title, std::optional<pid_t> pid,
                       std::chrono::milliseconds native = kReply,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(10));
    bool isViewable(XWindow window);
    // Taken on by the window manager (it has set WM_STATE).
    bool isManaged(XWindow window);
    // Iconic, as the window manager says: compositing ones keep a
    // minimised window mapped, to draw its thumbnail.
    bool isMinimised(XWindow window);
    std::string title(XWindow window);
    // WM_CLASS as "instance/class".
    std::string windowClass(XWindow window);

    // The window's inside, in root coordinates.
    Rect geometry(XWindow window);
    std::optional<FrameExtents> frameExtents(XWindow window);

    // What the screen shows where `area` lies.
    Image capture(const Rect& area);
    // What a window itself holds, for servers whose root shows nothing
    // (a rootless XWayland).
    Image captureWindow(XWindow window);

    // The largest child of a client window: the canvas's own X window.
    XWindow largestChild(XWindow window);
    // A viewable window anywhere under `top` with exactly this size, 0 if
    // none: where a viewer program shows a remote screen at one to one.
    XWindow descendantOfSize(XWindow top, int width, int height);
    // Makes the server expose `window` and waits until its owner has drawn
    // into it again. False if nothing was drawn within bound(native).
    bool forceRepaint(XWindow window, std::chrono::milliseconds native = kReply);
    // The viewable top-level windows of a process, apart from `except`.
    std::vector<XWindow> otherWindowsOf(pid_t pid, XWindow except);
    // The process the window names as its own (_NET_WM_PID); 0 where it
    // names none.
    pid_t ownerOf(XWindow window);
    // The processes that viewable, titled clients name as their own.
    std::set<pid_t> owners();
    XWindow activeWindow();

    void movePointer(int x, int y);
    void tapKey(const char* keysymName);
    // Presses keys in order and releases them in reverse: a chord (Alt+F4).
    void tapKeys(const std::vector<const char*>& keysymNames);
    void resize(XWindow window, int width, int height);
    // Its top left corner to (x, y) of the screen, where no window manager
    // places it.
    void move(XWindow window, int x, int y);
    // The whole window exposed, as when a window over it goes away: its
    // program is asked to draw it again.
    void expose(XWindow window);
    void minimise(XWindow window);
    void activate(XWindow window);
    // Gives a window the keyboard focus directly, where no window manager
    // would do it.
    void focus(XWindow window);
    void setMaximised(XWindow window, bool maximised);
    bool isMaximised(XWindow window);
    // What a window manager's close button does.
    void closeViaWindowManager(XWindow window);
    // The protocol message a window manager would send, for displays without one.
    void sendDeleteWindow(XWindow window);

private:
    // Every window down to the depth where window managers put clients.
    std::vector<XWindow> candidateClients();
    bool ownedBy(XWindow window, pid_t pid);
    void sendRootMessage(XWindow window, const char* type, long d0, long d1 = 0, long d2 = 0);
    unsigned long atom(const char* name);

    _XDisplay* m_display = nullptr;
    int m_damageEventBase = -1;
    XWindow m_damaged = 0;
    unsigned long m_damage = 0;
};

// Runs `check` in a child process, where any X connection it opens is its
// own: a server that dies under it ends the child, not the test (Xlib ends
// a process whose server goes away). Whether the check ran and passed.
bool checkInChildProcess(const std::function<bool()>& check);

} // namespace harness
