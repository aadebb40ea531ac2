// An X server that refuses chosen GLX requests on the wire, as a remote or
// nested server may: a proxy in front of a real one that passes everything
// on, but for each refused request sends the server a core GetInputFocus
// in its place (so that the sequence numbers stay the server's) and turns
// that request's reply into the chosen error, for the GLX request's minor
// opcode.
//
//   x-refusing-proxy LISTEN_SOCKET UPSTREAM_DISPLAY [version:M.N] [MINOR:ERROR:FROM]...
//
// LISTEN_SOCKET is the path of the display's socket to listen on (its
// abstract twin too, which clients try first); UPSTREAM_DISPLAY is the
// real server (":N"). ERROR is a core error's name (BadMatch) or GLX's
// (GLXBadContext); FROM is the first call refused (1 for every call, 2 to
// let the first through). A core request is named by its opcode negated
// (-8, MapWindow). version:MAJOR.MINOR makes the server answer every
// X_GLXQueryVersion with that version, as an older server would. Every GLX request seen is logged
// on stderr, as "glx request MINOR", and every refusal as "refused MINOR".
#include <X11/Xlib.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <stddef.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <poll.h>

namespace {

// A core request that is a bare four-byte header and gets a plain 32-byte reply, so it can stand
// in for a request of any length and still give takeResponse a reply to turn into the error.
constexpr std::uint8_t kGetInputFocus = 43;
constexpr int kQueryVersion = 7;

// errorCode is the final number for the wire, with GLX's first error already added.
struct Refusal {
    int errorCode;
    int from;
};

// The major opcode the real server gave GLX. 0 means it has no GLX, and takeRequest then takes no
// request for one.
int glxOpcode = 0;
// Keyed as takeRequest computes `minor`: positive for GLX, negative for core opcodes, so the two
// cannot collide. -8:BadMatch:1 is stored as refusals[-8] = {8, 1}.
std::map<int, Refusal> refusals;
// The GLX version the server is made to answer, where asked: 0 otherwise.
int saysMajor = 0;
int saysMinor = 0;
// Calls seen of each minor, over every connection: only the program
// under test speaks GLX.
std::map<int, int> calls;

// Reads errno, so call it straight after the failure, before another call can change it.
[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "x-refusing-proxy: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// A name's place in its table gives its code, so the order must stay. Core errors start at 1:
// BadMatch at index 7 gives 8. GLX errors count from the server's first one: GLXBadDrawable at
// index 2 gives 152 where that is 150. An unknown name ends the program with status 2.
int errorCodeNamed(const std::string& name, int glxFirstError)
{
    static const std::array<const char*, 17> core = {
        "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",          "BadCursor",
        "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",         "BadColor",
        "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
    static const std::array<const char*, 14> glx = {
        "GLXBadContext",       "GLXBadContextState", "GLXBadDrawable",
        "GLXBadPixmap",        "GLXBadContextTag",   "GLXBadCurrentWindow",
        "GLXBadRenderRequest", "GLXBadLargeRequest", "GLXUnsupportedPrivateRequest",
        "GLXBadFBConfig",      "GLXBadPbuffer",      "GLXBadCurrentDrawable",
        "GLXBadWindow",        "GLXBadProfileARB"};
    for (std::size_t i = 0; i < core.size(); ++i)
        if (name == core[i])
            return static_cast<int>(i) + 1;
    for (std::size_t i = 0; i < glx.size(); ++i)
        if (name == glx[i])
            return glxFirstError + static_cast<int>(i);
    std::fprintf(stderr, "x-refusing-proxy: no X error is named %s\n", name.c_str());
    std::exit(2);
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer fail instead of raising SIGPIPE, which would
        // end the proxy with its other connections. One send may take only part of the data, hence
        // the loop.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // The peer went; the read side ends the connection.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// One client and its own connection to the real server. Bytes gather in a buffer for each
// direction, and the take functions cut whole messages off its front: each returns the bytes it
// used up, or 0 to wait for more. The client's direction numbers the requests and queues what must
// be changed; the server's direction finds the matching replies by that number.
class Connection {
public:
    Connection(int client, int server) : m_client(client), m_server(server) {}
    ~Connection()
    {
        close(m_client);
        close(m_server);
    }
    // The destructor closes both descriptors, so a copy would close them twice.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int client() const { return m_client; }
    int server() const { return m_server; }

    // False once either side has gone.
    bool fromClient()
    {
        // Reads once a call, as a second read could block. That read may bring several requests or
        // part of one, so the loop below runs until nothing whole is left.
        if (!readInto(m_client, m_toServer))
            return false;
        for (;;) {
            const std::size_t used = m_setupSent ? takeRequest() : takeSetup();
            if (used == 0)
                return true;
            m_toServer.erase(m_toServer.begin(), m_toServer.begin() + used);
        }
    }

    bool fromServer()
    {
        if (!readInto(m_server, m_toClient))
            return false;
        for (;;) {
            const std::size_t used = m_setupAnswered ? takeResponse() : takeSetupReply();
            if (used == 0)
                return true;
            m_toClient.erase(m_toClient.begin(), m_toClient.begin() + used);
        }
    }

private:
    static bool readInto(int fd, std::vector<std::uint8_t>& buffer)
    {
        std::uint8_t chunk[65536];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // An interrupted read is not an end; the next poll reports the data again.
        if (n < 0 && errno == EINTR)
            return true;
        if (n <= 0)
            return false;
        buffer.insert(buffer.end(), chunk, chunk + n);
        return true;
    }

    std::uint32_t card16(const std::vector<std::uint8_t>& b, std::size_t at) const
    {
        // The bytes 01 02 are 258 from a big-endian client and 513 from a little-endian one.
        return m_bigEndian ? (b[at] << 8 | b[at + 1]) : (b[at] | b[at + 1] << 8);
    }
    std::uint32_t card32(const std::vector<std::uint8_t>& b, std::size_t at) const
    {
        return m_bigEndian ? (card16(b, at) << 16 | card16(b, at + 2))
                           : (card16(b, at) | card16(b, at + 2) << 16);
    }
    void putCard16(std::uint8_t* at, std::uint32_t value) const
    {
        at[m_bigEndian ? 0 : 1] = static_cast<std::uint8_t>(value >> 8);
        at[m_bigEndian ? 1 : 0] = static_cast<std::uint8_t>(value);
    }

    void putCard32(std::uint8_t* at, std::uint32_t value) const
    {
        putCard16(at + (m_bigEndian ? 0 : 2), value >> 16);
        putCard16(at + (m_bigEndian ? 2 : 0), value & 0xffff);
    }

    // Rounds up to X's four-byte units: 5 gives 8, and 8 stays 8.
    static std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t(3); }

    std::size_t takeSetup()
    {
        if (m_toServer.size() < 12)
            return 0;
        // The client's first byte names its byte order, which the server's answers follow too, so
        // one flag serves both directions. It must be set before the lengths below are read.
        m_bigEndian = m_toServer[0] == 'B';
        // The lengths of the authorization name and data, each padded. A name of 18 bytes and data
        // of 16 make 12 + 20 + 16 = 48.
        const std::size_t size = 12 + padded(card16(m_toServer, 6)) + padded(card16(m_toServer, 8));
        if (m_toServer.size() < size)
            return 0;
        writeAll(m_server, m_toServer.data(), size);
        m_setupSent = true;
        return size;
    }

    std::size_t takeSetupReply()
    {
        if (m_toClient.size() < 8)
            return 0;
        const std::size_t size = 8 + 4 * std::size_t(card16(m_toClient, 6));
        if (m_toClient.size() < size)
            return 0;
        writeAll(m_client, m_toClient.data(), size);
        // Only 1 means the server accepted the client. After another answer the flag stays false,
        // and what follows is still read as a setup reply.
        m_setupAnswered = m_toClient[0] == 1;
        return size;
    }

    std::size_t takeRequest()
    {
        if (m_toServer.size() < 4)
            return 0;
        // The length counts four-byte words, header included.
        std::size_t size = 4 * std::size_t(card16(m_toServer, 2));
        if (size == 0) {
            // BIG-REQUESTS: the length follows, in a word of its own.
            if (m_toServer.size() < 8)
                return 0;
            size = 4 * std::size_t(card32(m_toServer, 4));
        }
        // A size of 0 would look like "wait for more" to fromClient and stall the client for good.
        if (size < 4) {
            std::fprintf(stderr, "x-refusing-proxy: a request of length %zu\n", size);
            std::exit(1);
        }
        if (m_toServer.size() < size)
            return 0;
        // The setup is not counted, so the first request is 1, as the server numbers it. Passed
        // and refused requests must both count, or later replies would match the wrong entries.
        ++m_sequence;
        const int major = m_toServer[0];
        const bool glx = major == glxOpcode && glxOpcode != 0;
        // A core request is known by its opcode negated; it has no minor.
        const int minor = glx ? m_toServer[1] : major < 128 ? -major : 0;
        if (glx && minor == kQueryVersion && saysMajor > 0)
            m_versionQueries.push_back(static_cast<std::uint16_t>(m_sequence));
        // Requests of other extensions have a minor of 0 here and pass on uncounted.
        if (glx || minor < 0) {
            const int call = ++calls[minor];
            if (glx)
                std::fprintf(stderr, "glx request %d (call %d)\n", minor, call);
            const auto refusal = refusals.find(minor);
            if (refusal != refusals.end() && call >= refusal->second.from) {
                std::fprintf(stderr, "refused %d (call %d)\n", minor, call);
                std::uint8_t stand[4] = {kGetInputFocus, 0, 0, 0};
                putCard16(stand + 2, 1);
                writeAll(m_server, stand, sizeof stand);
                m_refused.push_back(
                    {static_cast<std::uint16_t>(m_sequence), minor, refusal->second.errorCode});
                return size;
            }
        }
        writeAll(m_server, m_toServer.data(), size);
        return size;
    }

    std::size_t takeResponse()
    {
        if (m_toClient.size() < 32)
            return 0;
        // The top bit only marks an event that another client sent.
        const int type = m_toClient[0] & 0x7f;
        std::size_t size = 32;
        // Replies (1) and generic events (35) can run past 32 bytes; the word at 4 counts the
        // extra words. A 2 there makes 40 bytes.
        if (type == 1 || type == 35)
            size += 4 * std::size_t(card32(m_toClient, 4));
        if (m_toClient.size() < size)
            return 0;
        const auto sequence = static_cast<std::uint16_t>(card16(m_toClient, 2));
        if (type == 1 && !m_versionQueries.empty() && m_versionQueries.front() == sequence) {
            m_versionQueries.pop_front();
            // The version reply holds its major number at 8 and its minor at 12. Both are changed
            // in place, and the ordinary write below sends them on.
            putCard32(m_toClient.data() + 8, static_cast<std::uint32_t>(saysMajor));
            putCard32(m_toClient.data() + 12, static_cast<std::uint32_t>(saysMinor));
        }
        // The signed 16-bit difference survives the wrap of sequence numbers: with 65535 at the
        // front and 2 arriving it is 3, so the front is past.
        while (!m_versionQueries.empty() &&
               static_cast<std::int16_t>(sequence - m_versionQueries.front()) > 0)
            m_versionQueries.pop_front(); // answered with an error
        // Replies come in request order, so only the front entry can match.
        if (type == 1 && !m_refused.empty() && m_refused.front().sequence == sequence) {
            const Stood stood = m_refused.front();
            m_refused.pop_front();
            // Byte 0 stays 0, which marks an error. The sequence number is that of the client's
            // own request, so Xlib ties the error to the refused call.
            std::uint8_t error[32] = {};
            error[0] = 0;
            error[1] = static_cast<std::uint8_t>(stood.errorCode);
            putCard16(error + 2, sequence);
            // The sign tells the kinds apart: 5 becomes minor 5 under GLX's opcode, -8 becomes
            // major opcode 8 with minor 0.
            if (stood.minor > 0) {
                putCard16(error + 8, static_cast<std::uint32_t>(stood.minor));
                error[10] = static_cast<std::uint8_t>(glxOpcode);
            } else {
                error[10] = static_cast<std::uint8_t>(-stood.minor);
            }
            writeAll(m_client, error, sizeof error);
            return size;
        }
        writeAll(m_client, m_toClient.data(), size);
        return size;
    }

    struct Stood {
        std::uint16_t sequence;
        int minor;
        int errorCode;
    };

    int m_client;
    int m_server;
    bool m_bigEndian = false;
    bool m_setupSent = false;
    bool m_setupAnswered = false;
    // Kept whole here, but cut to 16 bits when queued, since responses carry no more than that.
    std::uint32_t m_sequence = 0;
    std::vector<std::uint8_t> m_toServer;
    std::vector<std::uint8_t> m_toClient;
    std::deque<Stood> m_refused;
    std::deque<std::uint16_t> m_versionQueries;
};

int listenOn(const std::string& path, bool abstract)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        die("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socklen_t length = 0;
    if (abstract) {
        // An abstract name starts after a zero byte and is as long as the address length says, so
        // that must be exact: for /tmp/.X11-unix/X99 it is the offset of sun_path + 1 + 18.
        path.copy(address.sun_path + 1, sizeof(address.sun_path) - 2);
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    } else {
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        length = sizeof address;
    }
    // Binding the path fails if a file is already there; nothing here removes an old one first.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        die("bind " + std::string(abstract ? "@" : "") + path);
    if (listen(fd, 16) != 0)
        die("listen");
    return fd;
}

// As X clients do: the abstract socket first, which the tests' displays
// make sure is their own server's, then the one in /tmp, which a case in
// the same root may have removed.
int connectTo(const std::string& display)
{
    const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
    for (const bool abstract : {true, false}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            die("socket");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socklen_t length = sizeof address;
        if (abstract) {
            path.copy(address.sun_path + 1, sizeof(address.sun_path) - 2);
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        } else {
            path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        }
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
            return fd;
        close(fd);
    }
    return -1;
}

// Global because a signal handler is given nothing but the signal number.
std::string socketPath;

// Uses just unlink and _exit, which are allowed in a signal handler; exit would run destructors
// and flush streams.
void removeSocket(int)
{
    unlink(socketPath.c_str());
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LISTEN_SOCKET UPSTREAM_DISPLAY [MINOR:ERROR:FROM]...\n",
                     argv[0]);
        return 2;
    }
    socketPath = argv[1];
    const std::string upstream = argv[2];
    {
        // The server's own numbers for GLX, asked once.
        Display* display = XOpenDisplay(upstream.c_str());
        if (!display) {
            std::fprintf(stderr, "x-refusing-proxy: cannot open %s\n", upstream.c_str());
            return 1;
        }
        int firstEvent = 0;
        int firstError = 0;
        if (!XQueryExtension(display, "GLX", &glxOpcode, &firstEvent, &firstError))
            glxOpcode = 0;
        XCloseDisplay(display);
        for (int i = 3; i < argc; ++i) {
            const std::string word = argv[i];
            // version:1.4 has its dot at 9, giving saysMajor 1 and saysMinor 4.
            if (word.rfind("version:", 0) == 0) {
                const auto dot = word.find('.');
                saysMajor = std::stoi(word.substr(8, dot - 8));
                saysMinor = std::stoi(word.substr(dot + 1));
                continue;
            }
            const auto first = word.find(':');
            const auto second = word.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos) {
                std::fprintf(stderr, "x-refusing-proxy: not MINOR:ERROR:FROM: %s\n", word.c_str());
                return 2;
            }
            // A later word for the same minor replaces the earlier one.
            refusals[std::stoi(word.substr(0, first))] = {
                errorCodeNamed(word.substr(first + 1, second - first - 1), firstError),
                std::stoi(word.substr(second + 1))};
        }
    }
    // Set once socketPath is filled and before the socket file exists, so a signal in between
    // leaves no file behind.
    std::signal(SIGTERM, removeSocket);
    std::signal(SIGINT, removeSocket);
    const std::array<int, 2> listeners = {listenOn(socketPath, true), listenOn(socketPath, false)};
    std::fprintf(stderr, "listening\n");

    std::vector<std::unique_ptr<Connection>> connections;
    for (;;) {
        // Rebuilt each round: the listeners first, then client and server of each connection in
        // turn. Connection 1 thus has entries 4 and 5.
        std::vector<pollfd> fds;
        for (const int listener : listeners)
            fds.push_back({listener, POLLIN, 0});
        for (const auto& each : connections) {
            fds.push_back({each->client(), POLLIN, 0});
            fds.push_back({each->server(), POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            die("poll");
        }
        std::vector<bool> gone(connections.size(), false);
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const pollfd& client = fds[listeners.size() + 2 * i];
            const pollfd& server = fds[listeners.size() + 2 * i + 1];
            // A hangup or error also leads to a read, whose result decides whether the side has
            // gone.
            if ((client.revents & (POLLIN | POLLHUP | POLLERR)) && !connections[i]->fromClient())
                gone[i] = true;
            if (!gone[i] && (server.revents & (POLLIN | POLLHUP | POLLERR)) &&
                !connections[i]->fromServer())
                gone[i] = true;
        }
        // Goes from the back, so that an erase does not shift the indexes still to be looked at.
        // Erasing closes both descriptors.
        for (std::size_t i = connections.size(); i-- > 0;)
            if (gone[i])
                connections.erase(connections.begin() + static_cast<long>(i));
        // New clients are taken last: adding them earlier would leave connections without an entry
        // in `fds`.
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int client = accept4(listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::fprintf(stderr, "accepted on the %s socket\n", i == 0 ? "abstract" : "path");
            // Each client gets a server connection of its own, so sequence numbers are not mixed.
            // A failure here costs only this client.
            const int server = connectTo(upstream);
            if (server < 0) {
                std::fprintf(stderr, "x-refusing-proxy: cannot reach %s: %s\n", upstream.c_str(),
                             std::strerror(errno));
                close(client);
                continue;
            }
            connections.push_back(std::make_unique<Connection>(client, server));
        }
    }
}
