// The Windows build of the program, run under Wine on private displays and
// driven as a person would drive it there: placement and size as Windows
// sees them, the image against the Linux build's, idle CPU, keys, close,
// a display without OpenGL; then the program file and its installer.
#include "judge/scene_judge.h"
#include "judge/scene_checks.h"
#include "judge/scene_pixels.h"
#include "judge/settled.h"
#include "process/case_folder.h"
#include "program/app_session.h"
#include "seats/wine_session.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using harness::Image;
using harness::Process;
using harness::VirtualDisplay;
using harness::WineSession;

const std::string windowsExe = std::string(WINDOWS_BUILD) + "/src/opengl-test.exe";
const std::string probeExe = std::string(WINDOWS_BUILD) + "/tests/windows/win-probe.exe";

harness::WinePaths winePaths()
{
    return {WINE64, WINESERVER, WINE_PREFIX, probeExe};
}

harness::DisplayOptions managed(std::vector<std::string> serverArgs = {})
{
    harness::DisplayOptions options;
    options.windowManager = true;
    options.serverArgs = std::move(serverArgs);
    return options;
}

// The Windows program on a display of its own, with the window manager
// the Linux tests use.
class UnderWine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(windowsExe))
            << windowsExe << " is missing: ./scripts/build windows makes it";
    }

    void prepare(const harness::DisplayOptions& options,
                 const harness::WinePaths& paths = winePaths())
    {
        m_display = std::make_unique<VirtualDisplay>(options);
        m_x = std::make_unique<harness::XClient>(m_display->display());
        m_wine = std::make_unique<WineSession>(paths, m_display->display());
    }

    void startOn(const harness::DisplayOptions& options, const std::vector<std::string>& args = {},
                 const std::string& exe = windowsExe)
    {
        if (!m_display)
            prepare(options);
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        m_started = std::chrono::steady_clock::now();
        m_app = m_wine->start(argv);
    }

    // Waits until Windows reports the frame shown with its one child, the
    // canvas, and `condition` holds for what it reports.
    // A failure says what Windows reported last.
    template <typename Condition>
    std::optional<harness::WindowsFrame> waitForFrame(Condition condition)
    {
        std::optional<harness::WindowsFrame> frame;
        const bool found = harness::waitFor(
            [&] {
                frame = m_wine->frame();
                return frame && frame->visible && frame->children.size() == 1 && condition(*frame);
            },
            harness::kReply, 100ms);
        if (found)
            return frame;
        ADD_FAILURE() << "waited " << harness::describeBound(harness::kReply)
                      << " for the frame as asked; last reported: "
                      << (!frame ? std::string("no frame")
                                 : std::string(frame->visible ? "visible" : "hidden") +
                                       ", client " + std::to_string(frame->client.width) + "x" +
                                       std::to_string(frame->client.height) + ", " +
                                       std::to_string(frame->children.size()) + " children")
                      << "; stderr: " << m_app->errorOutput();
        return std::nullopt;
    }

    std::optional<harness::WindowsFrame> waitForFrame()
    {
        return waitForFrame(
            [](const harness::WindowsFrame& frame) { return frame.client.width > 0; });
    }

    // The frame shown by the window manager, then repainted once at Windows'
    // request. Under load a window manager can put the frame on the screen
    // after the program has drawn, and Wine 10 then shows the canvas without
    // that first image (docs/windows.md). The first-frame test judges the
    // first image as it comes; the tests of other things start from a
    // canvas drawn on the screen.
    std::optional<harness::WindowsFrame> waitForFrameOnScreenRepainted()
    {
        auto frame = waitForFrame();
        if (!frame)
            return frame;
        const auto window = frameWindow();
        if (!window || !harness::waitFor([&] { return m_x->isViewable(window); })) {
            ADD_FAILURE() << "the window manager never showed the frame";
            return std::nullopt;
        }
        if (!m_wine->repaint()) {
            ADD_FAILURE() << "Windows could not be asked for a repaint";
            return std::nullopt;
        }
        return frame;
    }

    // The canvas as a person sees it: the part of the screen where Windows
    // says the canvas is, once it shows the lit sphere. If it never does,
    // a fatal failure says once what the screen shows instead, and the
    // image is empty: callers stop rather than wait for it again.
    Image waitForCanvasImage(const harness::Rect& canvas)
    {
        Image image;
        if (harness::waitFor([&] { return showsSphere(image = m_x->capture(canvas), canvas); },
                             harness::kReply, 50ms))
            return image;
        reportUndrawnCanvas(canvas);
        return {};
    }

    static bool showsSphere(const Image& image, const harness::Rect& canvas)
    {
        return image.width == canvas.width && image.height == canvas.height &&
               image.at(canvas.width / 2, canvas.height / 2).b > 200;
    }

    // Says in a sentence what the screen shows where the canvas should be,
    // with the client area saved, and whether the program draws once
    // Windows asks it to: a frame the program drew and Wine never showed
    // (docs/windows.md) is told from a canvas that draws nothing at all.
    void reportUndrawnCanvas(const harness::Rect& canvas)
    {
        const auto frame = m_wine->frame();
        const harness::Rect client = frame ? frame->client : canvas;
        const Image shown = m_x->capture(client);
        harness::ImageEvidence evidence(shown, "client-area-undrawn");
        std::ostringstream says;
        says << "waited " << harness::describeBound(harness::kReply)
             << " for the lit sphere in the canvas. Windows says the canvas is " << sizeText(canvas)
             << " in a " << sizeText(client) << " client area; ";
        if (!m_x->findWindow("OpenGL Test", std::nullopt, 1s, 50ms))
            says << "the frame's window is not on the screen";
        else
            says << "the screen shows " << describeShown(shown);
        m_wine->repaint();
        Image after;
        if (harness::waitFor([&] { return showsSphere(after = m_x->capture(canvas), canvas); }, 5s,
                             50ms))
            says << ". A repaint asked of Windows then drew the sphere: the program draws when "
                    "asked, and the frame it drew first never reached the screen";
        else
            says << ". A repaint asked of Windows did not draw it either";
        [&] { FAIL() << says.str(); }();
    }

    static std::string sizeText(const harness::Rect& area)
    {
        return std::to_string(area.width) + " x " + std::to_string(area.height);
    }

    // What a client area holds, in words: the black or scene-coloured block
    // at its top-left (where the canvas sits, at whatever size it was
    // last drawn), and what lies beyond it.
    static std::string describeShown(const Image& shown)
    {
        if (shown.pixels.empty())
            return "nothing (no shot)";
        int width = 0;
        while (width < shown.width && harness::isScenePixel(shown.at(width, 0)))
            ++width;
        int height = 0;
        while (height < shown.height && harness::isScenePixel(shown.at(0, height)))
            ++height;
        long lit = 0;
        long foreign = 0;
        for (const auto& pixel : shown.pixels) {
            lit += harness::isScenePixel(pixel) && !pixel.isBlack() ? 1 : 0;
            foreign += harness::isScenePixel(pixel) ? 0 : 1;
        }
        std::ostringstream out;
        if (width == shown.width && height == shown.height)
            out << "the whole client area in the scene's colours";
        else
            out << "the scene's colours in " << width << " x " << height << " at its top-left and "
                << foreign << " pixels the scene cannot draw (the frame's own background)";
        out << (lit ? ", " + std::to_string(lit) + " of them lit"
                    : ", all black: nothing was drawn");
        return out.str();
    }

    // The same image twice running: drawing has stopped. Empty, after a
    // fatal failure, if the canvas never showed the sphere.
    Image settledCanvasImage(const harness::Rect& canvas)
    {
        if (waitForCanvasImage(canvas).pixels.empty())
            return {};
        return harness::settled(
            "the canvas's image", [&] { return waitForCanvasImage(canvas); },
            [](const Image&) { return ""; }, 100ms);
    }

    // The X window Wine made for the frame, which the window manager
    // decorates.
    harness::XWindow frameWindow()
    {
        return m_x->findWindow("OpenGL Test", std::nullopt, harness::kReply, 50ms);
    }

    // Resizes the frame's client area through the window manager, waits
    // until Windows reports the canvas filling it at that size (in the
    // program's pixels: the screen's divided by the display's scale), then
    // asks Windows for a repaint, as uncovering the window would. The repaint
    // is for Wine: on a quiet machine Wine 10 draws the first frame after a
    // resize at the new size, but under load its drawable for the child
    // window can still have the old size when that paint runs (seen once
    // under two busy loops: the sphere placed for the old height, the new
    // rows left unpainted), and nothing repaints the canvas after it.
    std::optional<harness::WindowsFrame> resizeClient(int width, int height, int scale = 1)
    {
        m_x->resize(frameWindow(), width, height);
        width /= scale;
        height /= scale;
        const auto resized = waitForFrame([&](const harness::WindowsFrame& frame) {
            return frame.client.width == width && frame.client.height == height &&
                   frame.children[0].width == width && frame.children[0].height == height;
        });
        if (!resized || !m_wine->repaint())
            return std::nullopt;
        return resized;
    }

    void expectExitWithZero()
    {
        const auto code = m_app->waitExit();
        ASSERT_TRUE(code.has_value())
            << "still running " << harness::describeBound(harness::kReply) << " after the close";
        EXPECT_EQ(*code, 0) << m_app->errorOutput();
    }

    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<harness::XClient> m_x;
    std::unique_ptr<WineSession> m_wine;
    std::unique_ptr<Process> m_app;
    std::chrono::steady_clock::time_point m_started;
};

// What the Linux build draws in a canvas of the given size: the same scene
// through the same Mesa, the reference for the Windows build's pixels.
Image linuxImage(int width, int height)
{
    VirtualDisplay display;
    harness::AppSession app({OPENGL_TEST_EXE}, display.display());
    EXPECT_TRUE(app.waitForFirstFrame()) << app.report();
    // Without a window manager the client area is the whole frame.
    app.x().resize(app.window(), width, height);
    EXPECT_TRUE(app.waitForClientSize(width, height));
    Image image = harness::settledImage(app);
    app.x().sendDeleteWindow(app.window());
    harness::expectCleanExit(app);
    return image;
}

// The image seen on the screen against the Linux build's for the same
// canvas, both kept if they differ.
void expectSameScene(const Image& image, const Image& reference)
{
    harness::ImageEvidence seen(image, "windows-seen");
    harness::ImageEvidence onLinux(reference, "linux-reference");
    ASSERT_EQ(reference.width, image.width);
    ASSERT_EQ(reference.height, image.height);
    const auto difference = harness::compareImages(image, reference, 2);
    std::cout << image.width << "x" << image.height << ": " << difference.strays
              << " pixels beyond 2 levels of the Linux build's, largest difference "
              << difference.worst << "\n";
    EXPECT_TRUE(difference.sameScene(image))
        << difference.describeFirst() << " (seen against the reference)";
}

void expectSameAsLinux(const Image& image)
{
    expectSameScene(image, linuxImage(image.width, image.height));
}

// An image as a display scaled by two shows it: twice the size, each pixel
// blended with its neighbours as bilinear filtering does, sampling at the
// centres of the pixels of the larger image.
Image doubled(const Image& image)
{
    Image out;
    out.width = 2 * image.width;
    out.height = 2 * image.height;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    // Output pixel 2k lies a quarter of a pixel before source pixel k,
    // 2k + 1 a quarter after it.
    const auto neighbour = [](int i, int size) {
        const int k = i / 2;
        return std::clamp(i % 2 ? k + 1 : k - 1, 0, size - 1);
    };
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x / 2, y0 = y / 2;
            const int x1 = neighbour(x, image.width), y1 = neighbour(y, image.height);
            const auto mix = [&](auto channel) {
                const double value =
                    0.5625 * channel(image.at(x0, y0)) + 0.1875 * channel(image.at(x1, y0)) +
                    0.1875 * channel(image.at(x0, y1)) + 0.0625 * channel(image.at(x1, y1));
                return static_cast<std::uint8_t>(value + 0.5);
            };
            out.pixels[static_cast<size_t>(y) * out.width + x] = {
                mix([](const harness::Rgb& p) { return p.r; }),
                mix([](const harness::Rgb& p) { return p.g; }),
                mix([](const harness::Rgb& p) { return p.b; })};
        }
    return out;
}

TEST_F(UnderWine, StartsWhereAskedFilledByTheCanvasAndDrawsAsOnLinux)
{
    startOn(managed());
    const auto frame = waitForFrame();
    ASSERT_TRUE(frame) << m_app->errorOutput();
    ASSERT_NO_FATAL_FAILURE(waitForCanvasImage(frame->children[0]));
    std::cout << "first frame "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - m_started)
                     .count()
              << " ms after start (bound " << harness::describeBound(harness::kReply) << ")\n";
    EXPECT_EQ(frame->window.x, 100);
    EXPECT_EQ(frame->window.y, 100);
    EXPECT_EQ(frame->window.width, 600);
    EXPECT_EQ(frame->window.height, 600);
    ASSERT_EQ(frame->children.size(), 1u);
    const auto& canvas = frame->children.front();
    EXPECT_EQ(canvas.x, frame->client.x);
    EXPECT_EQ(canvas.y, frame->client.y);
    EXPECT_EQ(canvas.width, frame->client.width);
    EXPECT_EQ(canvas.height, frame->client.height);

    Image image;
    ASSERT_NO_FATAL_FAILURE(image = settledCanvasImage(canvas));
    harness::expectSceneFillsImage(image);
    expectSameAsLinux(image);

    m_x->closeViaWindowManager(frameWindow());
    expectExitWithZero();
}

// A window manager that answers late, as on a loaded machine: stopped from
// the moment Windows shows the frame, for longer than the program takes to
// draw. Then the frame uncovered, as when a window over it goes away. Wine
// 10 shows a window's uncovered parts from its own copy of what the program
// drew with GDI, which holds nothing of the canvas's OpenGL image, and asks
// nothing to repaint (docs/windows.md): the canvas shows black, as it did
// when a frame drawn before the window was on the screen was lost in CI.
// That part is Wine's, and the line printed says what the screen shows. What
// is the program's: it stands where it was asked, filled by the canvas,
// draws the exact image as soon as Windows asks for a repaint (as a resize
// does), and closes with 0.
TEST_F(UnderWine, LateWindowManagerAndUncoveredFrameLeaveItInPlaceDrawingWhenAsked)
{
    prepare(managed());
    const pid_t windowManager = m_display->windowManager().pid();
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{windowManager};
    startOn(managed());
    ASSERT_TRUE(harness::waitFor(
        [&] {
            const auto frame = m_wine->frame();
            return frame && frame->visible;
        },
        harness::kReply, 10ms));
    kill(windowManager, SIGSTOP);
    // The stall itself: a manager that takes this long to answer.
    std::this_thread::sleep_for(3s);
    kill(windowManager, SIGCONT);

    const auto frame = waitForFrame();
    ASSERT_TRUE(frame) << m_app->errorOutput();
    const auto window = frameWindow();
    ASSERT_NE(window, 0u) << "the window manager never showed the frame";
    EXPECT_EQ(frame->window.x, 100);
    EXPECT_EQ(frame->window.y, 100);
    EXPECT_EQ(frame->window.width, 600);
    EXPECT_EQ(frame->window.height, 600);
    const auto& canvas = frame->children.front();
    EXPECT_EQ(canvas.width, frame->client.width);
    EXPECT_EQ(canvas.height, frame->client.height);
    m_x->expose(window);
    const Image uncovered = harness::settled(
        "the uncovered frame", [&] { return m_x->capture(frame->client); },
        [](const Image&) { return ""; }, 500ms);
    std::cout << "uncovered, before a repaint, the screen shows " << describeShown(uncovered)
              << "\n";

    ASSERT_TRUE(m_wine->repaint());
    Image image;
    ASSERT_NO_FATAL_FAILURE(image = settledCanvasImage(canvas));
    harness::expectSceneFillsImage(image);
    expectSameAsLinux(image);
    m_x->closeViaWindowManager(window);
    expectExitWithZero();
}

TEST_F(UnderWine, ResizedTheCanvasFollowsAndDrawsAsOnLinux)
{
    startOn(managed());
    ASSERT_TRUE(waitForFrame()) << m_app->errorOutput();
    const auto window = frameWindow();
    ASSERT_NE(window, 0u);
    for (const auto& [width, height] : {std::pair{700, 400}, {300, 520}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto resized = resizeClient(width, height);
        ASSERT_TRUE(resized);
        Image image;
        ASSERT_NO_FATAL_FAILURE(image = settledCanvasImage(resized->children[0]));
        harness::expectSceneFillsImage(image);
        expectSameAsLinux(image);
    }
    m_x->closeViaWindowManager(window);
    expectExitWithZero();
}

// A port that counts a window repainted only when its paint handler opens
// a paint context would get paint events without pause: a whole core busy.
TEST_F(UnderWine, UsesNoCpuStandingOrAfterAResize)
{
    startOn(managed());
    const auto frame = waitForFrameOnScreenRepainted();
    ASSERT_TRUE(frame) << m_app->errorOutput();
    ASSERT_NO_FATAL_FAILURE(settledCanvasImage(frame->children[0]));
    const auto idleCpu = [&] {
        const double before = m_app->cpuSeconds();
        std::this_thread::sleep_for(2s);
        return m_app->cpuSeconds() - before;
    };
    const double standing = idleCpu();
    const auto resized = resizeClient(500, 300);
    ASSERT_TRUE(resized);
    ASSERT_NO_FATAL_FAILURE(settledCanvasImage(resized->children[0]));
    const double afterResize = idleCpu();
    std::cout << "CPU over 2 s: " << standing << " s standing, " << afterResize
              << " s after a resize\n";
    EXPECT_LT(standing, 0.05);
    EXPECT_LT(afterResize, 0.05);
    m_x->closeViaWindowManager(frameWindow());
    expectExitWithZero();
}

TEST_F(UnderWine, KeysPointerAndArgumentsChangeNothing)
{
    startOn(managed(), {"--help", "/?", "-v", "no-such-file.txt"});
    const auto frame = waitForFrameOnScreenRepainted();
    ASSERT_TRUE(frame) << m_app->errorOutput();
    EXPECT_EQ(frame->window.x, 100);
    EXPECT_EQ(frame->window.width, 600);
    const auto canvas = frame->children[0];
    Image before;
    ASSERT_NO_FATAL_FAILURE(before = settledCanvasImage(canvas));
    harness::expectSceneFillsImage(before);

    const auto area = m_x->geometry(frameWindow());
    m_x->movePointer(area.x + 10, area.y + 10);
    m_x->movePointer(area.x + area.width / 2, area.y + area.height / 2);
    for (const char* key : {"a", "Z", "space", "Return", "Escape", "Tab", "F1", "Left", "Delete"})
        m_x->tapKey(key);
    // Nothing marks the end of ignoring keys; give the program time to act.
    std::this_thread::sleep_for(500ms);
    Image after;
    ASSERT_NO_FATAL_FAILURE(after = settledCanvasImage(canvas));
    harness::expectSameImage(after, before, "after input");
    EXPECT_TRUE(m_app->running());
    EXPECT_TRUE(m_wine->dialogs().empty());
    m_x->closeViaWindowManager(frameWindow());
    expectExitWithZero();
}

// Windows at 200 % (192 dots per inch), in a prefix of its own. The program
// declares no DPI awareness (the toolkit takes its sizes as physical pixels
// when it does, which would halve the frame), so Windows scales its window
// as a whole: the program sees the sizes it asked for, and the screen shows
// them twice as large, as the GTK build is at scale 2.
TEST_F(UnderWine, OnADisplayScaledTo200PercentItIsTwiceAsLargeAndFilledByTheScene)
{
    harness::WinePaths paths = winePaths();
    paths.prefix += "-scaled";
    harness::DisplayOptions options = managed();
    options.width = 1600;
    options.height = 1600;
    prepare(options, paths);
    int status = -1;
    m_wine->run({"wineboot", "--init"}, &status);
    ASSERT_EQ(status, 0);
    m_wine->run({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                 "/d", "192", "/f"},
                &status);
    ASSERT_EQ(status, 0);
    // The setting is read when Wine starts.
    m_wine->waitUntilAllEnded();

    startOn(options);
    const auto frame = waitForFrameOnScreenRepainted();
    ASSERT_TRUE(frame) << m_app->errorOutput();
    EXPECT_EQ(frame->window.x, 100);
    EXPECT_EQ(frame->window.y, 100);
    EXPECT_EQ(frame->window.width, 600);
    EXPECT_EQ(frame->window.height, 600);
    const auto expectTwiceOnScreen = [&](const harness::Rect& client) {
        // The X window Wine shows the client area in, in the screen's pixels.
        const auto shown = m_x->geometry(frameWindow());
        EXPECT_EQ(shown.x, 2 * client.x);
        EXPECT_EQ(shown.y, 2 * client.y);
        EXPECT_EQ(shown.width, 2 * client.width);
        EXPECT_EQ(shown.height, 2 * client.height);
        // The program draws at its own size and Windows scales the result,
        // so the screen should show the Linux build's image of that size,
        // scaled. A viewport left at the program's own size would draw the
        // sphere into a quarter of the screen's canvas.
        Image image;
        ASSERT_NO_FATAL_FAILURE(image = settledCanvasImage(shown));
        expectSameScene(image, doubled(linuxImage(client.width, client.height)));
    };
    {
        SCOPED_TRACE("as started");
        expectTwiceOnScreen(frame->client);
    }
    {
        SCOPED_TRACE("resized to 1000 x 700 on screen");
        const auto resized = resizeClient(1000, 700, 2);
        ASSERT_TRUE(resized);
        expectTwiceOnScreen(resized->client);
    }
    m_x->closeViaWindowManager(frameWindow());
    expectExitWithZero();
}

// Openbox takes Alt+F4 for itself, so this runs with no window manager:
// the keys reach Wine's window, given the focus directly, and Windows' own
// handling turns them into a close.
TEST_F(UnderWine, AltF4ClosesItWithZero)
{
    startOn({});
    const auto frame = waitForFrame();
    ASSERT_TRUE(frame) << m_app->errorOutput();
    ASSERT_NO_FATAL_FAILURE(settledCanvasImage(frame->children[0]));
    m_x->focus(frameWindow());
    m_x->tapKeys({"Alt_L", "F4"});
    expectExitWithZero();
}

TEST_F(UnderWine, AltSpaceOpensTheWindowMenuWhoseCloseEndsItWithZero)
{
    // How a keyboard user moves, sizes or closes a window on Windows. Given
    // to the window itself, as Alt+F4 above: a window manager takes it first.
    startOn({});
    const auto frame = waitForFrame();
    ASSERT_TRUE(frame) << m_app->errorOutput();
    ASSERT_NO_FATAL_FAILURE(settledCanvasImage(frame->children[0]));
    ASSERT_EQ(m_wine->openMenus(), 0);
    m_x->focus(frameWindow());
    m_x->tapKeys({"Alt_L", "space"});
    ASSERT_TRUE(harness::waitUntil(
        "the window menu", [&] { return m_wine->openMenus() == 1; },
        [&] { return std::to_string(m_wine->openMenus()) + " menus open"; }, harness::kReply,
        100ms));
    // "Close", by its underlined letter.
    m_x->tapKey("c");
    expectExitWithZero();
}

// On a server without GLX, Wine offers no OpenGL pixel format at all: the
// toolkit reports it, the person answers with Return, the frame stays up
// with nothing drawn, and closing it ends the program with 0.
TEST_F(UnderWine, WithoutOpenGLReportsSurvivesAndClosesWithZero)
{
    startOn(managed({"-extension", "GLX"}));
    std::vector<std::string> reports;
    // Each report is a dialog of its own; answer each as a person would.
    bool sawDialog = false;
    ASSERT_TRUE(harness::waitFor(
        [&] {
            const auto dialogs = m_wine->dialogs();
            if (!dialogs.empty()) {
                sawDialog = true;
                for (const auto& dialog : dialogs) {
                    std::string text;
                    for (const auto& line : dialog.texts)
                        text += line + " | ";
                    reports.push_back(dialog.title + ": " + text);
                }
                const auto window = m_x->findWindow(dialogs.front().title, std::nullopt, 5s);
                if (window)
                    m_x->activate(window);
                m_x->tapKey("Return");
                return false;
            }
            const auto frame = m_wine->frame();
            return sawDialog && frame && frame->visible;
        },
        2 * harness::kReply, 200ms))
        << "waited " << harness::describeBound(2 * harness::kReply)
        << " for the reports answered and the frame shown; stderr: " << m_app->errorOutput();
    for (const auto& report : reports)
        std::cout << "report: " << report << "\n";
    ASSERT_FALSE(reports.empty());
    bool named = false;
    for (const auto& report : reports)
        named = named || report.find("wxWidgets Debug Alert") != std::string::npos;
    EXPECT_TRUE(named) << "the toolkit's own report";
    bool aboutOpenGL = false;
    for (const auto& report : reports)
        aboutOpenGL = aboutOpenGL || report.find("wglCreateContext failed") != std::string::npos;
    EXPECT_TRUE(aboutOpenGL) << "the report says what failed";
    EXPECT_TRUE(m_app->running());

    const double before = m_app->cpuSeconds();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(m_app->cpuSeconds() - before, 0.05);

    m_x->closeViaWindowManager(frameWindow());
    expectExitWithZero();
}

// Finds files by name anywhere under a folder.
std::vector<std::filesystem::path> filesNamed(const std::filesystem::path& root,
                                              const std::string& name)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename() == name)
            found.push_back(it->path());
    }
    return found;
}

TEST_F(UnderWine, InstallerPutsItInProgramFilesWithAShortcutAndUninstallsWithoutTrace)
{
    namespace fs = std::filesystem;
    const harness::CaseFolder packagesFolder;
    const fs::path& packages = packagesFolder.path();
    int status = -1;
    const std::string cpackOutput = harness::runCommand(
        std::string(CPACK_COMMAND) + " --config " +
            harness::shellQuoted(std::string(WINDOWS_BUILD) + "/CPackConfig.cmake") + " -B " +
            harness::shellQuoted(packages.string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << cpackOutput;
    const fs::path installer = packages / ("opengl-test-" NEWS_VERSION "-win64.exe");
    const fs::path zip = packages / ("opengl-test-" NEWS_VERSION "-win64.zip");
    ASSERT_TRUE(fs::exists(installer)) << cpackOutput;
    ASSERT_TRUE(fs::exists(zip)) << cpackOutput;
    const std::string zipped =
        harness::runCommand("cmake -E tar tf " + harness::shellQuoted(zip.string()));
    EXPECT_NE(zipped.find("opengl-test.exe"), std::string::npos) << zipped;
    EXPECT_NE(zipped.find("LICENSE.txt"), std::string::npos) << zipped;

    prepare(managed());
    const fs::path driveC = fs::path(WINE_PREFIX) / "drive_c";
    const fs::path folder = driveC / "Program Files" / "OpenGL Test";
    const std::string uninstallKey =
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\opengl-test";
    const auto keyExists = [&] {
        int found = -1;
        m_wine->run({"reg", "query", uninstallKey}, &found);
        return found == 0;
    };

    m_wine->run({installer.string(), "/S"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(folder / "opengl-test.exe"));
    EXPECT_TRUE(fs::exists(folder / "LICENSE.txt"));
    EXPECT_TRUE(fs::exists(folder / "Uninstall.exe"));
    const auto shortcuts = filesNamed(driveC, "OpenGL Test.lnk");
    ASSERT_EQ(shortcuts.size(), 1u) << "one Start-menu shortcut";
    EXPECT_NE(shortcuts.front().string().find("Start Menu"), std::string::npos)
        << shortcuts.front();
    EXPECT_TRUE(keyExists()) << "registered with Windows as an installed program";

    // The installed program, started from where the installer put it.
    startOn(managed(), {}, (folder / "opengl-test.exe").string());
    const auto frame = waitForFrameOnScreenRepainted();
    ASSERT_TRUE(frame) << m_app->errorOutput();
    Image image;
    ASSERT_NO_FATAL_FAILURE(image = settledCanvasImage(frame->children[0]));
    harness::expectSceneFillsImage(image);
    m_x->closeViaWindowManager(frameWindow());
    expectExitWithZero();

    // The uninstaller copies itself elsewhere and goes on from there;
    // its end is the end of every process of the prefix.
    m_wine->run({(folder / "Uninstall.exe").string(), "/S"}, &status);
    EXPECT_EQ(status, 0);
    m_wine->waitUntilAllEnded();
    EXPECT_FALSE(fs::exists(folder)) << "the program's folder is left behind";
    EXPECT_TRUE(filesNamed(driveC, "OpenGL Test.lnk").empty()) << "a shortcut is left behind";
    EXPECT_TRUE(filesNamed(driveC, "OpenGL Test").empty()) << "a folder is left behind";
    EXPECT_FALSE(keyExists()) << "the uninstall key is left behind";
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

TEST(WindowsProgramFile, CarriesOneSixteenColourIconTheVersionAndImportsOnlySystemLibraries)
{
    ASSERT_TRUE(std::filesystem::exists(windowsExe));
    int status = -1;

    // Resource type 14 is an icon group, 3 an icon image, 16 the version.
    const std::string resources = harness::runCommand(
        std::string(WRESTOOL) + " -l " + harness::shellQuoted(windowsExe), &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(resources);
    int groups = 0;
    for (std::string line; std::getline(lines, line);)
        groups += line.find("--type=14 ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(groups, 1) << resources;

    const harness::CaseFolder iconFolder;
    const auto& dir = iconFolder.path();
    const std::string ico = (dir / "icon.ico").string();
    harness::runCommand(std::string(WRESTOOL) + " -x --type=14 -o " + harness::shellQuoted(ico) +
                            " " + harness::shellQuoted(windowsExe),
                        &status);
    ASSERT_EQ(status, 0);
    const std::string images =
        harness::runCommand(std::string(ICOTOOL) + " -l " + harness::shellQuoted(ico));
    EXPECT_NE(images.find("--width=32 --height=32 --bit-depth=4 --palette-size=16"),
              std::string::npos)
        << images;
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 1) << images;
    // Its pixels against the PNG made from the same XPM for Linux desktops.
    const std::string png = (dir / "icon.png").string();
    harness::runCommand(std::string(ICOTOOL) + " -x -o " + harness::shellQuoted(png) + " " +
                            harness::shellQuoted(ico),
                        &status);
    ASSERT_EQ(status, 0);
    const auto fromExe = harness::readPng(png);
    const auto fromXpm = harness::readPng(ICON_PNG);
    ASSERT_EQ(fromExe.width, 32);
    harness::expectSameImage(fromExe, fromXpm, "icon");

    const std::string version =
        harness::runCommand(std::string(WRESTOOL) + " -x --raw --type=16 " +
                                harness::shellQuoted(windowsExe) + " 2>/dev/null",
                            &status);
    EXPECT_NE(version.find(utf16("ProductName")), std::string::npos);
    EXPECT_NE(version.find(utf16("OpenGL Test")), std::string::npos);
    EXPECT_NE(version.find(utf16(NEWS_VERSION)), std::string::npos);
    EXPECT_NE(version.find(utf16("MIT")), std::string::npos);

    const std::string headers = harness::runCommand(
        std::string(OBJDUMP) + " -p " + harness::shellQuoted(windowsExe), &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(headers.find("(Windows GUI)"), std::string::npos) << "no console window";
    std::istringstream dump(headers);
    std::vector<std::string> imports;
    for (std::string line; std::getline(dump, line);) {
        const auto at = line.find("DLL Name: ");
        if (at != std::string::npos)
            imports.push_back(line.substr(at + 10));
    }
    std::cout << "imports:";
    for (const auto& name : imports)
        std::cout << " " << name;
    std::cout << "\n";
    // Windows' own libraries are the ones Wine puts in a new prefix's
    // system folder; the compiler's runtime, zlib or the toolkit would not be.
    const auto system32 = std::filesystem::path(WINE_PREFIX) / "drive_c/windows/system32";
    std::set<std::string> systemLibraries;
    for (const auto& entry : std::filesystem::directory_iterator(system32))
        systemLibraries.insert(lowered(entry.path().filename().string()));
    ASSERT_FALSE(imports.empty());
    for (const auto& name : imports)
        EXPECT_TRUE(systemLibraries.count(lowered(name))) << name << " is not Windows' own";
    EXPECT_TRUE(std::count_if(imports.begin(), imports.end(), [](const std::string& name) {
        return lowered(name) == "opengl32.dll";
    }));
}

} // namespace
