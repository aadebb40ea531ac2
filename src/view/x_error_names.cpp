/*
 * Turns the bare numbers an X error carries into names a person can read in a terminal message.
 * Two lookups share the constant tables here: one takes an error code together with the first
 * error code the server gave GLX, the other takes a GLX minor opcode. Each tries its ranges in
 * turn, subtracts the first number of the range to get an index, and falls back to a text holding
 * the number itself, so a caller gets something printable for any input. No state is kept and no X
 * call is made, so call order does not matter.
 */
#include "x_error_names.h"

#include <array>

namespace {

// In the order of their codes, from 1 (core) and from the extension's
// first error (GLX).
constexpr std::array<const char*, 17> kCoreErrors = {
    "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",          "BadCursor",
    "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",         "BadColor",
    "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};

// Held as offsets, since the server picks the extension's first error code at run time. The
// declared size has to match the number of names: with too few, the last entries would be null
// pointers that pass the range check and reach std::string, while too many would not compile. The
// same goes for the other tables.
constexpr std::array<const char*, 14> kGlxErrors = {
    "GLXBadContext",       "GLXBadContextState", "GLXBadDrawable",
    "GLXBadPixmap",        "GLXBadContextTag",   "GLXBadCurrentWindow",
    "GLXBadRenderRequest", "GLXBadLargeRequest", "GLXUnsupportedPrivateRequest",
    "GLXBadFBConfig",      "GLXBadPbuffer",      "GLXBadCurrentDrawable",
    "GLXBadWindow",        "GLXBadProfileARB"};

// GLX's own requests, from 1.
constexpr std::array<const char*, 35> kGlxRequests = {"Render",
                                                      "RenderLarge",
                                                      "CreateContext",
                                                      "DestroyContext",
                                                      "MakeCurrent",
                                                      "IsDirect",
                                                      "QueryVersion",
                                                      "WaitGL",
                                                      "WaitX",
                                                      "CopyContext",
                                                      "SwapBuffers",
                                                      "UseXFont",
                                                      "CreateGLXPixmap",
                                                      "GetVisualConfigs",
                                                      "DestroyGLXPixmap",
                                                      "VendorPrivate",
                                                      "VendorPrivateWithReply",
                                                      "QueryExtensionsString",
                                                      "QueryServerString",
                                                      "ClientInfo",
                                                      "GetFBConfigs",
                                                      "CreatePixmap",
                                                      "DestroyPixmap",
                                                      "CreateNewContext",
                                                      "QueryContext",
                                                      "MakeContextCurrent",
                                                      "CreatePbuffer",
                                                      "DestroyPbuffer",
                                                      "GetDrawableAttributes",
                                                      "ChangeDrawableAttributes",
                                                      "CreateWindow",
                                                      "DestroyWindow",
                                                      "SetClientInfoARB",
                                                      "CreateContextAttribsARB",
                                                      "SetClientInfo2ARB"};

// GL's single requests, which an indirect context sends for the GL calls
// that answer, from 101.
constexpr int kFirstSingle = 101;
// Position is meaning here: the entry at index i names minor opcode 101 + i, so the 60 names cover
// 101 to 160. A name left out or put in the middle would shift every later one onto the wrong
// opcode with no error from the compiler.
constexpr std::array<const char*, 60> kSingles = {"NewList",
                                                  "EndList",
                                                  "DeleteLists",
                                                  "GenLists",
                                                  "FeedbackBuffer",
                                                  "SelectBuffer",
                                                  "RenderMode",
                                                  "Finish",
                                                  "PixelStoref",
                                                  "PixelStorei",
                                                  "ReadPixels",
                                                  "GetBooleanv",
                                                  "GetClipPlane",
                                                  "GetDoublev",
                                                  "GetError",
                                                  "GetFloatv",
                                                  "GetIntegerv",
                                                  "GetLightfv",
                                                  "GetLightiv",
                                                  "GetMapdv",
                                                  "GetMapfv",
                                                  "GetMapiv",
                                                  "GetMaterialfv",
                                                  "GetMaterialiv",
                                                  "GetPixelMapfv",
                                                  "GetPixelMapuiv",
                                                  "GetPixelMapusv",
                                                  "GetPolygonStipple",
                                                  "GetString",
                                                  "GetTexEnvfv",
                                                  "GetTexEnviv",
                                                  "GetTexGendv",
                                                  "GetTexGenfv",
                                                  "GetTexGeniv",
                                                  "GetTexImage",
                                                  "GetTexParameterfv",
                                                  "GetTexParameteriv",
                                                  "GetTexLevelParameterfv",
                                                  "GetTexLevelParameteriv",
                                                  "IsEnabled",
                                                  "IsList",
                                                  "Flush",
                                                  "AreTexturesResident",
                                                  "DeleteTextures",
                                                  "GenTextures",
                                                  "IsTexture",
                                                  "GetColorTable",
                                                  "GetColorTableParameterfv",
                                                  "GetColorTableParameteriv",
                                                  "GetConvolutionFilter",
                                                  "GetConvolutionParameterfv",
                                                  "GetConvolutionParameteriv",
                                                  "GetSeparableFilter",
                                                  "GetHistogram",
                                                  "GetHistogramParameterfv",
                                                  "GetHistogramParameteriv",
                                                  "GetMinmax",
                                                  "GetMinmaxParameterfv",
                                                  "GetMinmaxParameteriv",
                                                  "GetCompressedTexImage"};

} // namespace

// The second argument is the base that XQueryExtension reports for GLX, not an error in itself.
// The result is a string of its own, so the caller may hold it while it builds its message.
std::string XErrorName(int code, int glxFirstError)
{
    // Core codes are the same on every server, so they need no base. Code 0 stands for no error
    // and has no entry, hence the shift by one: 8 reads index 7, BadMatch.
    if (code >= 1 && code <= static_cast<int>(kCoreErrors.size()))
        return kCoreErrors[code - 1];
    // With a first error of 160, code 169 gives 9, GLXBadFBConfig, and code 150 gives -10, which
    // the lower bound turns away before it can index the table. A base of 0 counts as not known;
    // without that test code 0 would come out as GLXBadContext.
    const int glx = code - glxFirstError;
    if (glxFirstError > 0 && glx >= 0 && glx < static_cast<int>(kGlxErrors.size()))
        return kGlxErrors[glx];
    // Reached by errors of other extensions too, as a GLX request may be refused with any code.
    return "error " + std::to_string(code);
}

// Minor opcodes lie in two separate runs, 1 to 35 and 101 to 160, each with its own table and its
// own prefix.
std::string GlxRequestName(int minor)
{
    // Opcode 5 reads index 4 and gives X_GLXMakeCurrent. The numbers that glx_refusals.cpp tests
    // for, such as 3, 24 and 34 for making a context, count from 1 in the same way.
    if (minor >= 1 && minor <= static_cast<int>(kGlxRequests.size()))
        return std::string("X_GLX") + kGlxRequests[minor - 1];
    // Opcode 111 gives 10, X_GLsop_ReadPixels. Opcodes in the gap, 36 to 100, come out negative,
    // as does 0, and fail the lower bound.
    const int single = minor - kFirstSingle;
    if (single >= 0 && single < static_cast<int>(kSingles.size()))
        return std::string("X_GLsop_") + kSingles[single];
    // Keeping the number lets two unnamed requests still be told apart in the messages.
    return "GLX request " + std::to_string(minor);
}
