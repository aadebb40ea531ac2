// The floor for the Windows benchmark: the same scene in a window of the
// same client size, drawn with nothing but Win32 and WGL. No toolkit can
// start faster or draw more cheaply on Windows, so the Windows build of
// opengl-test is measured against it.
//   opengl-test-win32-floor.exe [client-width client-height [child [current [throwaway]]]]
// child: drawn into a child window that fills the client area, the shape
// the program has (a frame holding a canvas); current: the context made
// current again for every frame, as the program's scene does; throwaway:
// two contexts made and dropped before the real one, as the toolkit's MSW
// canvas does to reach WGL's extensions (one in a hidden window of its own,
// one in the canvas). They tell what each costs under Wine from what the
// toolkit adds beyond them.
#include <windows.h>

#include "scene.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Floor {
    HDC dc = nullptr;
    HGLRC context = nullptr;
    GLUquadric* quadric = nullptr;
    bool currentEachFrame = false;
};

Floor g_floor;

// A context made current and dropped, as a program makes one to ask WGL
// for an extension's entry point.
void ThrowAwayContext(HDC dc, const char* entryPoint)
{
    HGLRC context = wglCreateContext(dc);
    if (!context)
        return;
    wglMakeCurrent(dc, context);
    wglGetProcAddress(entryPoint);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}

// The first of the two: in a hidden window of its own, whose pixel format
// (any one) is set only for it.
void ThrowAwayHiddenContext(HINSTANCE instance)
{
    HWND hidden =
        CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
    if (!hidden)
        return;
    HDC dc = GetDC(hidden);
    PIXELFORMATDESCRIPTOR format = {};
    SetPixelFormat(dc, 1, &format);
    ThrowAwayContext(dc, "wglChoosePixelFormatARB");
    ReleaseDC(hidden, dc);
    DestroyWindow(hidden);
}

bool MakeContext(HWND window, bool throwAway)
{
    g_floor.dc = GetDC(window);
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 24;
    format.cDepthBits = 16;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = ChoosePixelFormat(g_floor.dc, &format);
    if (!chosen || !SetPixelFormat(g_floor.dc, chosen, &format))
        return false;
    if (throwAway)
        ThrowAwayContext(g_floor.dc, "wglCreateContextAttribsARB");
    g_floor.context = wglCreateContext(g_floor.dc);
    if (!g_floor.context || !wglMakeCurrent(g_floor.dc, g_floor.context))
        return false;
    g_floor.quadric = gluNewQuadric();
    return g_floor.quadric != nullptr;
}

// The window OpenGL draws into: the top-level one, or the child.
LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        if (g_floor.currentEachFrame)
            wglMakeCurrent(g_floor.dc, g_floor.context);
        oracle::draw(g_floor.quadric);
        SwapBuffers(g_floor.dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_SIZE:
        glViewport(0, 0, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_DESTROY:
        if (!GetParent(window))
            PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The top-level window when a child draws: it keeps the child filling it.
LRESULT CALLBACK OnFrameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        if (HWND child = GetWindow(window, GW_CHILD))
            MoveWindow(child, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void Register(HINSTANCE instance, const wchar_t* name, WNDPROC procedure)
{
    WNDCLASSW windowClass = {};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = name;
    RegisterClassW(&windowClass);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    const int width = __argc > 2 ? std::atoi(__argv[1]) : 600;
    const int height = __argc > 2 ? std::atoi(__argv[2]) : 600;
    const bool inChild = __argc > 3 && std::strcmp(__argv[3], "child") == 0;
    g_floor.currentEachFrame = __argc > 4 && std::strcmp(__argv[4], "current") == 0;
    const bool throwAway = __argc > 5 && std::strcmp(__argv[5], "throwaway") == 0;

    Register(instance, L"OpenGLTestFloor", inChild ? OnFrameMessage : OnMessage);
    Register(instance, L"OpenGLTestFloorCanvas", OnMessage);

    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    RECT outer = {0, 0, width, height};
    AdjustWindowRect(&outer, style, FALSE);
    HWND frame =
        CreateWindowW(L"OpenGLTestFloor", L"OpenGL Test", style, 100, 100, outer.right - outer.left,
                      outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    HWND window = frame;
    if (frame && inChild)
        window =
            CreateWindowW(L"OpenGLTestFloorCanvas", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
                          0, width, height, frame, nullptr, instance, nullptr);
    if (window && throwAway)
        ThrowAwayHiddenContext(instance);
    if (!window || !MakeContext(window, throwAway))
        return 1;
    // The viewport before the first paint: the context is made after the
    // window's first WM_SIZE.
    RECT client;
    GetClientRect(window, &client);
    glViewport(0, 0, client.right, client.bottom);
    ShowWindow(frame, show);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    gluDeleteQuadric(g_floor.quadric);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(g_floor.context);
    ReleaseDC(window, g_floor.dc);
    return 0;
}
