// The toolkit's own floor: the same scene drawn through GLX in a bare GTK 3
// window, with no wxWidgets in between. A GtkWindow holds one child with a
// native X window of the GLX visual; the child draws on "draw" only. What
// opengl-test costs beyond this is what the wxWidgets layer adds.
//   opengl-test-gtk-floor [client-width client-height]
#include "scene.h"

#include <GL/glx.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Canvas {
    Display* display = nullptr;
    XVisualInfo* visual = nullptr;
    GLXContext context = nullptr;
    GLUquadric* quadric = nullptr;
};

void OnRealize(GtkWidget* widget, Canvas* canvas)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    // GL needs an X window of its own, not a part of the parent's.
    gdk_window_ensure_native(window);
    canvas->context = glXCreateContext(canvas->display, canvas->visual, nullptr, True);
    glXMakeCurrent(canvas->display, GDK_WINDOW_XID(window), canvas->context);
    canvas->quadric = gluNewQuadric();
}

gboolean OnDraw(GtkWidget* widget, cairo_t*, Canvas* canvas)
{
    const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(widget));
    glXMakeCurrent(canvas->display, xid, canvas->context);
    const int scale = gtk_widget_get_scale_factor(widget);
    glViewport(0, 0, gtk_widget_get_allocated_width(widget) * scale,
               gtk_widget_get_allocated_height(widget) * scale);
    oracle::draw(canvas->quadric);
    glXSwapBuffers(canvas->display, xid);
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    const int width = argc > 2 ? std::atoi(argv[1]) : 600;
    const int height = argc > 2 ? std::atoi(argv[2]) : 600;
    gtk_init(nullptr, nullptr);

    Canvas canvas;
    GdkScreen* screen = gdk_screen_get_default();
    canvas.display = GDK_SCREEN_XDISPLAY(screen);
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_BUFFER_SIZE, 16, GLX_DEPTH_SIZE, 16, None};
    canvas.visual = glXChooseVisual(canvas.display, GDK_SCREEN_XNUMBER(screen), attributes);
    if (!canvas.visual) {
        std::fprintf(stderr, "no GLX visual\n");
        return 1;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "OpenGL Test");
    gtk_window_move(GTK_WINDOW(window), 100, 100);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_visual(area, gdk_x11_screen_lookup_visual(screen, canvas.visual->visualid));
    gtk_widget_set_app_paintable(area, TRUE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // GL presents its own back buffer; GTK's would hide it.
    gtk_widget_set_double_buffered(area, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(area, "realize", G_CALLBACK(OnRealize), &canvas);
    g_signal_connect(area, "draw", G_CALLBACK(OnDraw), &canvas);
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_widget_show_all(window);
    gtk_main();

    gluDeleteQuadric(canvas.quadric);
    glXMakeCurrent(canvas.display, None, nullptr);
    glXDestroyContext(canvas.display, canvas.context);
    XFree(canvas.visual);
    return 0;
}
