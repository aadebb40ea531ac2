// What Windows itself says about the running program, for the tests that
// drive it under Wine: the X side sees Wine's own windows, not these.
//   win-probe window    the "OpenGL Test" frame: window, client and child
//                       rectangles in screen coordinates; exit 1 if absent
//   win-probe dialogs   every other visible top-level window: its title and
//                       the texts of its controls
//   win-probe menus     "menu" for every popup menu on screen (the window
//                       menu that Alt+Space opens is one)
//   win-probe repaint COUNT PERIOD
//                       has Windows repaint the frame and its children, as
//                       uncovering it would, COUNT times, one every PERIOD
//                       milliseconds (the tests ask for one after a resize)
// One line per fact, UTF-8, so that a test can read them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    // One fact per line: a text's own line breaks become spaces.
    for (char& c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

std::string TextOf(HWND window)
{
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, static_cast<int>(sizeof text / sizeof text[0]));
    return Utf8(text);
}

void PrintRect(const char* what, const RECT& r)
{
    std::printf("%s %ld %ld %ld %ld\n", what, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

BOOL CALLBACK PrintChild(HWND child, LPARAM)
{
    if (!IsWindowVisible(child))
        return TRUE;
    RECT r;
    GetWindowRect(child, &r);
    PrintRect("child", r);
    return TRUE;
}

int PrintFrame()
{
    HWND frame = FindWindowW(nullptr, L"OpenGL Test");
    if (!frame)
        return 1;
    RECT window;
    GetWindowRect(frame, &window);
    PrintRect("window", window);
    RECT client;
    GetClientRect(frame, &client);
    POINT origin = {0, 0};
    ClientToScreen(frame, &origin);
    OffsetRect(&client, origin.x, origin.y);
    PrintRect("client", client);
    std::printf("visible %d\n", IsWindowVisible(frame) ? 1 : 0);
    EnumChildWindows(frame, PrintChild, 0);
    return 0;
}

BOOL CALLBACK PrintControlText(HWND control, LPARAM)
{
    const std::string text = TextOf(control);
    if (IsWindowVisible(control) && !text.empty())
        std::printf("text %s\n", text.c_str());
    return TRUE;
}

BOOL CALLBACK PrintDialog(HWND window, LPARAM)
{
    if (!IsWindowVisible(window))
        return TRUE;
    const std::string title = TextOf(window);
    if (title == "OpenGL Test")
        return TRUE;
    wchar_t className[256] = {};
    GetClassNameW(window, className, 256);
    // The shell's own desktop and tray windows are not the program's.
    const std::wstring kind = className;
    if (kind == L"Progman" || kind == L"Shell_TrayWnd" || kind == L"#32769" || kind == L"#32768")
        return TRUE;
    std::printf("dialog %s\n", title.c_str());
    EnumChildWindows(window, PrintControlText, 0);
    return TRUE;
}

BOOL CALLBACK PrintMenu(HWND window, LPARAM)
{
    wchar_t className[256] = {};
    GetClassNameW(window, className, 256);
    // The system's class of popup menus.
    if (IsWindowVisible(window) && std::wstring(className) == L"#32768")
        std::printf("menu\n");
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "window")
        return PrintFrame();
    if (command == "repaint" && argc > 3) {
        HWND frame = FindWindowW(nullptr, L"OpenGL Test");
        if (!frame)
            return 1;
        const int count = std::atoi(argv[2]);
        const DWORD period = static_cast<DWORD>(std::atoi(argv[3]));
        // Painted before RedrawWindow returns: another process's window is
        // sent its WM_PAINT and the call waits for it.
        DWORD next = GetTickCount();
        for (int i = 0; i < count; ++i) {
            if (!RedrawWindow(frame, nullptr, nullptr,
                              RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW))
                return 1;
            next += period;
            const DWORD now = GetTickCount();
            if (static_cast<LONG>(next - now) > 0)
                Sleep(next - now);
        }
        return 0;
    }
    if (command == "dialogs") {
        EnumWindows(PrintDialog, 0);
        return 0;
    }
    if (command == "menus") {
        EnumWindows(PrintMenu, 0);
        return 0;
    }
    std::fprintf(stderr, "usage: win-probe window|dialogs|menus|repaint COUNT PERIOD\n");
    return 2;
}
