// The program in a virtual machine, as a person starts one to see whether
// its OpenGL works: a Debian guest under QEMU with one of QEMU's display
// devices, the release's own package installed in it, an Xorg on the
// device's kernel driver with a small window manager. Judged from the VM's
// own screen (what QEMU's window shows), against the bare GLX program drawn
// in the same guest at the same size; closed as a person closes it, with
// the window manager's key, its exit code read from the guest. And the
// guest as a server a person logs in to with ssh -X, the program's window
// on the near side's display.
#include "judge/frame_checks.h"
#include "judge/scene_checks.h"
#include "process/case_clock.h"
#include "process/case_folder.h"
#include "process/debian_release.h"
#include "process/host.h"
#include "screen/x_authority.h"
#include "seats/virtual_machine.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using harness::Image;
using harness::VirtualMachine;

struct DeviceCase {
    const char* name;
    std::vector<std::string> qemu;
    // The Xorg driver named in its config; empty for the one Xorg picks
    // with none (for qxl, its own driver, which the guest has).
    const char* xorgDriver;
    // How Xorg's log names the driver that runs the screen.
    const char* driverInLog;
    // The screen's depth and mode where not Xorg's own choice.
    int depth = 0;
    const char* mode = "";
    // What the guest's OpenGL names as its renderer, in part.
    const char* renderer = "llvmpipe";
    // QEMU renders the guest's 3D with the host's OpenGL and shows it in
    // its window, on a test display of the host's.
    bool hostGl = false;
    // The environment the program and the bare GLX program run in, such
    // as the OpenGL driver Mesa is told to load.
    const char* glEnvironment = "";
    // Where that driver makes no context in the guest (glxinfo's renderer),
    // the program reports it and survives rather than draws.
    bool mayMakeNoContext = false;
};

// Named in failures, instead of the parameter's bytes.
void PrintTo(const DeviceCase& c, std::ostream* out)
{
    *out << c.name;
}

const DeviceCase kDevices[] = {
    {"Std", {"-vga", "std"}, "", "modeset"},
    {"VirtioVga", {"-device", "virtio-vga"}, "", "modeset"},
    {"QxlModesetting", {"-vga", "qxl"}, "modesetting", "modeset"},
    {"QxlDriver", {"-vga", "qxl"}, "", "qxl"},
    // No kernel driver: Xorg's vmware driver runs the device itself, at
    // 800 x 600 unless told, which the frame at (100, 100) does not fit.
    {"Vmware", {"-vga", "vmware"}, "vmware", "vmware", 0, "1024x768"},
    // At 24 bits QEMU's own screen of it is wrong, whatever draws (the
    // guide says how); at 16 bits it is right.
    {"Cirrus16", {"-vga", "cirrus"}, "modesetting", "modeset", 16},
    // 3D in the VM: the guest's Mesa sends it to QEMU (virgl), which draws
    // it with the host's OpenGL, here llvmpipe on the test's Xvfb.
    {"Virgl", {"-device", "virtio-vga-gl"}, "", "modeset", 0, "", "virgl", true},
    // OpenGL on Vulkan (zink, on the guest's lavapipe) with virgl's DRI3.
    {"VirglZink",
     {"-device", "virtio-vga-gl"},
     "",
     "modeset",
     0,
     "",
     "zink",
     true,
     "MESA_LOADER_DRIVER_OVERRIDE=zink",
     true},
};

// A window the guest's X server shows: its client area on the screen, and
// the window manager's decorations around it.
struct GuestWindow {
    std::string id;
    harness::OuterFrame frame;
};

// How a guest command reaches the guest's X display that the test starts:
// that Xorg lets in every local client.
const std::string kBareX = "export DISPLAY=:0; ";

// The windows titled "OpenGL Test" that the screen shows, with xwininfo:
// the program's carries its class ("opengl-test"), the bare GLX program's
// none. Any other is neither: GNOME 48's frames, drawn by a client of
// their own, carry the title of the window they frame, and their size
// takes in the shadow. One guest command for all, as each costs a second
// under emulation.
std::vector<std::pair<GuestWindow, bool>> titledWindows(VirtualMachine& vm, const std::string& x,
                                                        std::string& listed)
{
    listed = vm.run(
        x + "xwininfo -root -tree | "
            "sed -n 's/^ *\\(0x[0-9a-f]*\\) \"OpenGL Test\": (\\(.*\\)).*/\\1 \\2/p' | "
            "while read -r id class; do "
            "e=$(xprop -id \"$id\" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr ',' ' '); "
            "xwininfo -id \"$id\" | awk -v id=\"$id\" -v class=\"$class\" -v e=\"${e:-0 0 0 0}\" "
            "'/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} "
            "/Width:/ {w = $NF} /Height:/ {h = $NF} /Map State:/ {m = $NF} "
            "END {print id, (class ~ /opengl-test/) ? 1 : (class == \"\" ? 0 : 2), m, x, y, w, h, "
            "e}'; done");
    std::vector<std::pair<GuestWindow, bool>> found;
    std::istringstream in(listed);
    std::string id, state;
    int kind = 0; // 1 the program's, 0 the bare GLX program's, 2 neither
    harness::Rect area;
    harness::FrameExtents e;
    while (in >> id >> kind >> state >> area.x >> area.y >> area.width >> area.height >> e.left >>
           e.right >> e.top >> e.bottom)
        if (state == "IsViewable" && kind != 2)
            found.push_back({{id, {area, e}}, kind == 1});
    return found;
}

// The window once the screen shows it at one place and size twice running
// (the toolkit maps a frame, then sizes it), the program's once its frame is
// as it asks (the toolkit sizes it again once it learns the decorations').
std::optional<GuestWindow> windowOf(VirtualMachine& vm, const std::string& x, bool program,
                                    std::string& listed)
{
    std::optional<GuestWindow> window, before;
    harness::waitFor(
        [&] {
            before = window;
            window.reset();
            for (const auto& [each, isProgram] : titledWindows(vm, x, listed))
                if (isProgram == program && each.frame.client.width > 16 &&
                    each.frame.client.height > 16)
                    window = each;
            return window && before && window->id == before->id &&
                   window->frame.client == before->frame.client &&
                   (!program || harness::isAsAsked(window->frame));
        },
        harness::kReply, 500ms);
    return window;
}

Image crop(const Image& screen, const harness::Rect& area)
{
    Image out;
    if (area.x < 0 || area.y < 0 || area.x + area.width > screen.width ||
        area.y + area.height > screen.height)
        return out;
    out.width = area.width;
    out.height = area.height;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            out.pixels.push_back(screen.at(area.x + x, area.y + y));
    return out;
}

// Plasma 6.5 and later round off a window's bottom corners on the screen,
// over its client area: there a person sees the desktop, not the canvas.
// Those pixels, where they are corner-shaped (each row's run of pixels
// that are not black, from the side, no longer than the run of the row
// below it, and short of 12), are set to the scene's black; how many. A
// picture that differs in any other place still differs.
int blackenRoundedCorners(Image& image)
{
    constexpr int kCorner = 12;
    int blackened = 0;
    if (image.width < 2 * kCorner || image.height < kCorner)
        return 0;
    for (const bool left : {true, false}) {
        std::vector<int> runs;
        for (int row = 0; row < kCorner; ++row) {
            const int y = image.height - 1 - row;
            int run = 0;
            while (run < kCorner && !image.at(left ? run : image.width - 1 - run, y).isBlack())
                ++run;
            if (run == kCorner)
                runs.clear(); // not a corner, the picture's own
            if (run == kCorner || run == 0 || (!runs.empty() && run > runs.back()))
                break;
            runs.push_back(run);
        }
        for (size_t row = 0; row < runs.size(); ++row)
            for (int i = 0; i < runs[row]; ++i) {
                const int x = left ? i : image.width - 1 - i;
                image.pixels[static_cast<size_t>(image.height - 1 - row) * image.width + x] = {};
                ++blackened;
            }
    }
    return blackened;
}

// Where the screen shows the desktop in the client area's rounded-off
// corners, says so once.
void sayRoundedCorners(const std::string& name, const std::string& what, int blackened)
{
    if (blackened)
        std::cout << name << ": " << blackened << " pixels of " << what
                  << "'s bottom corners show the desktop, which the window manager rounds them "
                     "off to; taken as the scene's black"
                  << std::endl;
}

// A guest command line that waits for `condition` to hold, then fails with
// what `explain` prints: within 10 minutes, far beyond an emulated guest's
// X server starting beside three other guests (over 2 minutes seen).
std::string until(const std::string& condition, const std::string& explain)
{
    return "i=0; until { " + condition +
           "; } >/dev/null 2>&1; do i=$((i + 1)); if [ $i -gt 3000 ]; then " + explain +
           "; exit 1; fi; sleep 0.2; done";
}

// Where the VM's images are: the release's root's out/vm/, and a session's
// out/vm-SESSION/.
std::string imageFolder(const std::string& session = "")
{
    return std::string(SOURCE_DIR) + "/build-debian-" +
           harness::debianRelease(SOURCE_DIR, "--codename") + "/out/vm" +
           (session.empty() ? "" : "-" + session);
}

// A point of `window`'s title bar that `over`'s frame leaves uncovered,
// where a person clicks to bring it to the front; none where it covers all.
std::optional<std::pair<int, int>> uncoveredTitleBar(const harness::OuterFrame& window,
                                                     const harness::Rect& over)
{
    const harness::Rect outer = window.outer();
    const int y = outer.y + (window.client.y - outer.y) / 2;
    const bool rowCovered = y >= over.y && y < over.y + over.height;
    // The widest span of the bar beside `over`, left and right of it.
    const int leftEnd =
        rowCovered ? std::min(outer.x + outer.width, over.x) : outer.x + outer.width;
    const int rightStart = rowCovered ? std::max(outer.x, over.x + over.width) : outer.x;
    const int left = leftEnd - outer.x, right = outer.x + outer.width - rightStart;
    if (std::max(left, right) < 16)
        return std::nullopt;
    return left >= right ? std::pair{outer.x + left / 2, y} : std::pair{rightStart + right / 2, y};
}

// The bare GLX program at the client area's size, shown on the same screen,
// against what the screen shows in the client area once it is gone.
// What a person clears from the screen before looking at it or acting on
// a window, such as GNOME's overview; nothing for most. Whether something
// was there to clear.
using ClearScreen = std::function<bool()>;

// The session's windows from the bottom of its stack to the top, each with
// its title, place, size and map state: what may cover a window whose image
// never came.
std::string stackedWindows(VirtualMachine& vm, const std::string& x)
{
    return vm.run(x +
                  "for w in $(xprop -root _NET_CLIENT_LIST_STACKING | cut -d'#' -f2 | tr -d ,); do "
                  "echo \"$w $(xprop -id $w WM_NAME | cut -d= -f2) $(xwininfo -id $w | awk "
                  "'/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} "
                  "/Width:/ {w = $NF} /Height:/ {h = $NF} /Map State:/ {m = $NF} "
                  "END {print \"at \" x \",\" y \", \" w \" x \" h \", \" m}')\"; done; true");
}

// The pointer moved a pixel or two to the right of (x, y), and waited for
// until the guest's kernel has read it from QEMU's USB tablet with the left
// button up: read after every event sent before it, such as a click's
// release, whatever folded into its report. (A move of 2 pixels while a
// button is still down is no drag.) It goes on between the two pixels while
// it waits, as the guest's kernel may read nothing of a click from the
// tablet until the pointer moves again (seen on Xfce's sessions, the
// tablet held open by Xorg). Its state is read with the kernel's evdev ioctls,
// EVIOCGABS(ABS_X) and EVIOCGKEY, in Perl, which every Debian system has.
void expectTabletRead(VirtualMachine& vm, int x, int y)
{
    const int width = vm.screen().width;
    const auto read = [&](int at) {
        return std::to_string(std::clamp(at, 0, width - 1) * 32767L / (width - 1)) + " 0";
    };
    const std::string device =
        "/dev/input/$(awk '/^N: Name=/ { t = /USB Tablet/ } t && /^H: Handlers=/ { for (i = 1; i "
        "<= NF; i++) if ($i ~ /^event/) { print $i; exit } }' /proc/bus/input/devices)";
    const std::string state =
        "perl -e 'open(my $f, \"<\", $ARGV[0]) or die \"$ARGV[0]: $!\\n\"; my $a = \"\\0\" "
        "x 24; my $k = \"\\0\" x 96; ioctl($f, 0x80184540, $a) && ioctl($f, 0x80604518, $k) "
        "or die \"ioctl: $!\\n\"; print unpack(\"l\", $a), \" \", vec($k, 0x110, 1)' " +
        device;
    std::string seen;
    int step = 0;
    EXPECT_TRUE(harness::waitFor(
        [&] {
            vm.movePointer(x + 1 + step, y);
            step = 1 - step;
            seen = vm.run(state + " 2>&1; true");
            return seen == read(x + 1) || seen == read(x + 2);
        },
        harness::kReply, 200ms))
        << "the guest never read the pointer at x " << x + 1 << " or " << x + 2
        << " with the button up from QEMU's USB tablet (ABS_X and BTN_LEFT): wanted " << read(x + 1)
        << " or " << read(x + 2) << ", last read " << seen << "; QEMU's mice: " << vm.mice()
        << "; in the guest: "
        << vm.run("d=" + device +
                  "; echo \"$d held open by: $(for p in /proc/[0-9]*; do ls -l $p/fd 2>/dev/null "
                  "| grep -q \"$d\\$\" && cat $p/comm; done | tr '\\n' ' ')\"; echo \"the "
                  "tablet's USB power: $(cat /sys/class/input/${d#/dev/input/}/device/device/../"
                  "../power/runtime_status)\"; echo \"the active console: $(cat "
                  "/sys/class/tty/tty0/active)\"; true");
}

void expectScreenShowsBareGlxImage(VirtualMachine& vm, const std::string& x,
                                   const harness::OuterFrame& program, const std::string& name,
                                   const ClearScreen& clear, const std::string& as)
{
    const harness::Rect& area = program.client;
    const long oracle = vm.start(x + as + "opengl-test-bare-glx " + std::to_string(area.width) +
                                 " " + std::to_string(area.height));
    std::string listed;
    const auto oracleWindow = windowOf(vm, x, false, listed);
    ASSERT_TRUE(oracleWindow) << "no window of the bare GLX program; the windows titled "
                                 "\"OpenGL Test\" were: "
                              << listed;
    // The window manager may put it where the program's frame covers part
    // of it (GNOME's did): a person brings it to the front with a click on
    // its title bar.
    std::cout << name << ": the bare GLX program's frame: " << oracleWindow->frame.describe()
              << std::endl;
    if (oracleWindow->frame.decorated()) {
        const auto bar = uncoveredTitleBar(oracleWindow->frame, program.outer());
        clear();
        ASSERT_TRUE(bar) << "the bare GLX program's window (" << oracleWindow->frame.describe()
                         << ") lies wholly under the program's (" << program.describe() << ")";
        vm.click(bar->first, bar->second);
        // Then the pointer away again: drawn into the screen, it would lie
        // over the image. Only once the guest has read the release: QEMU's
        // USB tablet folds a move into a report the guest has not read yet,
        // and a release read with the move away is a drag (seen under load
        // on Plasma's Wayland session: the window dragged to the screen's
        // corner, its title bar under the panel).
        expectTabletRead(vm, bar->first, bar->second);
        vm.movePointer(10000, 10000);
    }
    // The whole screen as last seen, kept where the case fails.
    Image screen;
    const harness::ImageEvidence whole(screen, name + " whole screen");
    // Taken once it shows the sphere in the middle at its size, the same
    // twice running: the screen may first show what lay beneath its place.
    Image expected;
    std::string outOfPlace;
    int roundedOff = 0;
    EXPECT_TRUE(harness::waitFor(
        [&] {
            clear();
            Image shot = crop(screen = vm.screen(), oracleWindow->frame.client);
            roundedOff = blackenRoundedCorners(shot);
            outOfPlace = harness::sphereOutOfPlace(shot);
            const bool drawn = outOfPlace.empty() && shot == expected;
            expected = shot;
            return drawn;
        },
        harness::kReply, 500ms))
        << "the bare GLX program's image did not settle on the VM's screen; last seen: "
        << (outOfPlace.empty() ? "the sphere, changing" : outOfPlace) << "; its window's state: "
        << vm.run(x + "xprop -id " + oracleWindow->id + " WM_STATE _NET_WM_STATE; true")
        << "; the windows, bottom to top:\n"
        << stackedWindows(vm, x);
    sayRoundedCorners(name, "the bare GLX program's window", roundedOff);
    // Gone from the screen before the canvas is judged: its frame may
    // cover part of the program's. (Its process name is cut to 15
    // characters, so it is found by its command line, in a pattern that
    // this command's own shell does not match.)
    vm.run("kill " + std::to_string(oracle) + " 2>/dev/null; pkill -f '[o]pengl-test-bare-glx'; " +
           until("! (" + x + "xwininfo -root -tree | grep -q '\"OpenGL Test\": ()')",
                 x + "xwininfo -root -tree | grep 'OpenGL Test'"));

    Image seen;
    const bool shown = harness::waitFor(
        [&] {
            clear();
            seen = crop(screen = vm.screen(), area);
            roundedOff = blackenRoundedCorners(seen);
            return seen == expected;
        },
        harness::kReply, 500ms);
    sayRoundedCorners(name, "the canvas", roundedOff);
    EXPECT_TRUE(shown) << "waited " << harness::describeBound(harness::kReply)
                       << " for the VM's screen to show the bare GLX image in the canvas";
    harness::expectSameImage(seen, expected, name + " screen");
}

// Closed as a person does: its title bar clicked, then the window manager's
// key for closing, Alt+F4, which closes the active window. A click while
// the session is still settling (Plasma's panel not yet drawn) can leave no
// window active, so a person clicks again until theirs is, and says so.
// The program's window made the active one, as a person does by clicking
// its title bar, and Alt+F4 pressed, until the program ends: again only
// where what the session put over the windows (GNOME's overview, which it
// may open late under emulation, over a window it still calls active) took
// the key. `ended` says whether it ended.
void closeAsAPersonDoes(
    VirtualMachine& vm, const std::string& x, const harness::Rect& area, const std::string& name,
    const std::function<bool()>& ended, const ClearScreen& clear = [] { return false; })
{
    std::string own =
        vm.run(x + "xwininfo -root -tree | awk '/\"OpenGL Test\": \\(\"opengl-test\"/ "
                   "{ print $1; exit }'");
    own = own.substr(0, own.find('\n'));
    std::string active;
    const auto isActive = [&] {
        if (clear())
            return false;
        active = vm.run(x + "xprop -root _NET_ACTIVE_WINDOW; true");
        active = active.substr(0, active.find('\n'));
        // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1000003", where xfwm4
        // adds ", 0x0" after it.
        const auto at = active.find("# ");
        const std::string id =
            at == std::string::npos ? "" : active.substr(at + 2, active.find(',', at) - at - 2);
        return !own.empty() && id == own;
    };
    for (int close = 0; close < 3; ++close) {
        bool focused = false;
        for (int click = 0; click < 5 && !focused; ++click) {
            if (click > 0)
                std::cout << name << ": the program's window " << own
                          << " is not the active one after the click (" << active
                          << "): its title bar clicked again" << std::endl;
            vm.click(area.x + area.width / 2, area.y - 8);
            focused = harness::waitFor(isActive, 5s, 500ms);
        }
        EXPECT_TRUE(focused) << "the program's window (" << (own.empty() ? "not found" : own)
                             << ") never became the active one after 5 clicks; " << active;
        vm.pressKeys({"alt", "f4"});
        bool covered = false;
        harness::waitFor([&] { return ended() || (covered = clear()); }, harness::kReply, 500ms);
        if (!covered)
            return;
        std::cout << name << ": the session put something over the windows after the close, "
                  << "which took Alt+F4: left, and the close done again" << std::endl;
    }
}

// The program's window found once its frame is as asked, and the VM's
// screen showing the bare GLX image in it; its client area, none where no
// window came. `as` is how the bare GLX program is started (as a session's
// person); `clear`, what a person clears from the screen first.
std::optional<harness::Rect> expectProgramShown(
    VirtualMachine& vm, const std::string& x, const std::string& name,
    const ClearScreen& clear = [] { return false; }, const std::string& as = "")
{
    std::string listed;
    const auto window = windowOf(vm, x, true, listed);
    if (!window) {
        ADD_FAILURE() << "no window of the program on the screen; the windows titled \"OpenGL "
                         "Test\" were (id, whose (1 its own, 0 the bare GLX program's, 2 neither), "
                         "map state, x, y, width, height, decorations "
                         "left, right, top, bottom): "
                      << listed << "; it said: "
                      << vm.run("cat /tmp/program.err")
                      // Whether the window manager started, or started again,
                      // after the program asked for its window to be shown.
                      << "; seconds since each started, and its state:\n"
                      << vm.run("ps -o etimes=,stat=,args= -C opengl-test,kwin_x11,kwin_wayland,"
                                "xfwm4,gnome-shell,openbox; true");
        return std::nullopt;
    }
    std::cout << name << ": frame: " << window->frame.describe() << std::endl;
    EXPECT_TRUE(harness::isAsAsked(window->frame))
        << "the frame is not 600 x 600 at (100, 100) outside, decorated";
    expectScreenShowsBareGlxImage(vm, x, window->frame, name, clear, as);
    return window->frame.client;
}

// The toolkit's reports of a failed OpenGL check, answered as a person
// does: each dialog of the program's clicked and Return pressed for its
// default answer ("Continue"), until the program rests with its frame up
// and no dialog. How many were answered.
int answerReports(VirtualMachine& vm, const std::string& x)
{
    // One line for the program's first viewable dialog (id, x, y, width),
    // else "rested" once it used under 5 clock ticks in a second with none
    // up, else "ended" or nothing.
    const std::string state =
        x + "p=$(pgrep -x opengl-test | head -n 1); [ -n \"$p\" ] || { echo ended; exit 0; }; "
            "dialogs() { xwininfo -root -tree | "
            "sed -n 's/^ *\\(0x[0-9a-f]*\\) \"\\([^\"]*\\)\": (\"opengl-test\".*/\\1 \\2/p' | "
            "while read -r id title; do [ \"$title\" = 'OpenGL Test' ] && continue; "
            "xwininfo -id \"$id\" | awk -v id=\"$id\" '/Absolute upper-left X/ {x = $NF} "
            "/Absolute upper-left Y/ {y = $NF} /Width:/ {w = $NF} /Map State:/ {m = $NF} "
            "END {if (m == \"IsViewable\") print id, x, y, w}'; done | head -n 1; }; "
            "d=$(dialogs); [ -z \"$d\" ] || { echo \"dialog $d\"; exit 0; }; "
            "a=$(cut -d' ' -f14,15 /proc/$p/stat | tr ' ' +); sleep 1; "
            "b=$(cut -d' ' -f14,15 /proc/$p/stat | tr ' ' +); "
            "[ -n \"$(dialogs)\" ] || [ $(( ${b:-0} - (${a:-0}) )) -ge 5 ] || echo rested";
    int answered = 0;
    while (answered < 10) {
        std::string seen;
        harness::waitFor([&] { return !(seen = vm.run(state)).empty(); }, harness::kReply, 0ms);
        std::istringstream line(seen);
        std::string what, id;
        int left = 0, top = 0, width = 0;
        line >> what >> id >> left >> top >> width;
        if (what != "dialog")
            break;
        std::cout << "a report (" << id << "): Return" << std::endl;
        ++answered;
        vm.click(left + width / 2, top - 8);
        vm.pressKeys({"ret"});
        // Gone, or pressed again: the key may beat the focus.
        vm.run(x + "for i in $(seq 25); do xwininfo -id " + id +
               " | grep -q IsViewable || exit 0; sleep 0.2; done");
    }
    return answered;
}

class Devices : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(Devices, TheVmScreenShowsTheBareGlxImageAndTheCloseEndsWithZero)
{
    harness::CaseClock clock;
    const auto& device = GetParam();
    harness::CaseFolder folder;
    std::unique_ptr<harness::VirtualDisplay> host;
    if (device.hostGl) {
        harness::DisplayOptions options;
        options.width = 1600;
        options.height = 1200;
        host = std::make_unique<harness::VirtualDisplay>(options);
    }
    VirtualMachine vm(imageFolder(), device.qemu, folder, host ? host->display() : "");
    if (!vm.unavailable().empty())
        GTEST_SKIP() << vm.unavailable();
    std::cout << device.name << ": the guest runs under " << vm.accelerator() << std::endl;
    // Xorg's drivers of its own (all but modesetting) are packages that a
    // release may drop: forky has no qxl or vmware one.
    if (const std::string driver = device.driverInLog; driver != "modeset") {
        const std::string module = "/usr/lib/xorg/modules/drivers/" + driver + "_drv.so";
        if (vm.run("test -e " + module + " || echo none") == "none\n")
            GTEST_SKIP() << "this release has no Xorg " << driver << " driver (xserver-xorg-video-"
                         << driver << "), so the guest has no " << module;
    }
    if (*device.xorgDriver) {
        std::string conf = std::string("Section \"Device\"\n  Identifier \"card\"\n  Driver \"") +
                           device.xorgDriver + "\"\nEndSection\n";
        if (device.depth || *device.mode) {
            conf += "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"card\"\n";
            if (device.depth)
                conf += "  DefaultDepth " + std::to_string(device.depth) + "\n";
            if (*device.mode)
                conf += std::string("  SubSection \"Display\"\n    Modes \"") + device.mode +
                        "\"\n  EndSubSection\n";
            conf += "EndSection\n";
        }
        vm.run(
            "mkdir -p /etc/X11/xorg.conf.d && cat > /etc/X11/xorg.conf.d/20-device.conf <<'END'\n" +
            conf + "END");
    }
    // The guest agent answers before udev has loaded the device's kernel
    // driver: Xorg started then finds no /dev/dri/card0 and ends (seen on
    // Debian 13 guests). Started once the boot is done, as a display
    // manager is.
    vm.run("systemctl is-system-running --wait >/dev/null 2>&1; udevadm settle; true",
           std::chrono::seconds(300));
    const long xorg =
        vm.start("Xorg :0 -nolisten tcp -noreset -novtswitch -sharevts vt1 >/tmp/xorg.out 2>&1");
    vm.run(until("DISPLAY=:0 xdpyinfo || ! kill -0 " + std::to_string(xorg),
                 "tail -n 30 /var/log/Xorg.0.log /tmp/xorg.out"));
    if (vm.waitExit(xorg, 0ms)) {
        const std::string log = vm.run("cat /var/log/Xorg.0.log /tmp/xorg.out; true");
        // Seen with Debian 13's qxl driver, now and then: Xorg's own
        // backtrace of its crash runs through the driver.
        std::smatch frame;
        if (std::regex_search(log, frame, std::regex(R"(\(EE\) +[0-9]+: [^\n]*qxl_drv\.so[^\n]*)")))
            GTEST_SKIP() << "this guest's Xorg qxl driver (xserver-xorg-video-qxl "
                         << vm.run("dpkg-query -W -f '${Version}' xserver-xorg-video-qxl")
                         << ") itself crashed as Xorg started on QEMU's qxl device, before any "
                            "program: a fault of the driver; Xorg's modesetting driver runs "
                            "the device (QxlModesetting). Its backtrace: "
                         << frame.str();
        FAIL() << "Xorg ended as it started; its log:\n" << log;
    }
    vm.start(kBareX + "openbox --sm-disable >/tmp/openbox.out 2>&1");
    vm.run(until("DISPLAY=:0 xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window",
                 "cat /tmp/openbox.out"));
    // Named, it may still be starting, and a window mapped meanwhile stays
    // unmapped for good: ready once it has taken on a window of the test's
    // own (xev's), mapped again until it does.
    vm.run("export DISPLAY=:0; for try in $(seq 60); do xev -name probe >/dev/null 2>&1 & "
           "p=$!; for i in $(seq 25); do if xprop -root _NET_CLIENT_LIST | grep -q 0x; then "
           "kill $p; exit 0; fi; sleep 0.2; done; kill $p; done; cat /tmp/openbox.out; exit 1",
           std::chrono::seconds(300));
    const std::string drivers =
        vm.run("grep -o -i -E '(modeset|qxl|vmware|fbdev)\\([0-9]\\): [^,]*' /var/log/Xorg.0.log "
               "| head -n 3 | tr A-Z a-z; true");
    std::cout << device.name << ": the kernel's driver: "
              << vm.run(
                     "dmesg | sed -n 's/.*\\[drm\\] Initialized \\([^ ]*\\).*/\\1/p' | head -n 1 | "
                     "grep . || echo none")
              << device.name << ": Xorg's driver: " << drivers;
    ASSERT_NE(drivers.find(std::string(device.driverInLog) + "(0):"), std::string::npos)
        << "Xorg runs the screen with another driver than " << device.driverInLog
        << "; its log's drivers and errors:\n"
        << vm.run("grep -E 'drivers/|\\(EE\\)' /var/log/Xorg.0.log; true");
    // A screen that cannot hold the frame where it asks to be is the
    // device's (forky's cirrus driver), stated rather than judged.
    const std::string screen = vm.run(
        kBareX +
        "xdpyinfo | sed -n 's/^ *dimensions: *\\([0-9]*\\)x\\([0-9]*\\) pixels.*/\\1 \\2/p'");
    int screenWidth = 0, screenHeight = 0;
    ASSERT_TRUE(std::istringstream(screen) >> screenWidth >> screenHeight)
        << "xdpyinfo named no dimensions of the screen: " << screen;
    if (screenWidth < 700 || screenHeight < 700)
        GTEST_SKIP() << "this guest's X screen on " << device.name << " is " << screenWidth << " x "
                     << screenHeight << ": the frame, 600 x 600 at (100, 100), does not fit on it";
    // A session's runtime folder, which Vulkan's drivers look for.
    const std::string x = "export DISPLAY=:0 XDG_RUNTIME_DIR=/run/user/0 " +
                          std::string(device.glEnvironment) + "; mkdir -p -m 700 /run/user/0; ";
    const std::string renderer =
        vm.run(x + "glxinfo -B 2>&1 | grep -E 'renderer string|rror|ZINK|zink' || true");
    std::cout << device.name << ": the guest's " << renderer;
    const bool context = renderer.find("renderer string") != std::string::npos;
    if (context || !device.mayMakeNoContext) {
        EXPECT_NE(renderer.find(device.renderer), std::string::npos)
            << "the guest's OpenGL is not " << device.renderer << "'s";
    }

    // The pointer where the person leaves it, away from the windows: a
    // device with no cursor plane of its own draws it into the screen.
    vm.movePointer(10000, 10000);
    const long program = vm.start(x + "opengl-test 2>/tmp/program.err");
    std::optional<harness::Rect> shown;
    if (context) {
        shown = expectProgramShown(vm, x, device.name);
    } else {
        std::cout << device.name << ": no context with " << device.glEnvironment
                  << ": the program must report it and survive" << std::endl;
        const int answered = answerReports(vm, x);
        const std::string told = vm.run("cat /tmp/program.err");
        std::cout << "what the person was told:\n" << told;
        EXPECT_GE(answered, 1) << "no report came";
        EXPECT_LT(answered, 10) << "reports keep coming";
        EXPECT_NE(told.find("failed in wxGLContext()"), std::string::npos);
        std::string listed;
        if (const auto window = windowOf(vm, x, true, listed))
            shown = window->frame.client;
        else
            ADD_FAILURE() << "no frame after the reports; the windows titled \"OpenGL Test\" "
                             "were: "
                          << listed;
    }
    ASSERT_TRUE(shown);
    const harness::Rect area = *shown;

    std::optional<harness::GuestExit> exit;
    closeAsAPersonDoes(vm, x, area, device.name,
                       [&] { return bool(exit = vm.waitExit(program, 1s)); });
    if (!exit)
        exit = vm.waitExit(program, harness::kReply);
    ASSERT_TRUE(exit) << "the program did not end after Alt+F4";
    EXPECT_EQ(exit->code, 0) << vm.run("cat /tmp/program.err");
}

INSTANTIATE_TEST_SUITE_P(Qemu, Devices, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

struct SessionCase {
    const char* name;
    // Its image (./scripts/vm/image SESSION).
    const char* image;
    // A guest command that chooses the session the display manager logs
    // the person into, as a person picks it at the login screen; empty for
    // the image's one.
    const char* choose;
    // What logind calls the session: "x11", or "wayland" (the program then
    // runs on the session's XWayland).
    const char* type;
    // The session opens in GNOME's overview, which a person leaves first.
    bool overview = false;
    // Costly under emulation: run where what it judges changed since the
    // last record (./scripts/vm/record), and in that record.
    bool recorded = false;
};

void PrintTo(const SessionCase& c, std::ostream* out)
{
    *out << c.name;
}

const SessionCase kSessions[] = {
    {"Xfce", "xfce", "", "x11"},
    {"GnomeWayland", "gnome",
     "mkdir -p /var/lib/AccountsService/users && printf "
     "'[User]\\nSession=gnome\\nXSession=gnome\\n' "
     ">/var/lib/AccountsService/users/person",
     "wayland", true, true},
    {"GnomeXorg", "gnome",
     "test -e /usr/share/xsessions/gnome-xorg.desktop || { echo no X11 session; exit 0; }; "
     "mkdir -p /var/lib/AccountsService/users && printf "
     "'[User]\\nSession=gnome-xorg\\nXSession=gnome-xorg\\n' "
     ">/var/lib/AccountsService/users/person",
     "x11", true, true},
    // Plasma 5 names its X11 session plasma and its Wayland one
    // plasmawayland; Plasma 6 names them plasmax11 and plasma.
    {"PlasmaX11", "plasma",
     "f=$(ls /usr/share/xsessions/plasma*.desktop | head -n 1); "
     "[ -n \"$f\" ] || { echo no Plasma X11 session; exit 1; }; "
     "echo Session=${f##*/} >>/etc/sddm.conf.d/50-autologin.conf",
     "x11", false, true},
    {"PlasmaWayland", "plasma",
     "f=$(ls /usr/share/wayland-sessions/plasma*.desktop | head -n 1); "
     "[ -n \"$f\" ] || { echo no Plasma Wayland session; exit 1; }; "
     "echo Session=${f##*/} >>/etc/sddm.conf.d/50-autologin.conf",
     "wayland", false, true},
};

class Sessions : public ::testing::TestWithParam<SessionCase> {};

// A whole session as a person's machine starts it: the display manager
// logs the person in, the session starts its panels and daemons, and the
// program from its autostart entry.
TEST_P(Sessions, TheVmScreenShowsTheBareGlxImageAndTheCloseEndsWithZero)
{
    harness::CaseClock clock;
    const auto& session = GetParam();
    if (const char* recorded = std::getenv("OPENGL_TEST_VM_RECORDED");
        session.recorded && recorded && *recorded)
        GTEST_SKIP() << recorded;
    harness::CaseFolder folder;
    VirtualMachine vm(imageFolder(session.image), {"-device", "virtio-vga"}, folder);
    if (!vm.unavailable().empty())
        GTEST_SKIP() << vm.unavailable();
    std::cout << session.name << ": the guest runs under " << vm.accelerator() << std::endl;
    if (*session.choose) {
        const std::string said = vm.run(session.choose);
        if (said == "no X11 session\n")
            GTEST_SKIP() << "this release's " << session.image << " has no X11 session";
    }
    vm.movePointer(10000, 10000);
    vm.run("systemctl is-system-running --wait >/dev/null 2>&1; systemctl start display-manager",
           std::chrono::seconds(300));
    vm.run(until("pgrep -x opengl-test",
                 "systemctl status display-manager --no-pager; loginctl; ls /tmp; "
                 "cat /tmp/program.err; journalctl -b --no-pager | tail -n 40"),
           std::chrono::minutes(11));
    // The program's display, as its session gave it.
    const std::string x =
        "export " +
        vm.run("tr '\\0' '\\n' </proc/$(pgrep -x opengl-test | head -n 1)/environ | "
               "grep -E '^(DISPLAY|XAUTHORITY)=' | tr '\\n' ' '") +
        "; ";
    std::cout << session.name << ": the program's display: " << x << std::endl;
    const std::string type =
        vm.run("for s in $(loginctl list-sessions --no-legend | awk '$3 == \"person\" "
               "{ print $1 }'); do loginctl show-session $s -p Type --value; done");
    EXPECT_NE(type.find(session.type), std::string::npos)
        << "the display manager started another kind of session: " << type;
    // GNOME's overview, which the shell opens once its start is done (after
    // the program's window came, under emulation), left as a person leaves
    // it: Escape, whenever the shell says it is up.
    const auto overviewUp = [&] {
        return vm.run("runuser -u person -- env XDG_RUNTIME_DIR=/run/user/$(id -u person) busctl "
                      "--user get-property org.gnome.Shell /org/gnome/Shell org.gnome.Shell "
                      "OverviewActive 2>&1; true")
                   .find("b true") != std::string::npos;
    };
    const ClearScreen leaveOverview = [&] {
        if (!overviewUp())
            return false;
        std::cout << session.name << ": the overview is up: Escape" << std::endl;
        vm.pressKeys({"esc"});
        return true;
    };
    // The bare GLX program started as the person starts it, in the session.
    const auto shown = expectProgramShown(
        vm, x, session.name, session.overview ? leaveOverview : [] { return false; },
        "runuser -u person -- ");
    ASSERT_TRUE(shown);
    const harness::Rect area = *shown;

    closeAsAPersonDoes(
        vm, x, area, session.name,
        [&] { return vm.run("test -s /tmp/program.exit && echo ended; true") == "ended\n"; },
        session.overview ? leaveOverview : [] { return false; });
    // Where it does not end, what the guest has of it says whether the
    // close reached it: its windows, the one the window manager has
    // focused, the state of its process, and the screen, kept.
    const auto waited = vm.waitExit(
        vm.start(until("test -s /tmp/program.exit",
                       x + "echo still running, its windows:; xwininfo -root -tree | grep "
                           "'OpenGL Test'; xprop -root _NET_ACTIVE_WINDOW; grep State "
                           "/proc/$(pgrep -x opengl-test)/status") +
                 "; cat /tmp/program.exit"),
        std::chrono::seconds(120));
    if (!waited || waited->output != "0\n") {
        const Image screen = vm.screen();
        const harness::ImageEvidence kept(screen, std::string(session.name) + " after the close");
        ADD_FAILURE() << "the close did not end the program with 0: "
                      << (!waited             ? std::string("the wait for its end did not end")
                          : waited->code == 0 ? "its exit code was " + waited->output
                                              : waited->output)
                      << (session.overview ? "; GNOME's overview is " +
                                                 std::string(overviewUp() ? "up" : "not up")
                                           : "")
                      << "; it said: " << vm.run("cat /tmp/program.err");
    }
}

INSTANTIATE_TEST_SUITE_P(Qemu, Sessions, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

// --- ssh into the guest --------------------------------------------------------

// The commonest road to a remote program: ssh -X (or -Y) from a person's
// desktop into a whole machine booted with systemd, sshd and logind, the
// program installed from its package, its window on the near display. The
// guest is reached through QEMU's user network alone, a port of the host's
// loopback forwarded to its sshd, and nothing else of it reaches out.
struct SshLoginCase {
    const char* name;
    std::vector<std::string> forwarding;
    // The person's session bus, the one systemd --user makes with
    // dbus-user-session (which logind's PAM module recommends on a Debian
    // server); without it, as on a server installed without recommends.
    bool userBus;
    // The forwarding is trusted, so that the far side sees GLX; untrusted,
    // the toolkit reports that it has none, and the canvas stays undrawn.
    bool glx = true;
};

// Run one after another in one guest, as its boot is the case's cost.
const SshLoginCase kSshLogins[] = {
    // Debian's ssh makes -X trusted.
    {"UserBusX", {"-X"}, true},
    {"UserBusY", {"-Y"}, true},
    // Upstream OpenSSH's -X, most clients' but Debian's.
    {"UserBusUntrustedX", {"-X", "-o", "ForwardX11Trusted=no"}, true, false},
    {"NoUserBusX", {"-X"}, false},
    {"NoUserBusY", {"-Y"}, false},
};

// How often ssh's end is looked for after the close, for the time it took
// to return: the far side runs in the guest, not in a session of this
// machine's that the looks would keep from its cores (remote_test's).
constexpr std::chrono::milliseconds kSshReturnPoll{20};

// What the person's login may hold where there is no session bus: sshd's
// side of it (named sshd-session from OpenSSH 9.8 on, Debian 13's), the
// user's manager and what it runs as it stops its units (from systemd 256
// on, Debian 13's, each through systemd-executor; there the ssh-agent
// socket unsets SSH_AUTH_SOCK with systemctl), and the program; nothing the
// program started.
const char* const kLoginWithoutBus[] = {"sshd",      "sshd-session", "systemd", "systemd-executor",
                                        "systemctl", "opengl-test"};

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// The processes of `listed` ("pid command args" a line) that are not of
// kLoginWithoutBus by their command or by the file they run, a line each.
// A process caught as systemd starts it does not bear its own command yet:
// systemd names what it forks "(name)" (its PAM helper stays "(sd-pam)";
// "(ystemctl)" was seen before systemctl ran), and its executor was seen
// as "9".
std::string startedBeyondTheLogin(const std::string& listed)
{
    const auto known = [](const std::string& name) {
        const bool forkedBySystemd = name.size() > 2 && name.front() == '(' && name.back() == ')';
        return forkedBySystemd ||
               std::find(std::begin(kLoginWithoutBus), std::end(kLoginWithoutBus), name) !=
                   std::end(kLoginWithoutBus);
    };
    std::string beyond;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string pid, command, file;
        words >> pid >> command >> file;
        if (!command.empty() && !known(command) && !known(file.substr(file.rfind('/') + 1)))
            beyond += line + "\n";
    }
    return beyond;
}

// The person's processes after the logout, looked at until none is left,
// each change said with the seconds since the look began, with logind's
// state of the user: the user's manager (systemd --user) stays a while
// after the last session (logind's UserStopDelaySec, 10 s), and what it
// started must end with it. Its last lines: "seen:" every process seen,
// and "outlived:" those seen once the manager had gone, but its PAM
// helper. Within 10 minutes, far beyond 10 s and a stop under emulation.
std::optional<harness::GuestExit> watchLogout(VirtualMachine& vm)
{
    return vm.waitExit(
        vm.start(
            "t0=$(cut -d' ' -f1 /proc/uptime); last=x; i=0; seen=''; outlived=''; while :; do "
            "l=$(ps -u person -o pid=,comm=,args= | sed 's/^ *//'); "
            "p=$(printf '%s' \"$l\" | tr '\\n' '|'); seen=\"$seen$l\n\"; "
            "s=$(loginctl show-user person -p State --value 2>/dev/null); "
            "now=\"logind: ${s:-no such user}; ${p:-no process}\"; "
            "if [ \"$now\" != \"$last\" ]; then "
            "echo \"$(awk -v a=$t0 -v b=$(cut -d' ' -f1 /proc/uptime) "
            "'BEGIN { printf \"%.1f\", b - a }') s: $now\"; last=$now; fi; "
            "[ -n \"$l\" ] || break; "
            // Judged on the same look: the manager gone from it, what else.
            "if ! printf '%s\\n' \"$l\" | grep -q '^[0-9]* systemd '; then "
            "outlived=\"$outlived$(printf '%s\\n' \"$l\" | grep -v '^[0-9]* (sd-pam)' | tr "
            "'\\n' '|')\"; fi; "
            "i=$((i + 1)); [ $i -le 3000 ] || { echo 'still there after 10 minutes'; exit 1; }; "
            "sleep 0.2; done; echo \"$seen\" | grep . | sort -u -k1,1n | sed 's/^/seen: /'; "
            "[ -z \"$outlived\" ] || echo \"outlived: $outlived\""),
        std::chrono::minutes(11));
}

// The toolkit's reports on the near display, answered as a person does
// (harness::answerReports, for a program whose windows name a process of
// the guest's, `pid`): each dialog brought to the front and Return pressed
// for its default answer, until the frame is up with none. How many came.
int answerReportsOnTheNearDisplay(harness::AppSession& app, VirtualMachine& vm, long pid,
                                  double& cpuWhileDialogWaits)
{
    auto& x = app.x();
    const auto openDialogs = [&] {
        auto windows = x.otherWindowsOf(static_cast<pid_t>(pid), app.window());
        windows.erase(std::remove_if(windows.begin(), windows.end(),
                                     [&](auto w) { return x.title(w) == "OpenGL Test"; }),
                      windows.end());
        return windows;
    };
    // Its CPU over a second in the guest, in seconds, once it comes to
    // rest (harness::cpuOverASecondAtRest): under emulation it may first
    // finish drawing what it shows.
    const auto cpuOverASecond = [&] {
        const std::string stat = "cut -d' ' -f14,15 /proc/" + std::to_string(pid) + "/stat";
        double used = -1;
        harness::waitFor(
            [&] {
                used = std::stod("0" + vm.run("a=$(" + stat + " | tr ' ' +); sleep 1; b=$(" + stat +
                                              " | tr ' ' +); echo $(( ($b) - ($a) ))")) /
                       100;
                return used < 0.05;
            },
            harness::kReply, 0ms);
        return used;
    };
    std::set<harness::XWindow> dialogs;
    for (int presses = 0; presses < 30 && dialogs.size() < 10 && app.process().running();
         ++presses) {
        std::vector<harness::XWindow> open;
        harness::waitFor(
            [&] {
                open = openDialogs();
                return !open.empty() || (app.waitForWindow(10ms) && x.isViewable(app.window())) ||
                       !app.process().running();
            },
            harness::kReply, 200ms);
        if (open.empty()) {
            // Between one report and the next the frame shows alone.
            if (!app.process().running() || (cpuOverASecond() < 0.05 && openDialogs().empty()))
                break;
            continue;
        }
        if (dialogs.empty())
            cpuWhileDialogWaits = cpuOverASecond();
        dialogs.insert(open.front());
        x.activate(open.front());
        harness::waitFor([&] { return x.activeWindow() == open.front(); }, harness::kReply, 200ms);
        x.tapKey("Return");
        harness::waitFor([&] { return !x.isViewable(open.front()); }, 2s, 200ms);
    }
    return static_cast<int>(dialogs.size());
}

// Untrusted, the far side sees no GLX: the toolkit reports it, a person
// answers each report, and the frame shows its canvas undrawn, rests, and
// closes as ever, ssh returning once it has (as on loopback, remote_test).
// `whileUp` looks at the guest while the frame is up.
void expectReportsAnsweredAndTheCanvasUndrawn(harness::AppSession& app, VirtualMachine& vm,
                                              const std::function<void()>& whileUp)
{
    const auto told = [&] { return app.process().errorOutput(); };
    std::string pid;
    ASSERT_TRUE(harness::waitFor(
        [&] { return !(pid = vm.run("pgrep -u person -x opengl-test; true")).empty(); },
        harness::kReply, 500ms))
        << "no opengl-test of the person's in the guest; ssh said: " << told();
    double cpu = -1;
    const int answered = answerReportsOnTheNearDisplay(app, vm, std::stol(pid), cpu);
    ASSERT_TRUE(app.process().running()) << "ssh ended; it said: " << told();
    ASSERT_TRUE(app.waitForWindow(10ms) && app.x().isViewable(app.window())) << app.report();
    EXPECT_GE(answered, 1) << "no report came; it said: " << told();
    EXPECT_LT(answered, 10) << "reports keep coming";
    EXPECT_GE(cpu, 0.0);
    EXPECT_LT(cpu, 0.05) << "busy while a report waits";
    std::cout << answered << " reports answered; what the person was told:\n" << told();
    for (const char* report :
         {"GLX version not found", "Failed to get a XVisualInfo for the requested attributes.",
          "invalid visual for OpenGL"})
        EXPECT_NE(told().find(report), std::string::npos) << "not told \"" << report << "\"";
    EXPECT_EQ(told().find("X Window System error"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(harness::expectUndrawn(app.captureClient(), "untrusted"));
    whileUp();
    const std::string report = told();
    harness::expectClosesWithZero(app, kSshReturnPoll);
    EXPECT_EQ(told(), report) << "said more once the frame was up";
}

TEST(SshLogins, TheNearDisplayShowsTheProgramTheCloseEndsSshAndNothingOutlivesTheSession)
{
    harness::CaseClock clock;
    // Costly under emulation as the GNOME and Plasma sessions are (a boot
    // and five logins, each with its user's manager's stop): run where what
    // it judges changed since the last record (./scripts/vm/record), and in
    // that record.
    if (const char* recorded = std::getenv("OPENGL_TEST_VM_RECORDED"); recorded && *recorded)
        GTEST_SKIP() << recorded;
    if (const std::string why = harness::missing({{"ssh", "openssh-client"},
                                                  {"ssh-keygen", "openssh-client"},
                                                  {"ssh-keyscan", "openssh-client"},
                                                  {"xauth", "xauth"}});
        !why.empty())
        GTEST_SKIP() << why;
    harness::CaseFolder folder;
    // The guest's sshd at a port of the host's loopback, the one way in;
    // restricted, the guest reaches neither the host nor beyond.
    const std::string port = std::to_string(harness::freeLoopbackPort());
    VirtualMachine vm(imageFolder(),
                      {"-netdev", "user,id=net,restrict=on,hostfwd=tcp:127.0.0.1:" + port + "-:22",
                       "-device", "virtio-net-pci,netdev=net"},
                      folder);
    if (!vm.unavailable().empty())
        GTEST_SKIP() << vm.unavailable();
    std::cout << "the guest runs under " << vm.accelerator() << std::endl;
    const std::string installed =
        vm.run("dpkg-query -W -f '${Status} ${Version}' opengl-test; true");
    std::cout << "the guest's package: opengl-test " << installed << std::endl;
    ASSERT_EQ(installed.rfind("install ok installed ", 0), 0u)
        << "the guest has no opengl-test package installed: " << installed;

    // The person's key, made for the case and put in the guest; the guest's
    // host key, read through the agent, the only one ssh takes.
    harness::runCommand("ssh-keygen -q -t ed25519 -N '' -C '' -f " +
                        harness::shellQuoted(folder / "person"));
    std::string personKey;
    std::getline(std::ifstream(folder / "person.pub"), personKey);
    vm.run("install -d -m 700 -o person -g person ~person/.ssh && printf '%s\\n' " +
           harness::shellQuoted(personKey) +
           " >~person/.ssh/authorized_keys && chown person:person ~person/.ssh/authorized_keys");
    std::string type, key;
    std::istringstream(vm.run("cat /etc/ssh/ssh_host_ed25519_key.pub")) >> type >> key;
    ASSERT_FALSE(key.empty()) << "the guest has no ed25519 host key";
    const std::string knownHosts =
        folder.write("known_hosts", "[127.0.0.1]:" + port + " " + type + " " + key + "\n");
    vm.run("systemctl is-system-running --wait >/dev/null 2>&1; systemctl is-active ssh",
           std::chrono::seconds(300));
    // Up once its sshd answers through the forwarded port with that key.
    std::string scanned;
    ASSERT_TRUE(harness::waitFor(
        [&] {
            scanned =
                harness::runCommand("ssh-keyscan -T 30 -t ed25519 -p " + port + " 127.0.0.1 2>&1");
            return scanned.find(key) != std::string::npos;
        },
        harness::kReply, 1s))
        << "the guest's sshd did not answer on 127.0.0.1:" << port << " with its host key " << key
        << "; ssh-keyscan said: " << scanned << "; the guest's sshd: "
        << vm.run("systemctl status ssh --no-pager; networkctl --no-pager; true");

    // The near display lets in only the holders of its cookie, as a
    // desktop's does, so that ssh makes the far side a cookie of its own.
    const std::string authority = harness::writeCookie(folder / "near-xauthority");
    const harness::ScopedAuthority holder(authority);
    harness::Oracle oracle({ORACLE_EXE});
    const std::string uid = firstLine(vm.run("id -u person"));
    for (const auto& login : kSshLogins) {
        SCOPED_TRACE(login.name);
        const auto rowStart = std::chrono::steady_clock::now();
        std::cout << "--- " << login.name << std::endl;
        // Masked for every user's manager, as if dbus-user-session were not
        // there: no bus socket, so logind's PAM module names none. The last
        // login's manager has gone (below), so the next one starts anew.
        vm.run(std::string("systemctl --global ") + (login.userBus ? "unmask" : "mask") +
               " dbus.socket dbus.service >/dev/null 2>&1");

        harness::DisplayOptions display;
        display.windowManager = true;
        display.serverArgs = {"-auth", authority};
        harness::VirtualDisplay near(display);
        ASSERT_TRUE(near.unavailable().empty()) << near.unavailable();
        std::vector<std::string> ssh = {"ssh", "-F", "/dev/null"};
        ssh.insert(ssh.end(), login.forwarding.begin(), login.forwarding.end());
        // The far side's shell tells the session's bus, then is the program.
        const std::vector<std::string> rest = {
            "-p",
            port,
            "-i",
            folder / "person",
            "-o",
            "IdentitiesOnly=yes",
            "-o",
            "BatchMode=yes",
            "-o",
            "UserKnownHostsFile=" + knownHosts,
            "-o",
            "GlobalKnownHostsFile=/dev/null",
            "-o",
            "StrictHostKeyChecking=yes",
            "person@127.0.0.1",
            "echo \"bus: ${DBUS_SESSION_BUS_ADDRESS:-none}, socket: $(test -S "
            "\"$XDG_RUNTIME_DIR/bus\" && echo there || echo none)\" >&2; exec opengl-test"};
        ssh.insert(ssh.end(), rest.begin(), rest.end());
        harness::AppSession app(ssh, near.display(),
                                {{"XAUTHORITY", authority}, {"SSH_AUTH_SOCK", ""}});
        app.windowOfProcessRunning("/usr/bin/opengl-test");
        app.setPollInterval(200ms);
        std::string told;
        EXPECT_TRUE(harness::waitFor(
            [&] {
                told = app.process().errorOutput();
                return told.find("bus: ") != std::string::npos || !app.process().running();
            },
            harness::kReply, 200ms));
        const auto said = told.find("bus: ");
        const std::string bus = said == std::string::npos ? told : firstLine(told.substr(said));
        std::cout << login.name << ": the far side's " << bus << std::endl;
        EXPECT_EQ(bus, login.userBus ? "bus: unix:path=/run/user/" + uid + "/bus, socket: there"
                                     : std::string("bus: none, socket: none"))
            << "the ssh session's bus is not as the row asks";
        // What the login holds while the program is up: where there is no
        // bus, nothing but itself and the program.
        const auto whileUp = [&] {
            const std::string running = vm.run("ps -u person -o pid=,comm=,args= || true");
            std::cout << login.name << ": the person's processes while the program runs:\n"
                      << running;
            if (!login.userBus) {
                EXPECT_EQ(startedBeyondTheLogin(running), "")
                    << "started in a login without a session bus, of the person's processes "
                       "while the program runs";
            }
        };
        if (login.glx) {
            ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
            whileUp();
            harness::expectDrawsAndCloses(app, oracle, {}, kSshReturnPoll);
        } else {
            expectReportsAnsweredAndTheCanvasUndrawn(app, vm, whileUp);
        }
        std::cout << login.name << ": ssh said: " << app.process().errorOutput();
        ASSERT_FALSE(app.process().running());

        const auto after = watchLogout(vm);
        ASSERT_TRUE(after) << "the look at the person's processes did not end";
        std::cout << login.name << ": after the logout:\n" << after->output;
        EXPECT_EQ(after->code, 0) << "the person's processes did not all end after the logout: "
                                  << after->output;
        const auto outlived = after->output.find("outlived: ");
        EXPECT_EQ(outlived, std::string::npos)
            << "processes outlived the user's manager: "
            << (outlived == std::string::npos ? "" : after->output.substr(outlived));
        if (!login.userBus) {
            std::string seen;
            std::istringstream lines(after->output);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("seen: ", 0) == 0)
                    seen += line.substr(6) + "\n";
            EXPECT_EQ(startedBeyondTheLogin(seen), "")
                << "started in a login without a session bus, of the person's processes seen "
                   "after the logout";
        }
        std::cout << login.name << ": the row took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - rowStart)
                         .count()
                  << " ms" << std::endl;
    }
}

} // namespace
