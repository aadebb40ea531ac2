// Names of X errors and GLX requests as the protocol documents them, for
// telling a person what was refused. Xlib's own texts are not used: they
// are read under locks that are not to be taken while Xlib hands over an
// error, and its database names GLX's requests only by number on some
// systems.
#pragma once

#include <string>

// The name of error `code`, where GLX's errors start at `glxFirstError`:
// "BadMatch", "GLXBadContext", or "error 200" for another extension's.
std::string XErrorName(int code, int glxFirstError);

// The name of GLX request `minor`: "X_GLXSwapBuffers", "X_GLsop_GetString",
// or "GLX request 99" for one the protocol does not name.
std::string GlxRequestName(int minor);
