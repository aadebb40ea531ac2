// Loaded ahead of the GL library into the program under test: an X server
// that refuses chosen GLX requests. OPENGL_TEST_REFUSE is CALL:ERROR, where
// CALL is create (every way to make a context), make-current or swap, and
// ERROR names the X error the server answers with. The error reaches the
// program through Xlib's own error path, as a server's answer does, and the
// call fails as a refused one does. An ERROR of core-BadWindow instead
// answers with an error of a core request, which must stay fatal.
#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <string>

#include <GL/glx.h>
// Xlib's internals, for its error path; last, as they define min and max.
#include <X11/Xlibint.h>

namespace {

struct Refusal {
    std::string call;
    std::string error;
};

const Refusal& refusal()
{
    static const Refusal chosen = [] {
        const char* value = std::getenv("OPENGL_TEST_REFUSE");
        const std::string text = value ? value : "";
        const auto colon = text.find(':');
        if (colon == std::string::npos)
            return Refusal{};
        return Refusal{text.substr(0, colon), text.substr(colon + 1)};
    }();
    return chosen;
}

// Answers the request just made with the chosen error; true where `call`
// is the one refused.
bool refused(Display* display, const char* call, int minorCode, XID resource)
{
    const Refusal& chosen = refusal();
    if (chosen.call != call)
        return false;
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(display, "GLX", &opcode, &firstEvent, &firstError))
        std::abort();
    // Codes past the extension's first error are GLX's own.
    static const std::map<std::string, int> glxErrors = {
        {"GLXBadContext", 0}, {"GLXBadDrawable", 2}, {"GLXUnsupportedPrivateRequest", 8}};
    static const std::map<std::string, int> coreErrors = {
        {"BadRequest", BadRequest}, {"BadMatch", BadMatch}, {"BadAlloc", BadAlloc}};
    xError error = {};
    error.type = X_Error;
    error.resourceID = static_cast<CARD32>(resource);
    error.minorCode = static_cast<CARD16>(minorCode);
    error.majorCode = static_cast<CARD8>(opcode);
    if (glxErrors.count(chosen.error)) {
        error.errorCode = static_cast<BYTE>(firstError + glxErrors.at(chosen.error));
    } else if (coreErrors.count(chosen.error)) {
        error.errorCode = static_cast<BYTE>(coreErrors.at(chosen.error));
    } else if (chosen.error == "core-BadWindow") {
        error.errorCode = BadWindow;
        error.majorCode = X_GetGeometry;
        error.minorCode = 0;
    } else {
        std::abort();
    }
    LockDisplay(display);
    error.sequenceNumber = static_cast<CARD16>(display->request);
    _XError(display, &error);
    UnlockDisplay(display);
    return true;
}

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// X_GLX request numbers, as the server names them in its errors.
extern "C" {

GLXContext glXCreateContext(Display* display, XVisualInfo* visual, GLXContext share, Bool direct)
{
    if (refused(display, "create", 3, 0))
        return nullptr;
    return next<decltype(&glXCreateContext)>("glXCreateContext")(display, visual, share, direct);
}

GLXContext glXCreateNewContext(Display* display, GLXFBConfig config, int type, GLXContext share,
                               Bool direct)
{
    if (refused(display, "create", 24, 0))
        return nullptr;
    return next<decltype(&glXCreateNewContext)>("glXCreateNewContext")(display, config, type, share,
                                                                       direct);
}

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

GLXContext glXCreateContextAttribsARB(Display* display, GLXFBConfig config, GLXContext share,
                                      Bool direct, const int* attributes)
{
    if (refused(display, "create", 34, 0))
        return nullptr;
    // Only the GL library's own lookup gives the real one.
    const auto lookUp = next<decltype(&glXGetProcAddressARB)>("glXGetProcAddressARB");
    auto real = reinterpret_cast<CreateContextAttribs>(
        lookUp(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    return real(display, config, share, direct, attributes);
}

Bool glXMakeCurrent(Display* display, GLXDrawable drawable, GLXContext context)
{
    if (context && refused(display, "make-current", 5, drawable))
        return False;
    return next<decltype(&glXMakeCurrent)>("glXMakeCurrent")(display, drawable, context);
}

Bool glXMakeContextCurrent(Display* display, GLXDrawable draw, GLXDrawable read, GLXContext context)
{
    if (context && refused(display, "make-current", 26, draw))
        return False;
    return next<decltype(&glXMakeContextCurrent)>("glXMakeContextCurrent")(display, draw, read,
                                                                           context);
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    if (refused(display, "swap", 11, drawable))
        return;
    next<decltype(&glXSwapBuffers)>("glXSwapBuffers")(display, drawable);
}

// What a library asks for by name must be refused alike.
__GLXextFuncPtr glXGetProcAddressARB(const GLubyte* name)
{
    const char* text = reinterpret_cast<const char*>(name);
    static const std::map<std::string, __GLXextFuncPtr> wrapped = {
        {"glXCreateContext", reinterpret_cast<__GLXextFuncPtr>(&glXCreateContext)},
        {"glXCreateNewContext", reinterpret_cast<__GLXextFuncPtr>(&glXCreateNewContext)},
        {"glXCreateContextAttribsARB",
         reinterpret_cast<__GLXextFuncPtr>(&glXCreateContextAttribsARB)},
        {"glXMakeCurrent", reinterpret_cast<__GLXextFuncPtr>(&glXMakeCurrent)},
        {"glXMakeContextCurrent", reinterpret_cast<__GLXextFuncPtr>(&glXMakeContextCurrent)},
        {"glXSwapBuffers", reinterpret_cast<__GLXextFuncPtr>(&glXSwapBuffers)}};
    if (wrapped.count(text))
        return wrapped.at(text);
    return next<decltype(&glXGetProcAddressARB)>("glXGetProcAddressARB")(name);
}

__GLXextFuncPtr glXGetProcAddress(const GLubyte* name)
{
    return glXGetProcAddressARB(name);
}
}
