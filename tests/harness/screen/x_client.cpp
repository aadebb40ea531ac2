/*
 * Looks at and drives an X display over one Xlib connection, held from constructor to destructor.
 * Window searches walk the tree below the root and then filter what they find by the properties
 * read from each window. Windows may vanish between two calls, so X errors are swallowed and a
 * failed read comes back as an empty value, zero or false. Actions end in a sync, which proves
 * that the server has handled the request, not that a window manager or program has acted on it.
 * Repaints are timed through the DAMAGE extension, whose one damage object is kept between calls.
 */
#include "screen/x_client.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace harness {
namespace {

// Whole-property read; the caller frees nothing.
std::vector<unsigned char> readProperty(Display* display, Window window, Atom property, Atom type,
                                        int* format = nullptr)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> bytes;
    // The length counts 32-bit units, so up to 256 KiB is read and a longer value is cut there. A
    // property that is missing or of another type, or a window that is gone, gives no bytes.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType,
                           &actualFormat, &count, &after, &data) == Success &&
        data) {
        // Xlib hands out format 32 items as C longs, whatever their size: where a long has 8
        // bytes, three items fill 24 bytes, not 12.
        const size_t unit =
            actualFormat == 32 ? sizeof(long) : static_cast<size_t>(actualFormat / 8);
        bytes.assign(data, data + count * unit);
        XFree(data);
    }
    if (format)
        *format = actualFormat;
    return bytes;
}

std::vector<long> readLongs(Display* display, Window window, Atom property, Atom type)
{
    const auto bytes = readProperty(display, window, property, type);
    std::vector<long> values(bytes.size() / sizeof(long));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = reinterpret_cast<const long*>(bytes.data())[i];
    return values;
}

// One colour channel of a TrueColor pixel, scaled to 0..255 whatever its
// width (8 bits on 24-bit displays, 5 or 6 on 16-bit ones).
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    // An empty mask would never show a low bit, and the loop below would not end.
    if (!mask)
        return 0;
    while (!(mask & 1)) {
        mask >>= 1;
        pixel >>= 1;
    }
    // A 16-bit display's red mask 0xF800 has become 0x1F here, so a channel value of 16 gives 16 *
    // 255 / 31 = 131, and the full 31 gives 255.
    return static_cast<std::uint8_t>((pixel & mask) * 255 / mask);
}

// Takes ownership of `shot`; TrueColor, as Xvfb and XWayland give.
Image toImage(XImage* shot)
{
    Image image;
    // A failed XGetImage arrives as null and becomes an empty image, so callers need no check of
    // their own before the call.
    if (!shot)
        return image;
    image.width = shot->width;
    image.height = shot->height;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.pixels[static_cast<size_t>(y) * image.width + x] = {
                channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                channel(pixel, shot->blue_mask)};
        }
    }
    // Frees the pixel data along with the structure, so `shot` must not be used after this.
    XDestroyImage(shot);
    return image;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0; // windows come and go while we look at them
}

} // namespace

XClient::XClient(const std::string& display)
{
    m_display = XOpenDisplay(display.c_str());
    // Throwing here means the destructor does not run, so it can count on an open connection.
    if (!m_display)
        throw std::runtime_error("cannot open display " + display);
    // The handler is set for the whole process, not just this connection, and outlives this
    // object. Xlib's default one would end the test at the first request for a vanished window.
    XSetErrorHandler(ignoreErrors);
}

XClient::~XClient()
{
    // The damage object belongs to the connection, so it goes while that is still open.
    if (m_damage)
        XDamageDestroy(m_display, m_damage);
    XCloseDisplay(m_display);
}

Window XClient::root() const
{
    return DefaultRootWindow(m_display);
}

void XClient::sync()
{
    XSync(m_display, False);
}

unsigned long XClient::atom(const char* name)
{
    return XInternAtom(m_display, name, False);
}

std::optional<std::string> XClient::windowManagerName()
{
    // The root's property names a helper window, which carries the manager's name. No such
    // property means no manager has announced itself; a manager without a readable name still
    // gives an empty string, not nullopt.
    const auto check = readLongs(m_display, root(), atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (check.empty())
        return std::nullopt;
    const auto name = readProperty(m_display, static_cast<Window>(check[0]), atom("_NET_WM_NAME"),
                                   atom("UTF8_STRING"));
    return std::string(name.begin(), name.end());
}

bool XClient::hasCompositingManager()
{
    // The selection's name ends in the screen number, so this asks about screen 0 only.
    return XGetSelectionOwner(m_display, atom("_NET_WM_CM_S0")) != None;
}

std::string XClient::title(Window window)
{
    auto name = readProperty(m_display, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    // Older programs set only WM_NAME. It is accepted here as plain STRING; in any other encoding
    // it reads as no title.
    if (name.empty())
        name = readProperty(m_display, window, XA_WM_NAME, XA_STRING);
    return std::string(name.begin(), name.end());
}

std::string XClient::windowClass(XWindow window)
{
    const auto bytes = readProperty(m_display, window, XA_WM_CLASS, XA_STRING);
    std::string text(bytes.begin(), bytes.end());
    const auto split = text.find('\0');
    // The property holds two null-terminated strings: "xterm\0XTerm\0" turns into "xterm/XTerm\0",
    // and the loop below drops the null left at the end.
    if (split != std::string::npos)
        text[split] = '/';
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

bool XClient::isViewable(Window window)
{
    XWindowAttributes attributes;
    // Viewable means that the window and all its ancestors are mapped, so a window inside an
    // unmapped frame does not count.
    return XGetWindowAttributes(m_display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

bool XClient::isManaged(Window window)
{
    // The property's type is the WM_STATE atom as well, hence the same atom twice in the read.
    const Atom wmState = atom("WM_STATE");
    return !readProperty(m_display, window, wmState, wmState).empty();
}

bool XClient::isMinimised(Window window)
{
    const Atom wmState = atom("WM_STATE");
    const auto state = readLongs(m_display, window, wmState, wmState);
    return !state.empty() && state[0] == IconicState;
}

namespace {

// A window's children, bottom to top; none where the window is gone.
std::vector<Window> childrenOf(Display* display, Window window)
{
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parentReturn, &children, &count))
        return {};
    std::vector<Window> out(children, children + count);
    if (children)
        XFree(children);
    return out;
}

} // namespace

std::vector<XWindow> XClient::candidateClients()
{
    // Client windows sit directly under the root without a window manager,
    // and one or two levels down (in its frames) with one.
    std::vector<XWindow> all;
    // Goes level by level: the root's children, grandchildren and great-grandchildren, the root
    // itself left out. Shallower windows come first in the result, and frames are among them, so
    // callers must filter.
    std::vector<Window> pending = {root()};
    for (int depth = 0; depth < 3 && !pending.empty(); ++depth) {
        std::vector<Window> next;
        for (Window parent : pending) {
            const auto children = childrenOf(m_display, parent);
            next.insert(next.end(), children.begin(), children.end());
        }
        all.insert(all.end(), next.begin(), next.end());
        pending = std::move(next);
    }
    return all;
}

pid_t XClient::ownerOf(XWindow window)
{
    const auto owner = readLongs(m_display, window, atom("_NET_WM_PID"), XA_CARDINAL);
    return owner.empty() ? 0 : static_cast<pid_t>(owner[0]);
}

std::set<pid_t> XClient::owners()
{
    std::set<pid_t> found;
    for (const XWindow candidate : candidateClients()) {
        if (isViewable(candidate) && !title(candidate).empty())
            if (const pid_t owner = ownerOf(candidate))
                found.insert(owner);
    }
    return found;
}

bool XClient::ownedBy(XWindow window, pid_t pid)
{
    // ownerOf gives 0 for a window that names no process, so a pid of 0 would otherwise match all
    // of those.
    return pid != 0 && ownerOf(window) == pid;
}

Window XClient::findWindow(const std::string& wanted, std::optional<pid_t> pid,
                           std::chrono::milliseconds native, std::chrono::milliseconds pause)
{
    Window found = 0;
    auto search = [&] {
        for (const XWindow candidate : candidateClients()) {
            // The loop does not stop at a match: a later one replaces it, so the deepest level
            // wins, where a client lies inside a frame that bears the same title.
            if (title(candidate) != wanted || (pid && !ownedBy(candidate, *pid)))
                continue;
            // A client the window manager has taken on, or one that is
            // simply mapped where there is no manager.
            if (isManaged(candidate) || isViewable(candidate))
                found = candidate;
        }
        return found != 0;
    };
    // The result can be ignored, as `found` stays 0 when the time runs out.
    waitFor(search, native, pause);
    return found;
}

Rect XClient::geometry(Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a frame, so the window's
    // own origin is translated instead. A borderless client at (4, 24) inside a borderless frame
    // at (100, 100) gives (104, 124).
    XTranslateCoordinates(m_display, window, root(), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

std::optional<FrameExtents> XClient::frameExtents(Window window)
{
    const auto values = readLongs(m_display, window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
    // The property lists left, right, top and bottom, in that order; fewer than four values count
    // as none.
    if (values.size() < 4)
        return std::nullopt;
    return FrameExtents{values[0], values[1], values[2], values[3]};
}

Image XClient::capture(const Rect& area)
{
    // The server refuses an area that reaches beyond the root rather than clipping it, and the
    // result is then an empty image.
    return toImage(XGetImage(m_display, root(), area.x, area.y, static_cast<unsigned>(area.width),
                             static_cast<unsigned>(area.height), AllPlanes, ZPixmap));
}

Image XClient::captureWindow(XWindow window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    return toImage(XGetImage(m_display, window, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
}

XWindow XClient::largestChild(XWindow window)
{
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XWindow largest = 0;
    // Starts below any real area, so the first readable child is taken. Only a strictly larger one
    // replaces it: of 100x50, 80x70 and 70x80, the second is kept.
    long largestArea = -1;
    if (!XQueryTree(m_display, window, &rootReturn, &parentReturn, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, children[i], &attributes))
            continue;
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > largestArea) {
            largestArea = area;
            largest = children[i];
        }
    }
    if (children)
        XFree(children);
    return largest;
}

XWindow XClient::descendantOfSize(XWindow top, int width, int height)
{
    // A stack makes this a depth-first walk that tries the topmost child first. A window's
    // children are queued before it is judged, and `top` is never returned even if its size fits.
    std::vector<Window> pending = {top};
    while (!pending.empty()) {
        const Window parent = pending.back();
        pending.pop_back();
        const auto children = childrenOf(m_display, parent);
        pending.insert(pending.end(), children.begin(), children.end());
        XWindowAttributes attributes;
        if (parent != top && XGetWindowAttributes(m_display, parent, &attributes) &&
            attributes.map_state == IsViewable && attributes.width == width &&
            attributes.height == height)
            return parent;
    }
    return 0;
}

bool XClient::forceRepaint(XWindow window, std::chrono::milliseconds native)
{
    // The extension is looked up at the first call; -1 marks that this has not happened yet.
    if (m_damageEventBase < 0) {
        int errorBase = 0;
        if (!XDamageQueryExtension(m_display, &m_damageEventBase, &errorBase))
            throw std::runtime_error("the X server has no DAMAGE extension");
    }
    // One window is watched at a time. Repeated calls for the same window reuse its damage object,
    // and a call for another replaces it.
    if (m_damaged != window) {
        if (m_damage)
            XDamageDestroy(m_display, m_damage);
        m_damage = XDamageCreate(m_display, window, XDamageReportNonEmpty);
        m_damaged = window;
    }
    // Forget damage from before, so that only the repaint asked for counts.
    // The region is emptied after the old events are dropped: the server
    // reports only a region turning from empty to non-empty, so emptying it
    // first would lose this repaint's report whenever a late part of the
    // last repaint landed in between (its report dropped, the region left
    // non-empty).
    XSync(m_display, False);
    // This drops every queued event on the connection, not just damage reports.
    while (XPending(m_display)) {
        XEvent stale;
        XNextEvent(m_display, &stale);
    }
    XDamageSubtract(m_display, m_damage, None, None);
    // Zero width and height reach to the window's far edges, and True asks for the Expose events
    // that make its owner draw.
    XClearArea(m_display, window, 0, 0, 0, 0, True);
    XFlush(m_display);
    // Sleep on the connection rather than poll, so that thousands of
    // repaints cost the program's time, not ours.
    const auto deadline = std::chrono::steady_clock::now() + bound(native);
    for (;;) {
        // Xlib's own queue is emptied before sleeping: an event already read from the socket would
        // not wake poll, and the wait would run to its deadline.
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_damageEventBase + XDamageNotify)
                return true;
        }
        // Rounds down, so less than a millisecond left ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        struct pollfd connection = {ConnectionNumber(m_display), POLLIN, 0};
        // The return value does not matter: after an event, a timeout or a signal, the loop looks
        // at the queue and the time left again.
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

std::vector<XWindow> XClient::otherWindowsOf(pid_t pid, XWindow except)
{
    std::vector<XWindow> found;
    for (const XWindow candidate : candidateClients()) {
        if (candidate != except && ownedBy(candidate, pid) && isViewable(candidate) &&
            !title(candidate).empty())
            found.push_back(candidate);
    }
    return found;
}

XWindow XClient::activeWindow()
{
    const auto values = readLongs(m_display, root(), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    // 0 both where no manager keeps the property and where it says that no window is active.
    return values.empty() ? 0 : static_cast<XWindow>(values[0]);
}

void XClient::movePointer(int x, int y)
{
    // Screen -1 stands for the one the pointer is on.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

void XClient::tapKey(const char* keysymName)
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XSync(m_display, False);
}

void XClient::focus(Window window)
{
    // The server refuses the focus to a window that is not viewable, and that error is swallowed,
    // so the window must be mapped first.
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
}

void XClient::tapKeys(const std::vector<const char*>& keysymNames)
{
    std::vector<KeyCode> codes;
    for (const char* name : keysymNames)
        codes.push_back(XKeysymToKeycode(m_display, XStringToKeysym(name)));
    for (const KeyCode code : codes)
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    // In reverse, a modifier outlasts the key it modifies: Alt down, F4 down, F4 up, Alt up.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(m_display, *code, False, CurrentTime);
    XSync(m_display, False);
}

void XClient::resize(Window window, int width, int height)
{
    // A window manager may intercept this request and apply it later or change it, so the new size
    // need not be in place on return. Both sizes must be above zero.
    XResizeWindow(m_display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(m_display, False);
}

void XClient::move(Window window, int x, int y)
{
    // The coordinates count from the window's parent, which is the root only where no frame holds
    // the window.
    XMoveWindow(m_display, window, x, y);
    XSync(m_display, False);
}

void XClient::expose(Window window)
{
    // Unlike forceRepaint, this does not wait for the program to draw.
    XClearArea(m_display, window, 0, 0, 0, 0, True);
    XSync(m_display, False);
}

void XClient::minimise(Window window)
{
    // This only sends a request to the window manager, so without one nothing happens; isMinimised
    // tells when it has been carried out.
    XIconifyWindow(m_display, window, DefaultScreen(m_display));
    XSync(m_display, False);
}

void XClient::activate(Window window)
{
    sendRootMessage(window, "_NET_ACTIVE_WINDOW", 2 /* from a pager, as a user's click */);
}

void XClient::setMaximised(Window window, bool maximised)
{
    // 1 adds the states and 0 removes them. Both directions travel in one message, so the manager
    // can change them together.
    sendRootMessage(window, "_NET_WM_STATE", maximised ? 1 : 0,
                    static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                    static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ")));
}

bool XClient::isMaximised(Window window)
{
    const auto states = readLongs(m_display, window, atom("_NET_WM_STATE"), XA_ATOM);
    int found = 0;
    for (long state : states) {
        if (static_cast<Atom>(state) == atom("_NET_WM_STATE_MAXIMIZED_VERT") ||
            static_cast<Atom>(state) == atom("_NET_WM_STATE_MAXIMIZED_HORZ"))
            ++found;
    }
    // A window maximised in one direction only has one of the two states and does not count.
    return found == 2;
}

void XClient::closeViaWindowManager(Window window)
{
    // The time comes first and the source (2, a pager) second, the other way round from
    // _NET_ACTIVE_WINDOW.
    sendRootMessage(window, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

void XClient::sendDeleteWindow(Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, which may still decline to close.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XSync(m_display, False);
}

void XClient::sendRootMessage(Window window, const char* type, long d0, long d1, long d2)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = d0;
    event.xclient.data.l[1] = d1;
    event.xclient.data.l[2] = d2;
    // The event goes to the root while its window field names the client. The two masks pick out
    // whoever manages the root's children, so without a window manager nobody receives it.
    XSendEvent(m_display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(m_display, False);
}

bool checkInChildProcess(const std::function<bool()>& check)
{
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // Replaces Xlib's own exit on a lost server, which would run the exit handlers inherited
        // from the test. The code 2 counts as a failed check, like any code but 0.
        XSetIOErrorHandler([](Display*) -> int { _exit(2); });
        // _exit leaves out those handlers and the flushing of copied output buffers, which the
        // parent will still do itself.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is taken up again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace harness
