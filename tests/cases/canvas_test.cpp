// The canvas inside a real frame on a private display: the OpenGL state a
// paint leaves, the image it puts on screen, and where focus and keys go.
#include "net_canvas.h"

#include "screen/image.h"
#include "judge/oracle.h"
#include "judge/scene_checks.h"
#include "process/program_command.h"
#include "seats/virtual_display.h"
#include "screen/x_client.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

namespace {

using harness::Image;
using namespace std::chrono_literals;

std::vector<std::string> g_assertions;

void recordAssertion(const wxString& file, int line, const wxString&, const wxString& cond,
                     const wxString& msg)
{
    g_assertions.push_back(
        (file + ":" + std::to_string(line) + " " + cond + " " + msg).ToStdString());
}

std::unique_ptr<harness::XClient> g_x;

// Only the enums this file reads or expects back: a failure that says
// "GL_LEQUAL" is read at once, 515 has to be looked up.
std::string glName(GLenum value)
{
#define GL_NAMED(name) std::pair<GLenum, const char*>(name, #name)
    static const std::pair<GLenum, const char*> names[] = {
        GL_NAMED(GL_LIGHT0),
        GL_NAMED(GL_AMBIENT),
        GL_NAMED(GL_DIFFUSE),
        GL_NAMED(GL_SPECULAR),
        GL_NAMED(GL_POSITION),
        GL_NAMED(GL_LIGHTING),
        GL_NAMED(GL_DEPTH_TEST),
        GL_NAMED(GL_COLOR_MATERIAL),
        GL_NAMED(GL_DEPTH_FUNC),
        GL_NAMED(GL_NEVER),
        GL_NAMED(GL_LESS),
        GL_NAMED(GL_EQUAL),
        GL_NAMED(GL_LEQUAL),
        GL_NAMED(GL_GREATER),
        GL_NAMED(GL_NOTEQUAL),
        GL_NAMED(GL_GEQUAL),
        GL_NAMED(GL_ALWAYS),
        GL_NAMED(GL_MATRIX_MODE),
        GL_NAMED(GL_MODELVIEW),
        GL_NAMED(GL_PROJECTION),
        GL_NAMED(GL_TEXTURE),
        GL_NAMED(GL_MODELVIEW_MATRIX),
        GL_NAMED(GL_PROJECTION_MATRIX),
        GL_NAMED(GL_COLOR_CLEAR_VALUE),
        GL_NAMED(GL_VIEWPORT),
        GL_NAMED(GL_DEPTH_BITS),
        GL_NAMED(GL_RED_BITS),
        GL_NAMED(GL_GREEN_BITS),
        GL_NAMED(GL_BLUE_BITS),
        GL_NAMED(GL_DOUBLEBUFFER),
        GL_NAMED(GL_RGBA_MODE),
    };
#undef GL_NAMED
    for (const auto& [known, name] : names)
        if (known == value)
            return name;
    // Still told apart from every named one, and findable in the headers.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", value);
    return hex;
}

// An enum as GoogleTest compares and prints it: by name on both sides of a
// failed equality.
struct GlEnum {
    GLenum value;
    bool operator==(const GlEnum& other) const { return value == other.value; }
};

std::ostream& operator<<(std::ostream& out, const GlEnum& e)
{
    return out << glName(e.value);
}

template <typename Condition>
bool pumpUntil(Condition condition, std::chrono::milliseconds native = harness::kReply)
{
    return harness::waitFor(
        [&] {
            wxYield();
            return condition();
        },
        native);
}

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_assertions.clear();
        m_frame = new wxFrame(nullptr, -1, "OpenGL Test", wxPoint(100, 100), wxSize(600, 600));
        m_canvas = new NetCanvas(m_frame, -1, wxPoint(0, 0), wxSize(500, 500), 0, "netcanvas");
        m_frame->Show(true);
        ASSERT_TRUE(pumpUntil([this] {
            return m_canvas->IsShownOnScreen() && m_canvas->SetCurrent();
        })) << "the canvas not on screen with its context current within "
            << waited();
        ASSERT_TRUE(pumpUntil([this] { return findSphereOnScreen().found; }))
            << "the first paint showed no sphere within " << waited();
    }

    void TearDown() override
    {
        m_frame->Destroy();
        pumpUntil([] { return wxTopLevelWindows.empty(); });
        EXPECT_TRUE(g_assertions.empty()) << g_assertions.front();
    }

    Image screen()
    {
        const wxPoint origin = m_canvas->GetScreenPosition();
        const wxSize size = m_canvas->GetClientSize();
        return g_x->capture({origin.x, origin.y, size.x, size.y});
    }

    harness::SphereShape findSphereOnScreen() { return harness::findSphere(screen()); }

    static std::string waited() { return harness::describeBound(harness::kReply); }

    // Repaints now and waits for the toolkit to have handled it.
    void repaint()
    {
        m_canvas->Refresh(false);
        m_canvas->Update();
        pumpUntil([] { return true; });
        g_x->sync();
    }

    // Resizes the frame so that the canvas gets this client size, and waits
    // until the canvas has handled its size event for it: the toolkit may
    // report the new client size before that event runs.
    void resizeCanvas(int width, int height)
    {
        wxSize handled;
        // Bound handlers run before the canvas's own table, and skipping
        // hands the event on to it: once this has seen the size, the
        // canvas's own handler has run too when the pump returns.
        const auto track = [&handled](wxSizeEvent& event) {
            handled = event.GetSize();
            event.Skip();
        };
        m_canvas->Bind(wxEVT_SIZE, track);
        m_frame->SetClientSize(width, height);
        const bool sized = pumpUntil([&] { return handled == wxSize(width, height); });
        m_canvas->Unbind(wxEVT_SIZE, track);
        ASSERT_TRUE(sized) << "no size event of " << width << "x" << height
                           << " reached the canvas within " << waited() << "; the last was "
                           << handled.x << "x" << handled.y;
    }

    // What the canvas shows once it has drawn for its current size: no one
    // else asks for a repaint after a resize, so the canvas must.
    Image waitForImageOfItsSize()
    {
        const wxSize size = m_canvas->GetClientSize();
        Image image;
        pumpUntil([&] {
            g_x->sync();
            image = screen();
            const auto sphere = harness::findSphere(image);
            return sphere.found && std::abs(sphere.centreX - size.x / 2.0) <= 2.0 &&
                   std::abs(sphere.centreY - size.y / 2.0) <= 2.0 &&
                   sphere.radiusX <= kOutline * size.x / 2 + 1.5 &&
                   sphere.radiusY <= kOutline * size.y / 2 + 1.5;
        });
        return image;
    }

    static const double kOutline;

    wxFrame* m_frame = nullptr;
    NetCanvas* m_canvas = nullptr;
};

TEST_F(CanvasTest, ContextHasTheRequestedPixelFormat)
{
    ASSERT_TRUE(m_canvas->SetCurrent());
    GLint depth = 0, red = 0, green = 0, blue = 0;
    GLboolean doubleBuffered = GL_FALSE, rgba = GL_FALSE;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    glGetBooleanv(GL_RGBA_MODE, &rgba);
    EXPECT_GE(depth, 16) << glName(GL_DEPTH_BITS);
    EXPECT_GE(red + green + blue, 16)
        << glName(GL_RED_BITS) << " " << red << " + " << glName(GL_GREEN_BITS) << " " << green
        << " + " << glName(GL_BLUE_BITS) << " " << blue;
    EXPECT_TRUE(doubleBuffered) << glName(GL_DOUBLEBUFFER);
    EXPECT_TRUE(rgba) << glName(GL_RGBA_MODE);
}

// Column-major 4x4 product, as OpenGL stores matrices.
std::array<double, 16> multiply(const std::array<double, 16>& a, const std::array<double, 16>& b)
{
    std::array<double, 16> out{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                out[col * 4 + row] += a[k * 4 + row] * b[col * 4 + k];
    return out;
}

TEST_F(CanvasTest, PaintLeavesTheSceneState)
{
    repaint();
    ASSERT_TRUE(m_canvas->SetCurrent());

    static const char* const kColourChannels[] = {"red", "green", "blue", "alpha"};
    static const char* const kCoordinates[] = {"x", "y", "z", "w"};
    struct LightValue {
        GLenum name;
        std::array<float, 4> expected;
        const char* const* components;
    };
    const LightValue lights[] = {{GL_AMBIENT, {0, 0, 1, 1}, kColourChannels},
                                 {GL_DIFFUSE, {1, 1, 1, 1}, kColourChannels},
                                 {GL_SPECULAR, {1, 1, 1, 1}, kColourChannels},
                                 // Given under an identity modelview, so stored as is.
                                 {GL_POSITION, {1, 1, 1, 0}, kCoordinates}};
    for (const auto& light : lights) {
        std::array<float, 4> actual{};
        glGetLightfv(GL_LIGHT0, light.name, actual.data());
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(actual[i], light.expected[i])
                << glName(GL_LIGHT0) << " " << glName(light.name) << " component " << i << " ("
                << light.components[i] << ")";
    }
    const std::pair<GLenum, bool> capabilities[] = {
        {GL_LIGHTING, true}, {GL_LIGHT0, true}, {GL_DEPTH_TEST, true}, {GL_COLOR_MATERIAL, false}};
    for (const auto& [capability, enabled] : capabilities)
        EXPECT_EQ(glIsEnabled(capability) == GL_TRUE, enabled)
            << glName(capability) << " should be " << (enabled ? "enabled" : "disabled");
    GLint depthFunc = 0, matrixMode = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    EXPECT_EQ(GlEnum{static_cast<GLenum>(depthFunc)}, GlEnum{GL_LESS}) << glName(GL_DEPTH_FUNC);
    EXPECT_EQ(GlEnum{static_cast<GLenum>(matrixMode)}, GlEnum{GL_MODELVIEW})
        << glName(GL_MATRIX_MODE);
    GLfloat clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::vector<float>(clear, clear + 4), std::vector<float>(4, 0.0f))
        << glName(GL_COLOR_CLEAR_VALUE);

    // glFrustum(-1, 1, -1, 1, 1, 10) and the look-at from (2, 2, 2) to the
    // origin with z up, worked out here from their definitions.
    const double n = 1, f = 10;
    const std::array<double, 16> frustum = {
        n, 0, 0, 0, 0, n, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    const double e = 2;
    const double fwd[3] = {-1 / std::sqrt(3.0), -1 / std::sqrt(3.0), -1 / std::sqrt(3.0)};
    const double side[3] = {-1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0}; // fwd x up, normalised
    const double up[3] = {-1 / std::sqrt(6.0), -1 / std::sqrt(6.0), 2 / std::sqrt(6.0)};
    auto dot = [e](const double* v) { return -(v[0] * e + v[1] * e + v[2] * e); };
    const std::array<double, 16> lookAt = {side[0],   up[0],   -fwd[0],   0,     side[1], up[1],
                                           -fwd[1],   0,       side[2],   up[2], -fwd[2], 0,
                                           dot(side), dot(up), -dot(fwd), 1};
    const auto expected = multiply(frustum, lookAt);
    std::array<double, 16> projection{}, modelview{};
    glGetDoublev(GL_PROJECTION_MATRIX, projection.data());
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview.data());
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(projection[i], expected[i], 1e-5)
            << glName(GL_PROJECTION_MATRIX) << " element " << i;
        EXPECT_DOUBLE_EQ(modelview[i], i % 5 == 0 ? 1.0 : 0.0)
            << glName(GL_MODELVIEW_MATRIX) << " element " << i;
    }
}

const double CanvasTest::kOutline = harness::outlineShare();

struct ShapeCase {
    int width, height;
};

// Else a failed case is told as "8-byte object <90-01 00-00 ...>".
void PrintTo(const ShapeCase& shape, std::ostream* out)
{
    *out << shape.width << "x" << shape.height;
}

class CanvasImageTest : public CanvasTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(CanvasImageTest, ShowsTheLitSphereCentredAndStretchedWithTheCanvas)
{
    const auto [width, height] = GetParam();
    resizeCanvas(width, height);
    const Image image = waitForImageOfItsSize();
    harness::ImageEvidence evidence(image, "canvas");
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);

    GLint viewport[4] = {};
    ASSERT_TRUE(m_canvas->SetCurrent());
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, width, height}))
        << glName(GL_VIEWPORT);

    // The checks below say what is meant; this one says where it is not,
    // and comes first so that it is reported even when one of them stops
    // the case: the oracle's image at this size.
    {
        // The comparison fails inside the judge: this names the case's line.
        SCOPED_TRACE("the canvas against the oracle");
        harness::Oracle oracle(harness::programCommand(ORACLE_EXE));
        harness::expectSameImage(image, oracle.imageAt(width, height), "canvas against the oracle");
    }

    const auto sphere = harness::findSphere(image);
    ASSERT_TRUE(sphere.found);
    EXPECT_NEAR(sphere.centreX, width / 2.0, 2.0);
    EXPECT_NEAR(sphere.centreY, height / 2.0, 2.0);
    // The 10-slice mesh sits inside the true sphere, so its outline falls
    // a little short of the ideal radius, never beyond it.
    EXPECT_GT(sphere.radiusX, 0.90 * kOutline * width / 2);
    EXPECT_LT(sphere.radiusX, kOutline * width / 2 + 1.5);
    EXPECT_GT(sphere.radiusY, 0.90 * kOutline * height / 2);
    EXPECT_LT(sphere.radiusY, kOutline * height / 2 + 1.5);

    // Facing the light head on (N.L = 1): 0.2 * 0.2 global ambient, plus
    // 0.2 of the blue light ambient, plus 0.8 diffuse.
    const double radius = std::min(sphere.radiusX, sphere.radiusY);
    const auto centre = harness::meanColour(image, sphere.centreX, sphere.centreY, radius * 0.1);
    EXPECT_NEAR(centre.r, 0.84, 0.08);
    EXPECT_NEAR(centre.g, 0.84, 0.08);
    EXPECT_GT(centre.b, 0.95);

    long darkBlue = 0;
    long blueWeaker = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const auto& p = image.at(x, y);
            if (p.isBlack())
                continue;
            if (p.b < p.r || p.b < p.g)
                ++blueWeaker;
            // What only ambient light gives: the far side, facing away.
            if (p.r < 0.12 * 255 && p.b < 0.35 * 255)
                ++darkBlue;
        }
    }
    EXPECT_EQ(blueWeaker, 0);
    EXPECT_LT(darkBlue, sphere.pixelCount / 200) << "the far side shows through";

    // Toward the outline, where N.L falls to about 0.29.
    const auto rim =
        harness::meanColour(image, sphere.centreX + 0.85 * sphere.radiusX, sphere.centreY, 1.5);
    EXPECT_LT(rim.r, centre.r - 0.2);
    EXPECT_GT(rim.r, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CanvasImageTest,
                         ::testing::Values(ShapeCase{400, 400}, ShapeCase{600, 300},
                                           ShapeCase{240, 480}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST_F(CanvasTest, BackgroundIsBlackAndRepaintsAreIdentical)
{
    repaint();
    const Image first = screen();
    repaint();
    harness::expectSameImage(screen(), first, "second repaint");
    // Corners lie well outside the sphere; the clear sets them, nothing else.
    for (const auto& [x, y] : {std::pair{0, 0},
                               {first.width - 1, 0},
                               {0, first.height - 1},
                               {first.width - 1, first.height - 1}})
        EXPECT_TRUE(first.at(x, y).isBlack()) << x << "," << y;
}

TEST_F(CanvasTest, PointerEntryTakesFocusAndKeysEndAtTheCanvas)
{
    int keyDowns = 0;
    int chars = 0;
    // Bound handlers run before the canvas's own table; skipping hands the
    // event on, so these see what arrives without changing what happens.
    m_canvas->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& e) {
        ++keyDowns;
        e.Skip();
    });
    m_canvas->Bind(wxEVT_CHAR, [&](wxKeyEvent& e) {
        ++chars;
        e.Skip();
    });
    m_frame->Bind(wxEVT_CHAR, [&](wxKeyEvent& e) {
        ++chars;
        e.Skip();
    });

    g_x->movePointer(0, 0);
    pumpUntil([] { return false; }, 100ms);
    ASSERT_NE(wxWindow::FindFocus(), m_canvas) << "nothing to prove if it starts focused";

    const wxPoint inside = m_canvas->GetScreenPosition() + wxPoint(20, 20);
    g_x->movePointer(inside.x, inside.y);
    EXPECT_TRUE(pumpUntil([this] { return wxWindow::FindFocus() == m_canvas; }));

    const Image before = screen();
    for (const char* key : {"a", "space", "Return", "Escape", "F1"})
        g_x->tapKey(key);
    EXPECT_TRUE(pumpUntil([&] { return keyDowns >= 5; }));
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(chars, 0);
    harness::expectSameImage(screen(), before, "after keys");
    EXPECT_TRUE(m_frame->IsShown());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    harness::VirtualDisplay display;
    for (const auto& [name, value] : harness::quietDesktopEnv(display.display())) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    g_x = std::make_unique<harness::XClient>(display.display());
    wxSetAssertHandler(recordAssertion);
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv))
        return 2;
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    g_x.reset();
    return result;
}
