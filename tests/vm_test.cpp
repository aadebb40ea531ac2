// The program in a virtual machine, as a person starts one to see whether
// its OpenGL works: a Debian guest under QEMU with one of QEMU's display
// devices, the release's own package installed in it, an Xorg on the
// device's kernel driver with a small window manager. Judged from the VM's
// own screen (what QEMU's window shows), against the bare GLX program drawn
// in the same guest at the same size; closed as a person closes it, with
// the window manager's key, its exit code read from the guest.
#include "judging/scene_checks.h"
#include "process/case_clock.h"
#include "process/case_folder.h"
#include "process/debian_release.h"
#include "sessions/virtual_machine.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using support::Image;
using support::VirtualMachine;

struct DeviceCase {
    const char* name;
    std::vector<std::string> qemu;
    // The Xorg driver named in its config; empty for the kernel's
    // (modesetting), as Xorg picks with no config.
    const char* xorgDriver;
};

const DeviceCase kDevices[] = {
    {"Std", {"-vga", "std"}, ""},
    {"VirtioVga", {"-device", "virtio-vga"}, ""},
    {"QxlModesetting", {"-vga", "qxl"}, ""},
    {"QxlDriver", {"-vga", "qxl"}, "qxl"},
};

// A window the guest's X server shows: its client area on the screen.
struct GuestWindow {
    std::string id;
    support::Rect area;
};

// The windows titled "OpenGL Test", from xwininfo's tree: the program's
// carries its class ("opengl-test"), the bare GLX program's none.
std::vector<std::pair<GuestWindow, bool>> titledWindows(VirtualMachine& vm)
{
    std::vector<std::pair<GuestWindow, bool>> found;
    const std::string tree = vm.run("DISPLAY=:0 xwininfo -root -tree");
    const std::regex line(
        R"re((0x[0-9a-f]+) "OpenGL Test": \(([^)]*)\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    std::istringstream in(tree);
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line))
            found.push_back({{match[1],
                              {std::stoi(match[5]), std::stoi(match[6]), std::stoi(match[3]),
                               std::stoi(match[4])}},
                             match[2].str().find("opengl-test") != std::string::npos});
    }
    return found;
}

std::optional<GuestWindow> windowOf(VirtualMachine& vm, bool program)
{
    std::optional<GuestWindow> window;
    support::waitFor(
        [&] {
            for (const auto& [each, isProgram] : titledWindows(vm))
                if (isProgram == program && each.area.width > 0)
                    window = each;
            return window.has_value();
        },
        support::kReply, 500ms);
    return window;
}

Image crop(const Image& screen, const support::Rect& area)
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

// A guest command line that waits for `condition` to hold, as long as a
// guest takes to start its X server under load, then fails with what
// `explain` prints.
std::string until(const std::string& condition, const std::string& explain)
{
    return "i=0; until " + condition +
           " >/dev/null 2>&1; do i=$((i + 1)); if [ $i -gt 600 ]; then " + explain +
           "; exit 1; fi; sleep 0.2; done";
}

// Where the VM's images are: the release's root's out/vm/.
std::string imageFolder()
{
    return std::string(SOURCE_DIR) + "/build-debian-" +
           support::debianRelease(SOURCE_DIR, "--codename") + "/out/vm";
}

class Devices : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(Devices, TheVmScreenShowsTheBareGlxImageAndTheCloseEndsWithZero)
{
    support::CaseClock clock;
    const auto& device = GetParam();
    support::CaseFolder folder;
    VirtualMachine vm(imageFolder(), device.qemu, folder);
    if (!vm.unavailable().empty())
        GTEST_SKIP() << vm.unavailable();
    std::cout << device.name << ": the guest runs under " << vm.accelerator() << "\n";
    std::string config;
    if (*device.xorgDriver) {
        vm.run(std::string("mkdir -p /etc/X11/xorg.conf.d && printf 'Section \"Device\"\\n"
                           "  Identifier \"card\"\\n  Driver \"") +
               device.xorgDriver + "\"\\nEndSection\\n' > /etc/X11/xorg.conf.d/20-device.conf");
    }
    vm.start("Xorg :0 -nolisten tcp -noreset -novtswitch -sharevts vt1 >/tmp/xorg.out 2>&1");
    vm.run(until("DISPLAY=:0 xdpyinfo", "tail -n 30 /var/log/Xorg.0.log /tmp/xorg.out"));
    vm.start("DISPLAY=:0 openbox --sm-disable >/tmp/openbox.out 2>&1");
    vm.run(until("DISPLAY=:0 xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window",
                 "cat /tmp/openbox.out"));
    std::cout << device.name << ": Xorg's driver: "
              << vm.run("grep -o -m 3 -E '(modeset|qxl|vmware|fbdev)\\([0-9]\\): [^,]*' "
                        "/var/log/Xorg.0.log | head -n 3; true");

    // The pointer where the person leaves it, away from the windows: a
    // device with no cursor plane of its own draws it into the screen.
    vm.movePointer(10000, 10000);
    const long program = vm.start("DISPLAY=:0 opengl-test 2>/tmp/program.err");
    const auto window = windowOf(vm, true);
    ASSERT_TRUE(window) << "no window of the program; it said: " << vm.run("cat /tmp/program.err");
    const support::Rect area = window->area;
    std::cout << device.name << ": the client area " << area.width << " x " << area.height
              << " at (" << area.x << ", " << area.y << ")\n";

    // The bare GLX program at that size, shown on the same screen.
    const long floor = vm.start("DISPLAY=:0 opengl-test-floor " + std::to_string(area.width) + " " +
                                std::to_string(area.height));
    const auto floorWindow = windowOf(vm, false);
    ASSERT_TRUE(floorWindow);
    Image expected;
    EXPECT_TRUE(support::waitFor(
        [&] {
            const Image shot = crop(vm.screen(), floorWindow->area);
            const bool drawn = support::findSphere(shot).found && shot == expected;
            expected = shot;
            return drawn;
        },
        support::kReply, 500ms))
        << "the bare GLX program's image did not settle on the VM's screen";
    vm.run("kill " + std::to_string(floor) + " 2>/dev/null; pkill -x opengl-test-floor; true");

    Image seen;
    const bool shown = support::waitFor(
        [&] { return (seen = crop(vm.screen(), area)) == expected; }, support::kReply, 500ms);
    EXPECT_TRUE(shown) << "waited " << support::describeBound(support::kReply)
                       << " for the VM's screen to show the bare GLX image in the canvas";
    support::expectSameImage(seen, expected, std::string(device.name) + " screen");

    // Closed as a person does: the window manager's key for it.
    vm.movePointer(area.x + area.width / 2, area.y - 8);
    vm.pressKeys({"alt", "f4"});
    const auto exit = vm.waitExit(program, support::kReply);
    ASSERT_TRUE(exit) << "the program did not end after Alt+F4";
    EXPECT_EQ(exit->code, 0) << vm.run("cat /tmp/program.err");
}

INSTANTIATE_TEST_SUITE_P(Qemu, Devices, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
