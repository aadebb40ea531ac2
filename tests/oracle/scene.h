// The scene, call for call what opengl-test draws per frame: the tests' one
// copy of it, kept apart from the program's own (src/view/scene.cpp) on
// purpose, so that a fault in that copy shows as a difference from this
// one. The bare GLX program draws it for the tests, and the benchmark's
// floors draw it too, so that they differ from the program only in what
// sits around the scene.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>

namespace oracle {

inline void draw(GLUquadric* quadric)
{
    static const GLfloat light_ambient[] = {0.0f, 0.0f, 1.0f, 1.0f};
    static const GLfloat light_diffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const GLfloat light_specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const GLfloat light_position[] = {1.0f, 1.0f, 1.0f, 0.0f};
    glClearColor(0, 0, 0, 0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, light_specular);
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    gluQuadricNormals(quadric, GLU_SMOOTH);
    gluQuadricDrawStyle(quadric, GLU_FILL);
    gluQuadricOrientation(quadric, GLU_OUTSIDE);
    gluQuadricTexture(quadric, GL_FALSE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 10);
    gluLookAt(2, 2, 2, 0, 0, 0, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glColor3f(0.5f, 0.5f, 0.5f);
    gluSphere(quadric, 1.0, 10, 10);
    glFlush();
}

} // namespace oracle
