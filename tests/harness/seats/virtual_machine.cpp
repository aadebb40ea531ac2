/*
 * Boots a guest under QEMU and lets a test run commands in it, look at its screen and send it
 * pointer and key input. Two Unix sockets carry the requests as lines of JSON: m_qmp reaches QEMU
 * itself, for screen dumps, input and quitting, and m_agent reaches the guest agent, which runs
 * shell commands. The constructor connects to them in that order and waits for the agent to
 * answer. A reader takes the next reply on its socket as its own, so one request has to be
 * finished before the next is sent there. screen() also records the picture's size, which
 * movePointer() scales by.
 */
#include "seats/virtual_machine.h"

#include "process/bounds.h"
#include "process/host.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace harness {

namespace {

// Gives -1 while nothing listens at `path`, so that the constructor can try again until QEMU has
// made its socket. The caller owns the descriptor. `path` has to fit sun_path with its closing
// zero, which on Linux leaves 107 characters.
int connectTo(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    close(fd);
    return -1;
}

void sendLine(int fd, const std::string& line)
{
    const std::string whole = line + "\n";
    // write() may take only a part of the line; the next turn goes on from where it stopped.
    for (size_t sent = 0; sent < whole.size();) {
        const ssize_t n = write(fd, whole.data() + sent, whole.size() - sent);
        if (n <= 0)
            throw std::runtime_error("the connection to QEMU broke");
        sent += static_cast<size_t>(n);
    }
}

// One line from `fd`, or none within `wait`.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds wait)
{
    // Read byte by byte, as no buffer is kept between calls: anything read past the newline would
    // be lost to the next call. None means that the time ran out or that the other side closed,
    // and the part of a line read until then is dropped.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (char c; std::chrono::steady_clock::now() < deadline;) {
        pollfd ready{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is cut to whole milliseconds, so 0.4 ms becomes 0. The floor of 1 keeps
        // poll() from returning at once over and over, and from a negative timeout, which would
        // wait without end.
        if (poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0)
            continue;
        if (read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
    return std::nullopt;
}

// Makes a quoted JSON string: say "hi" becomes "say \"hi\"". Control characters other than the
// newline turn into spaces, so a tab in a command reaches the guest as a space. The cast to
// unsigned char matters for UTF-8: where char is signed, its bytes from 0x80 up would count as
// below 0x20.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20)
            out += " ";
        else
            out += c;
    }
    return out + "\"";
}

// Gathers six bits for each character and gives out a byte whenever eight are there. For "SGk=": S
// (18) leaves 6 bits; G (6) makes 12 bits of value 1158, and 1158 >> 4 is 72, 'H', with 4 bits
// kept; k (36) makes 10 bits, whose upper eight are 105, 'i'. The '=' is not in the alphabet and
// is passed over, as line breaks are. `value` is not cleared between bytes, as the mask drops the
// older bits.
std::string base64Decoded(const std::string& text)
{
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos)
            continue;
        value = (value << 6) | static_cast<unsigned>(at);
        if ((bits += 6) >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xff);
        }
    }
    return out;
}

// The number after `"name": ` in a reply, or -1.
long numberIn(const std::string& reply, const std::string& name)
{
    // The first match in the reply counts. A number that really is -1 looks the same as a missing
    // one.
    std::smatch match;
    if (std::regex_search(reply, match, std::regex("\"" + name + "\": *(-?[0-9]+)")))
        return std::stol(match[1]);
    return -1;
}

// Gives an empty Image for a file that is missing, cut short or not a binary PPM with 8 bits a
// channel; screen() tells failure by that.
Image readPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    // One whitespace byte stands between the header and the pixels, and >> stops before it. Left
    // unread, it would shift all the colours by one byte.
    in.get();
    Image image;
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255)
        return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    // The file's bytes go straight into the vector, which relies on a pixel being exactly three
    // bytes, in the file's order of red, green and blue.
    in.read(reinterpret_cast<char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size() * 3));
    if (!in)
        return {};
    return image;
}

} // namespace

// `device` is added to QEMU's arguments as it is; `shownOn` is the X display for QEMU's window, or
// empty to run without one. Whatever is not installed or not built sets m_unavailable before
// anything starts, while a QEMU that fails to start or a guest that stays silent throws.
VirtualMachine::VirtualMachine(const std::string& image, const std::vector<std::string>& device,
                               const CaseFolder& folder, const std::string& shownOn)
    : m_folder(folder), m_shownOn(shownOn)
{
    if (const std::string why = missing({{"qemu-system-x86_64", "qemu-system-x86"}});
        !why.empty()) {
        m_unavailable = why;
        return;
    }
    // QEMU's windows are modules of a package of their own.
    if (!shownOn.empty() && runCommand("qemu-system-x86_64 -display help 2>&1").find("\nsdl") ==
                                std::string::npos) {
        m_unavailable = "this QEMU has no window to show a screen in (qemu-system-gui)";
        return;
    }
    for (const char* file : {"vmlinuz", "initrd.img", "disk.img"})
        if (!fs::exists(fs::path(image) / file)) {
            m_unavailable = "no guest image in " + image +
                            " (./scripts/test --vm makes it, with ./scripts/vm/image)";
            return;
        }
    // KVM where it runs a Debian kernel; a KVM of nested virtualisation in
    // software (kvm_pvm) runs only kernels built for it.
    std::vector<std::string> accel = {"-accel", "tcg,thread=multi", "-cpu", "max"};
    if (fs::exists("/sys/module/kvm_pvm"))
        m_accelerator = "QEMU's emulation (TCG): this machine's KVM is kvm_pvm, which runs only "
                        "kernels built for it";
    else if (access("/dev/kvm", R_OK | W_OK) == 0) {
        m_accelerator = "KVM";
        // "-cpu host" needs a hypervisor such as KVM, so the processor changes together with the
        // accelerator.
        accel = {"-accel", "kvm", "-cpu", "host"};
    } else
        m_accelerator = "QEMU's emulation (TCG): no /dev/kvm to use here";
    const std::string qmpPath = folder / "qmp";
    const std::string agentPath = folder / "agent";
    // wait=off lets the guest boot before anyone connects to the sockets. The serial console goes
    // to a file, whose end the constructor quotes if the guest never answers. The USB tablet takes
    // absolute positions, which movePointer() sends; a plain mouse knows only relative motion.
    std::vector<std::string> argv = {"qemu-system-x86_64",
                                     "-nodefaults",
                                     "-machine",
                                     "pc",
                                     "-smp",
                                     "2",
                                     "-m",
                                     "2048",
                                     "-kernel",
                                     image + "/vmlinuz",
                                     "-initrd",
                                     image + "/initrd.img",
                                     "-append",
                                     "root=/dev/vda rw console=ttyS0",
                                     "-drive",
                                     "file=" + image + "/disk.img,if=virtio,format=raw,snapshot=on",
                                     "-display",
                                     shownOn.empty() ? "none" : "sdl,gl=on",
                                     "-serial",
                                     "file:" + folder / "console.log",
                                     "-qmp",
                                     "unix:" + qmpPath + ",server=on,wait=off",
                                     "-chardev",
                                     "socket,path=" + agentPath + ",server=on,wait=off,id=agent",
                                     "-device",
                                     "virtio-serial",
                                     "-device",
                                     "virtserialport,chardev=agent,name=org.qemu.guest_agent.0",
                                     "-usb",
                                     "-device",
                                     "usb-tablet"};
    argv.insert(argv.end(), accel.begin(), accel.end());
    argv.insert(argv.end(), device.begin(), device.end());
    // With snapshot=on the guest's writes go to a temporary file and disk.img stays as it was.
    // QEMU makes that file in TMPDIR, here the case's own folder.
    std::map<std::string, std::string> env = {{"TMPDIR", folder.path().string()}};
    if (!shownOn.empty()) {
        // Without these SDL could choose the caller's Wayland session, and screen() looks for the
        // window on `shownOn`.
        env.insert({{"DISPLAY", shownOn}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}});
        m_host = std::make_unique<XClient>(shownOn);
    }
    m_qemu = std::make_unique<Process>(argv, env);
    if (!waitFor([&] { return (m_qmp = connectTo(qmpPath)) >= 0 || !m_qemu->running(); }) ||
        m_qmp < 0)
        throw std::runtime_error("QEMU did not start: " + log());
    readLine(m_qmp, bound(kReply)); // its greeting
    // QMP takes no other command until this one has been accepted.
    qmp(R"({"execute": "qmp_capabilities"})");
    // The guest agent answers once the guest has booted; each try is told
    // apart by its number, as a request sent before it ran is answered
    // when it starts.
    m_agent = connectTo(agentPath);
    long tries = 0;
    const bool up = waitFor(
        [&] {
            // True here only ends the polling; a QEMU that has ended is caught by running() after
            // the wait.
            if (!m_qemu->running() || m_agent < 0)
                return true;
            const long id = 1000 + ++tries;
            sendLine(m_agent, R"({"execute": "guest-sync", "arguments": {"id": )" +
                                  std::to_string(id) + "}}");
            // The first read gives the guest two seconds, the later ones only drain what is
            // queued. If the agent starts during the third try, it answers 1001, 1002 and 1003 in
            // turn: the first two are dropped and 1003 ends the wait, so no old reply is left for
            // agent() to take as its own.
            for (auto line = readLine(m_agent, std::chrono::seconds(2)); line;
                 line = readLine(m_agent, std::chrono::milliseconds(100)))
                if (numberIn(*line, "return") == id)
                    return true;
            return false;
        },
        kMachineStart, std::chrono::milliseconds(0));
    if (!up || !m_qemu->running())
        throw std::runtime_error("the guest did not answer within " + describeBound(kMachineStart) +
                                 "; QEMU said: " + log() + "; its console's end: " +
                                 runCommand("tail -n 20 " + shellQuoted(folder / "console.log")));
}

VirtualMachine::~VirtualMachine()
{
    if (m_agent >= 0)
        close(m_agent);
    if (m_qmp >= 0) {
        // qmp() throws where no reply comes, and an exception leaving a destructor would end the
        // whole test program.
        try {
            qmp(R"({"execute": "quit"})");
        } catch (const std::exception&) {
        }
        close(m_qmp);
    }
    // Null where the constructor stopped at m_unavailable.
    if (m_qemu)
        m_qemu->waitExit(kReply);
}

// An "error" reply is returned like any other and does not throw, so a caller that depends on the
// outcome has to look at the text. The time bound holds for each line read: events arriving in
// between lengthen the whole wait.
std::string VirtualMachine::qmp(const std::string& command)
{
    sendLine(m_qmp, command);
    // Events come between; the reply is the line with "return" or "error".
    for (auto line = readLine(m_qmp, bound(kReply)); line; line = readLine(m_qmp, bound(kReply)))
        if (line->find("\"return\"") != std::string::npos ||
            line->find("\"error\"") != std::string::npos)
            return *line;
    throw std::runtime_error("QEMU did not answer " + command);
}

std::string VirtualMachine::agent(const std::string& command, std::chrono::milliseconds native)
{
    sendLine(m_agent, command);
    for (auto line = readLine(m_agent, bound(native)); line;
         line = readLine(m_agent, bound(native)))
        if (line->find("\"return\"") != std::string::npos ||
            line->find("\"error\"") != std::string::npos)
            return *line;
    throw std::runtime_error("the guest agent did not answer " + command);
}

// guest-exec answers with a pid as soon as the command runs, without waiting for its end;
// capture-output has the agent keep the output for waitExit(). An error reply holds no pid, so it
// comes out as -1 and throws.
long VirtualMachine::start(const std::string& command)
{
    const std::string reply =
        agent(R"({"execute": "guest-exec", "arguments": {"path": "/bin/sh", "arg": ["-c", )" +
                  jsonString(command) + R"(], "capture-output": true}})",
              kReply);
    const long pid = numberIn(reply, "pid");
    if (pid < 0)
        throw std::runtime_error("the guest did not start " + command + ": " + reply);
    return pid;
}

// Asks the agent every 200 ms. None means that the command is still running in the guest, and it
// is not stopped. The agent forgets a process once it has reported its end, so a pid can be waited
// for successfully only once.
std::optional<GuestExit> VirtualMachine::waitExit(long pid, std::chrono::milliseconds native)
{
    std::string reply;
    const bool ended = waitFor(
        [&] {
            reply = agent(R"({"execute": "guest-exec-status", "arguments": {"pid": )" +
                              std::to_string(pid) + "}}",
                          kReply);
            return reply.find("\"exited\": true") != std::string::npos;
        },
        native, std::chrono::milliseconds(200));
    if (!ended)
        return std::nullopt;
    GuestExit exit;
    // A command ended by a signal has no exitcode in the reply and gets -1, which run() treats as
    // a failure.
    exit.code = static_cast<int>(numberIn(reply, "exitcode"));
    // Read without a regular expression: std::regex recurses once for each
    // character matched, and a command's output (tens of kilobytes of
    // base64) takes it past the stack's end.
    for (const std::string stream : {"\"out-data\"", "\"err-data\""}) {
        // In "out-data": "SGk=" `open` is the quote after the colon and `close` the next one,
        // leaving SGk=; base64 has no quotes of its own. A stream that is not in the reply carries
        // npos through both steps and adds nothing. Standard error follows all of standard output,
        // whatever order they were written in.
        const auto name = reply.find(stream);
        const auto open = name == std::string::npos ? name : reply.find('"', name + stream.size());
        const auto close = open == std::string::npos ? open : reply.find('"', open + 1);
        if (close != std::string::npos)
            exit.output += base64Decoded(reply.substr(open + 1, close - open - 1));
    }
    return exit;
}

std::string VirtualMachine::run(const std::string& command, std::chrono::milliseconds native)
{
    const auto exit = waitExit(start(command), native);
    if (!exit)
        throw std::runtime_error("in the guest, " + command + " did not end within " +
                                 describeBound(native));
    if (exit->code != 0)
        throw std::runtime_error("in the guest, " + command + " exited with " +
                                 std::to_string(exit->code) + ": " + exit->output);
    return exit->output;
}

Image VirtualMachine::screen()
{
    if (m_host) {
        // QEMU's window, as the host's screen shows it.
        const auto windows = m_host->otherWindowsOf(m_qemu->pid(), 0);
        if (windows.empty())
            throw std::runtime_error("QEMU shows no window on " + m_shownOn + ": " + log());
        // Placed by QEMU in the middle of the screen at its first size,
        // it grows from there to the guest's, past the screen's edge: it is
        // put in the corner, as a person drags it into view.
        Rect area = m_host->geometry(windows.front());
        if (area.x != 0 || area.y != 0) {
            m_host->move(windows.front(), 0, 0);
            // The picture is cut from the host's screen by this rectangle, so it has to be where
            // the window is after the move.
            area = m_host->geometry(windows.front());
        }
        Image image = m_host->capture(area);
        m_width = image.width;
        m_height = image.height;
        return image;
    }
    const std::string path = m_folder / ("screen-" + std::to_string(++m_shots) + ".ppm");
    // QEMU itself writes the file and replies when it is done, so it can be read at once. If it
    // refuses, there is no file: readPpm() gives an empty image, remove() passes over the missing
    // file and the exception quotes the reply.
    const std::string reply =
        qmp(R"({"execute": "screendump", "arguments": {"filename": )" + jsonString(path) + "}}");
    Image image = readPpm(path);
    fs::remove(path);
    if (image.pixels.empty())
        throw std::runtime_error("QEMU gave no screen: " + reply);
    m_width = image.width;
    m_height = image.height;
    return image;
}

void VirtualMachine::movePointer(int x, int y)
{
    // No picture has been taken yet, so the size is unknown; the scaling below divides by the size
    // less one. A guest that changes its resolution later needs another screen() call before the
    // pointer lands right.
    if (m_width <= 1)
        screen();
    // QEMU's absolute axes run from 0 to 32767 whatever the resolution. On a screen 1280 wide, x =
    // 640 gives 640 * 32767 / 1279 = 16396 and x = 1279 gives 32767; x = 2000 is first held to
    // 1279.
    const auto scaled = [](int at, int size) {
        return std::to_string(std::clamp(at, 0, size - 1) * 32767L / (size - 1));
    };
    qmp(R"({"execute": "input-send-event", "arguments": {"events": [)"
        R"({"type": "abs", "data": {"axis": "x", "value": )" +
        scaled(x, m_width) + R"(}}, {"type": "abs", "data": {"axis": "y", "value": )" +
        scaled(y, m_height) + "}}]}}");
}

void VirtualMachine::click(int x, int y)
{
    movePointer(x, y);
    // Press and release go as two requests, the second sent after QEMU has answered the first.
    for (const char* down : {"true", "false"})
        qmp(std::string(R"({"execute": "input-send-event", "arguments": {"events": [)"
                        R"({"type": "btn", "data": {"down": )") +
            down + R"(, "button": "left"}}]}})");
}

// send-key holds all the keys down together and then lets them go, so {"ctrl", "c"} is one chord.
// Typing keys one after another takes a call for each. The names are QEMU's key codes.
void VirtualMachine::pressKeys(const std::vector<std::string>& keys)
{
    std::string list;
    for (const auto& key : keys)
        list += std::string(list.empty() ? "" : ", ") + R"({"type": "qcode", "data": )" +
                jsonString(key) + "}";
    qmp(R"({"execute": "send-key", "arguments": {"keys": [)" + list + "]}}");
}

} // namespace harness
