// The scene: one sphere of radius 1 at the origin, lit from the viewer's
// side by a white directional light with a blue ambient term, seen from
// (2, 2, 2) through a fixed square frustum. All state is set anew per frame.
#include "net_canvas.h"

#include <GL/gl.h>
#include <GL/glu.h>

static GLfloat light_ambient[] = {0.0f, 0.0f, 1.0f, 1.0f};
static GLfloat light_diffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
static GLfloat light_specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
static GLfloat light_position[] = {1.0f, 1.0f, 1.0f, 0.0f};
static GLfloat sphere_radius = 1.0f;
static GLint sphere_slices = 10;
static GLint sphere_stacks = 10;
static GLUquadricObj* quadric = nullptr;

void NetCanvas::InitGL()
{
    SetCurrent();
    glClearColor(0, 0, 0, 0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, light_specular);
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);

    // One quadric serves every frame: a new one per frame would leak one
    // object per repaint, and all of them carry the same four settings.
    if (!quadric)
        quadric = gluNewQuadric();
    if (!quadric)
        return;
    gluQuadricNormals(quadric, GLU_SMOOTH);
    gluQuadricDrawStyle(quadric, GLU_FILL);
    gluQuadricOrientation(quadric, GLU_OUTSIDE);
    gluQuadricTexture(quadric, GL_FALSE);
}

void NetCanvas::Render()
{
    if (!SetCurrent())
        return;
    InitGL();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 10);
    gluLookAt(2, 2, 2, 0, 0, 0, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glColor3f(0.5f, 0.5f, 0.5f);
    if (quadric)
        gluSphere(quadric, sphere_radius, sphere_slices, sphere_stacks);
    glFlush();
    SwapBuffers();
}
