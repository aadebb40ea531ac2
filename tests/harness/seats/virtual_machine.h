// A Debian guest under QEMU, booted from an image of scripts/vm/image with
// one of QEMU's display devices, as a person runs a new virtual machine:
// what the VM's own screen shows (QMP's screendump, what QEMU's window
// shows), the person's pointer and keys (QEMU's input), and commands run in
// the guest through QEMU's guest agent, whose exit codes it reads. Nothing
// of the guest is kept: its disk is a snapshot, gone with the machine.
#pragma once

#include "screen/image.h"
#include "process/case_folder.h"
#include "process/process.h"
#include "screen/x_client.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// A guest's booting under QEMU's emulation, a minute on a quiet machine.
inline constexpr std::chrono::seconds kMachineStart{120};

// A command's end in the guest: its exit code and what it printed.
struct GuestExit {
    int code = -1;
    std::string output;
};

class VirtualMachine {
public:
    // `image`: the folder scripts/vm/image made; `device`: QEMU's options
    // for the display device ("-vga", "std"), and for any other device the
    // case gives the guest (a network card, with its host forwards).
    // `shownOn`: an X display of the host's where QEMU shows the screen in
    // its window, through the host's OpenGL, as a device whose 3D the host
    // renders (virgl) needs; the screen is then what that window shows.
    // Empty for no window.
    VirtualMachine(const std::string& image, const std::vector<std::string>& device,
                   const CaseFolder& folder, const std::string& shownOn = "");
    ~VirtualMachine();
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;

    // Why it could not run here; empty once the guest answers.
    const std::string& unavailable() const { return m_unavailable; }
    // "KVM" or "QEMU's emulation (TCG)", with why where it is the second.
    const std::string& accelerator() const { return m_accelerator; }

    // Starts `command` (sh -c) in the guest; its guest process ID.
    long start(const std::string& command);
    // Its end, within bound(native); none where it still runs.
    std::optional<GuestExit> waitExit(long pid, std::chrono::milliseconds native);
    // Runs `command` to its end; a failure where it does not end or fails.
    std::string run(const std::string& command,
                    std::chrono::milliseconds native = std::chrono::seconds(120));

    // What the VM's screen shows, whole.
    Image screen();
    // The person's pointer at (x, y) of the screen, and a press of keys at
    // once ("alt", "f4": QEMU's key codes).
    void movePointer(int x, int y);
    // A press and release of the left button there.
    void click(int x, int y);
    void pressKeys(const std::vector<std::string>& keys);
    // QEMU's pointing devices and which of them the pointer goes to
    // (QMP's query-mice), for failures.
    std::string mice() { return qmp(R"({"execute": "query-mice"})"); }
    // QEMU's log (stderr), for failures.
    std::string log() const { return m_qemu ? m_qemu->errorOutput() : ""; }

private:
    std::string qmp(const std::string& command);
    std::string agent(const std::string& command, std::chrono::milliseconds native);

    const CaseFolder& m_folder;
    std::string m_shownOn;
    std::unique_ptr<XClient> m_host;
    std::string m_unavailable;
    std::string m_accelerator;
    std::unique_ptr<Process> m_qemu;
    int m_qmp = -1;
    int m_agent = -1;
    int m_shots = 0;
    int m_width = 0, m_height = 0;
};

} // namespace harness
