// A server that refuses GLX requests on the wire: every GLX request the
// program sends, refused by the tests' own proxy with an X error for that
// very request, directly rendered and indirectly, at its first call and
// from a later one on. Whatever the error and whenever it comes, the
// program goes on, shows its frame, says what happened (or leaves it to
// the toolkit's report), rests and ends with 0 when closed. An error of any
// other request still ends it, as GDK ends every program.
#include "judge/oracle.h"
#include "judge/reports.h"
#include "judge/scene_checks.h"
#include "judge/scene_judge.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "seats/refusing_proxy.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using harness::AppSession;
using harness::programCommand;

enum class Rendering { Direct, Indirect };

// What the person sees besides the frame.
enum class Shown {
    // The sphere, pixel for pixel as the bare GLX program draws it.
    Sphere,
    // The canvas, whatever is in it: where the GL library cannot swap, or
    // on Xvfb's indirect renderer, which draws nothing, it shows what the
    // server's memory held (at times stray stripes).
    Canvas,
    // Nothing drawn: the toolkit found no way to draw and said so.
    Nothing,
};

struct WireCase {
    const char* name;
    Rendering rendering;
    harness::WireRefusal refusal;
    // Whether the toolkit reports the failure in its dialog.
    bool dialog;
    Shown shown;
    // What the person is told on the terminal, each once; none where the
    // GL library keeps the error to itself and nothing failed for the
    // program.
    std::vector<const char*> told;
    // The GLX version the server says it has, where not its own.
    const char* glxVersion = "";
};

std::ostream& operator<<(std::ostream& out, const WireCase& each)
{
    return out << each.name;
}

std::map<std::string, std::string> environmentFor(Rendering rendering)
{
    if (rendering == Rendering::Indirect)
        return {{"LIBGL_ALWAYS_INDIRECT", "1"}};
    return {};
}

harness::DisplayOptions displayFor(Rendering rendering)
{
    harness::DisplayOptions options;
    options.windowManager = true;
    if (rendering == Rendering::Indirect)
        options.serverArgs = {"+iglx"};
    return options;
}

// Why this machine's Xvfb cannot take an indirect context at all, or empty
// where it can: Debian 13's dies as soon as any client makes one, which no
// client may cause. Tried once, from a child process, whose X connection
// may go with the server without taking the test along.
std::string indirectContextsKillTheServer()
{
    static const std::optional<std::string> why = [] {
        harness::VirtualDisplay display(displayFor(Rendering::Indirect));
        const bool painted = harness::checkInChildProcess([&] {
            AppSession app(programCommand(OPENGL_TEST_EXE), display.display(),
                           environmentFor(Rendering::Indirect));
            const auto canvas = app.waitForCanvas();
            return canvas != 0 && app.x().forceRepaint(canvas);
        });
        const auto serverExit =
            display.server().waitExit(painted ? std::chrono::milliseconds(0) : harness::kReply);
        if (!serverExit)
            return std::string();
        return "the X server itself died (" +
               (*serverExit < 0 ? "signal " + std::to_string(-*serverExit)
                                : "exit code " + std::to_string(*serverExit)) +
               ") when the program made its indirect context, with nothing refused";
    }();
    return *why;
}

std::string namesOf(const std::vector<int>& minors)
{
    std::ostringstream text;
    for (const int minor : minors)
        text << (text.tellp() > 0 ? " " : "") << minor;
    return text.str();
}

class RefusedOnTheWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(RefusedOnTheWire, IsSurvivedToldAndTheCloseEndsWithZero)
{
    const auto& param = GetParam();
    if (OPENGL_TEST_SANITIZED && param.rendering == Rendering::Indirect)
        GTEST_SKIP() << "Mesa's indirect GLX client reads past the end of the server's empty "
                        "version string at the first glXMakeCurrent, which AddressSanitizer "
                        "stops; it does so for any GLX program";
    if (param.rendering == Rendering::Indirect) {
        const std::string why = indirectContextsKillTheServer();
        if (!why.empty())
            GTEST_SKIP() << why << ": a fault of this X server";
    }
    harness::VirtualDisplay display(displayFor(param.rendering));
    harness::RefusingProxy proxy(X_REFUSING_PROXY, display.display(), {param.refusal},
                                 param.glxVersion);
    // What the proxy saw is the first thing to read where a case failed or
    // could not even connect.
    struct ShowTheProxy {
        harness::RefusingProxy& proxy;
        ~ShowTheProxy()
        {
            if (std::uncaught_exceptions() > 0 || ::testing::Test::HasFailure())
                std::cout << "the proxy's log:\n" << proxy.log();
        }
    } showTheProxy{proxy};
    AppSession app(programCommand(OPENGL_TEST_EXE), proxy.display(),
                   environmentFor(param.rendering));
    const auto told = [&] { return app.process().errorOutput(); };

    const auto answered = harness::answerReports(app);
    ASSERT_TRUE(app.process().running()) << "ended; it said: " << told();
    ASSERT_TRUE(answered.frameUp) << app.report();
    if (proxy.refusedCount() == 0)
        GTEST_SKIP() << "this GL library never sends GLX request " << param.refusal.minor
                     << " (call " << param.refusal.from
                     << " on); it sent: " << namesOf(proxy.glxRequestsSeen());
    EXPECT_EQ(answered.dialogs > 0, param.dialog)
        << answered.dialogs << " dialogs; told: " << told();
    EXPECT_LT(answered.dialogs, 10u) << "dialogs keep coming";

    // Refused again at every repaint, and told once.
    const auto canvas = app.canvasFillingClientArea();
    for (int i = 0; canvas && i < 3; ++i)
        app.x().expose(canvas);
    switch (param.shown) {
    case Shown::Sphere: {
        harness::Oracle oracle(programCommand(ORACLE_EXE));
        harness::expectScene(app, oracle, std::string(param.name) + ", refused on the wire");
        break;
    }
    case Shown::Nothing:
        EXPECT_EQ(canvas, 0u) << "a canvas, where the toolkit said it could not make one; told: "
                              << told();
        break;
    case Shown::Canvas:
        EXPECT_NE(canvas, 0u) << "no canvas; told: " << told();
        break;
    }
    EXPECT_LT(harness::cpuOverASecondAtRest(app.process()), 0.05);

    const std::string output = told();
    std::cout << "what the person was told:\n" << output;
    std::cout << "GLX requests sent: " << namesOf(proxy.glxRequestsSeen()) << "\n";
    EXPECT_EQ(output.find("X Window System error"), std::string::npos) << output;
    for (const char* line : param.told) {
        const auto first = output.find(line);
        EXPECT_NE(first, std::string::npos) << "never told \"" << line << "\"; told: " << output;
        if (first != std::string::npos) {
            EXPECT_EQ(output.find(line, first + 1), std::string::npos) << "told twice: " << output;
        }
    }
    if (param.told.empty()) {
        EXPECT_EQ(output.find("opengl-test:"), std::string::npos)
            << "told of a refusal the GL library kept to itself: " << output;
    }

    app.x().closeViaWindowManager(app.window());
    harness::expectCleanExit(app);
}

// The server's lines and the library's, as the program says them.
#define SERVER(request, error)                                                                     \
    "the X server refused the GLX request X_GLX" request " (" error "); going on without it"
#define LIBRARY(request, error) "the GL library refused X_GLX" request " (" error ") by itself"

constexpr auto Direct = Rendering::Direct;
constexpr auto Indirect = Rendering::Indirect;

// Each request the program sends, found with the proxy's log ("GLX
// requests sent" above), refused once at its first call; those it sends
// more than once also from a later call on. One error each, varied over
// the table, rather than every error for every request: each case costs a
// program start.
INSTANTIATE_TEST_SUITE_P(
    Displays, RefusedOnTheWire,
    ::testing::Values(
        WireCase{"QueryVersion",
                 Direct,
                 {7, "BadMatch"},
                 true,
                 Shown::Nothing,
                 {SERVER("QueryVersion", "BadMatch"), "GLX version not found"}},
        // Sent as the canvas chooses its visual, before GDK's trap around
        // the context: the error used to arrive inside that trap and end the
        // program.
        WireCase{"SetClientInfo2",
                 Direct,
                 {35, "BadMatch"},
                 false,
                 Shown::Sphere,
                 {SERVER("SetClientInfo2ARB", "BadMatch")}},
        // A server of GLX 1.2 (x2go's agent) is told of the client by the
        // older request, with the same outcome before.
        WireCase{"ClientInfoOfAGlx12Server",
                 Direct,
                 {20, "BadMatch"},
                 false,
                 Shown::Sphere,
                 {SERVER("ClientInfo", "BadMatch")},
                 "1.2"},
        WireCase{"SetClientInfo2UnsupportedPrivateRequest",
                 Direct,
                 {35, "GLXUnsupportedPrivateRequest"},
                 false,
                 Shown::Sphere,
                 {SERVER("SetClientInfo2ARB", "GLXUnsupportedPrivateRequest")}},
        WireCase{"QueryServerString",
                 Direct,
                 {19, "BadAlloc"},
                 true,
                 Shown::Nothing,
                 {"Failed to get a XVisualInfo"}},
        WireCase{"QueryServerStringLater",
                 Direct,
                 {19, "BadMatch", 3},
                 true,
                 Shown::Nothing,
                 {"Failed to get a XVisualInfo"}},
        WireCase{"GetVisualConfigs",
                 Direct,
                 {14, "BadMatch"},
                 true,
                 Shown::Nothing,
                 {SERVER("GetVisualConfigs", "BadMatch"), "Failed to get a XVisualInfo"}},
        // Xlib itself drops a BadAlloc that answers a request it waits on,
        // before any handler: the program is never told.
        WireCase{"GetFBConfigs",
                 Direct,
                 {21, "BadAlloc"},
                 true,
                 Shown::Nothing,
                 {"Failed to get a XVisualInfo"}},
        WireCase{"CreateContext",
                 Direct,
                 {3, "GLXBadContext"},
                 true,
                 Shown::Nothing,
                 {"glXCreateContext failed"}},
        WireCase{
            "IsDirect", Direct, {6, "BadMatch"}, true, Shown::Nothing, {"glXCreateContext failed"}},
        WireCase{"DestroyContext",
                 Direct,
                 {4, "GLXBadContext"},
                 false,
                 Shown::Sphere,
                 {SERVER("DestroyContext", "GLXBadContext")}},
        // The toolkit then makes its context the older way.
        WireCase{"CreateContextAttribs", Direct, {34, "BadAlloc"}, false, Shown::Sphere, {}},
        // The GL library then has no drawable of its own to swap.
        WireCase{"GetDrawableAttributes",
                 Direct,
                 {29, "GLXBadDrawable"},
                 false,
                 Shown::Canvas,
                 {SERVER("GetDrawableAttributes", "GLXBadDrawable"),
                  LIBRARY("SwapBuffers", "GLXBadDrawable")}},
        // Mesa keeps the later refusal to itself; what the person learns of
        // it is that nothing can be swapped.
        WireCase{"GetDrawableAttributesLater",
                 Direct,
                 {29, "BadMatch", 2},
                 false,
                 Shown::Canvas,
                 {LIBRARY("SwapBuffers", "GLXBadDrawable")}},
        WireCase{"IndirectSetClientInfo2",
                 Indirect,
                 {35, "BadAlloc"},
                 false,
                 Shown::Canvas,
                 {SERVER("SetClientInfo2ARB", "BadAlloc")}},
        WireCase{"IndirectCreateContextAttribs",
                 Indirect,
                 {34, "GLXBadContext"},
                 false,
                 Shown::Canvas,
                 {}},
        WireCase{"IndirectMakeCurrent",
                 Indirect,
                 {5, "GLXBadContext"},
                 false,
                 Shown::Canvas,
                 {SERVER("MakeCurrent", "GLXBadContext"),
                  LIBRARY("MakeContextCurrent", "GLXBadContext")}},
        WireCase{"IndirectRender",
                 Indirect,
                 {1, "GLXBadContextTag"},
                 false,
                 Shown::Canvas,
                 {SERVER("Render", "GLXBadContextTag")}},
        WireCase{"IndirectRenderLater",
                 Indirect,
                 {1, "BadAlloc", 2},
                 false,
                 Shown::Canvas,
                 {SERVER("Render", "BadAlloc")}},
        WireCase{"IndirectSwapBuffers",
                 Indirect,
                 {11, "GLXBadContextTag"},
                 false,
                 Shown::Canvas,
                 {SERVER("SwapBuffers", "GLXBadContextTag")}},
        WireCase{"IndirectSwapBuffersLater",
                 Indirect,
                 {11, "BadMatch", 2},
                 false,
                 Shown::Canvas,
                 {SERVER("SwapBuffers", "BadMatch")}},
        WireCase{"IndirectGetString",
                 Indirect,
                 {129, "GLXUnsupportedPrivateRequest"},
                 false,
                 Shown::Canvas,
                 {}},
        WireCase{"IndirectFlush",
                 Indirect,
                 {142, "BadAlloc"},
                 false,
                 Shown::Canvas,
                 {"the X server refused the GLX request X_GLsop_Flush (BadAlloc)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only GLX's errors are held back: any other is a fault of the program's
// own requests, and ends it as GDK makes every program end.
TEST(RefusedOnTheWire, AnErrorOfACoreRequestStaysFatal)
{
    harness::VirtualDisplay display;
    // The frame's first map.
    harness::RefusingProxy proxy(X_REFUSING_PROXY, display.display(), {{-8, "BadWindow"}});
    harness::Process app(programCommand(OPENGL_TEST_EXE),
                         harness::quietDesktopEnv(proxy.display()));
    const auto code = app.waitExit();
    ASSERT_TRUE(code.has_value()) << "still running after "
                                  << harness::describeBound(harness::kReply)
                                  << "; the proxy: " << proxy.log();
    EXPECT_EQ(*code, 1) << app.errorOutput();
    EXPECT_EQ(proxy.refusedCount(), 1) << proxy.log();
    const std::string output = app.errorOutput();
    EXPECT_NE(output.find("received an X Window System error"), std::string::npos) << output;
    EXPECT_NE(output.find("The error was 'BadWindow"), std::string::npos) << output;
    EXPECT_NE(output.find("request_code 8 (core protocol) minor_code 0"), std::string::npos)
        << output;
}

} // namespace
