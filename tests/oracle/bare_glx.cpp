// The oracle: the scene in a window of the size asked for, drawn with
// nothing but Xlib and GLX. What it shows at a size is what the program's
// canvas must show at that size, pixel for pixel, on the same display and
// driver; it is the benchmark's Xlib floor too, as no toolkit can start
// faster or draw more cheaply than this.
//   opengl-test-bare-glx [client-width client-height]
#include "scene.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void drawScene(Display* display, Window window, GLUquadric* quadric)
{
    oracle::draw(quadric);
    glXSwapBuffers(display, window);
}

} // namespace

int main(int argc, char** argv)
{
    const int width = argc > 2 ? std::atoi(argv[1]) : 600;
    const int height = argc > 2 ? std::atoi(argv[2]) : 600;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_BUFFER_SIZE, 16, GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (!visual) {
        std::fprintf(stderr, "no GLX visual\n");
        return 1;
    }
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes windowAttributes = {};
    windowAttributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    windowAttributes.event_mask = ExposureMask | StructureNotifyMask;
    const Window window = XCreateWindow(
        display, root, 100, 100, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
        visual->depth, InputOutput, visual->visual, CWColormap | CWEventMask, &windowAttributes);
    XStoreName(display, window, "OpenGL Test");
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const char title[] = "OpenGL Test";
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);

    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    XMapWindow(display, window);
    glXMakeCurrent(display, window, context);
    GLUquadric* quadric = gluNewQuadric();

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            drawScene(display, window, quadric);
        } else if (event.type == ConfigureNotify) {
            glViewport(0, 0, event.xconfigure.width, event.xconfigure.height);
        } else if (event.type == ClientMessage &&
                   static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
            break;
        }
    }
    gluDeleteQuadric(quadric);
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFree(visual);
    XCloseDisplay(display);
    return 0;
}
