/*
 * Relays X connections from a TCP port on loopback to the display's Unix socket, holding what it
 * reads for half the round trip in each direction. A copy of the bytes goes through a small X
 * protocol parser, which counts replies and works out which of them the program had to wait for.
 * The constructor opens the port and starts one thread, whose poll loop accepts, reads, delays and
 * writes for all connections. The connections belong to that thread until the destructor has woken
 * and joined it; the counts are shared with the caller under a mutex.
 */
#include "slow_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

namespace {

// The X display numbers whose TCP ports (6000 + N) the link tries to listen
// on: above those a machine's own servers take.
constexpr int kFirstDisplay = 150;
constexpr int kLastDisplay = 400;

// Adds the flag to those already set. One thread serves all connections, so a read or send that
// blocked on one would hold up the others and spoil their delays.
void nonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Returns a connected descriptor that the caller must close, or -1. Only the number between the
// colon and an optional dot matters: ":99.0" and ":99" both give "99", and a host before the colon
// is ignored.
int connectToDisplay(const std::string& display)
{
    const auto colon = display.find(':');
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// What one read returned, and when it may be passed on. Due times rise along a queue, since each
// is the time of reading plus the same delay, so only the front needs looking at.
struct Chunk {
    Clock::time_point due;
    std::vector<unsigned char> bytes;
};

// One way of one connection: what is held until it is due, and the X
// messages read from it so far, for the counts.
struct Way {
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    // How much of the front chunk the far end has already taken. A send may accept only part, and
    // the next one resumes here.
    size_t sentOfFront = 0;
    // Set at end of file or on a read error. Nothing more is read on this way, but what is held
    // still goes out.
    bool ended = false;
    // Bytes not yet a whole message.
    std::vector<unsigned char> partial;
    // The first message each way is the connection setup, which has a layout of its own and no
    // sequence number.
    bool pastSetup = false;
};

struct Connection {
    Way up;   // program to server
    Way down; // server to program
    bool bigEndian = false;
    // The server's bytes cannot be parsed until the program's first byte has told the byte order,
    // which holds for both directions.
    bool orderKnown = false;
    // Counts requests as X does, the first after the setup being 1. It wraps from 65535 to 0, so
    // it always indexes the 65536 entries of the tables below.
    std::uint16_t sequence = 0;
    // When each request (by its sequence number) left the program, as the
    // link saw it, and what it was: its major opcode and its minor one.
    std::vector<Clock::time_point> requestSent = std::vector<Clock::time_point>(65536);
    std::vector<std::pair<unsigned char, unsigned char>> requestKind =
        std::vector<std::pair<unsigned char, unsigned char>>(65536);
    // The extensions the program asked for, by the sequence number of the
    // question, then by the major opcode the server gave them.
    std::map<std::uint16_t, std::string> extensionAskedFor;
    std::map<unsigned char, std::string> extensions;
    // When the last counted reply reached the program.
    Clock::time_point lastRoundTripDone{};
};

} // namespace

struct SlowLink::State {
    int listener = -1;
    // A pipe: a byte written to the second end makes the first readable, which ends the thread's
    // loop.
    int wake[2] = {-1, -1};
    std::chrono::microseconds oneWay{};
    std::string target;
    std::list<Connection> connections;
    // Guards only the counts. The connections need no lock, as the thread alone touches them until
    // it is joined.
    mutable std::mutex mutex;
    LinkCounts counts;
    std::thread thread;

    std::uint32_t read16(const Connection& c, const unsigned char* p) const
    {
        return c.bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    }
    // The top byte is made unsigned before the shift by 24, because as an int a value from 128 up
    // would run into the sign bit.
    std::uint32_t read32(const Connection& c, const unsigned char* p) const
    {
        return c.bigEndian ? (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                           : (std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
    }

    // The requests the program sent: their sequence numbers and when.
    void readRequests(Connection& c, Clock::time_point now)
    {
        // Messages can be cut anywhere by a read, so parsing starts from what earlier reads left
        // over and stops at the first message that is not whole.
        auto& bytes = c.up.partial;
        size_t at = 0;
        for (;;) {
            const size_t left = bytes.size() - at;
            const unsigned char* p = bytes.data() + at;
            size_t length = 0;
            if (!c.up.pastSetup) {
                if (left < 12)
                    break;
                c.bigEndian = p[0] == 'B';
                c.orderKnown = true;
                // The two authorization strings are each padded to a multiple of 4. With lengths
                // 18 and 16 the setup takes 12 + 20 + 16 = 48 bytes.
                const auto pad = [](size_t n) { return (n + 3) & ~size_t(3); };
                length = 12 + pad(read16(c, p + 6)) + pad(read16(c, p + 8));
            } else {
                if (left < 4)
                    break;
                // Lengths are in units of 4 bytes and include the header: a field of 2 means 8
                // bytes in all.
                length = 4 * size_t(read16(c, p + 2));
                // BIG-REQUESTS: a length of 0 is followed by the real one.
                if (length == 0) {
                    if (left < 8)
                        break;
                    length = 4 * size_t(read32(c, p + 4));
                }
            }
            if (left < length)
                break;
            if (c.up.pastSetup) {
                c.requestSent[++c.sequence] = now;
                c.requestKind[c.sequence] = {p[0], p[1]};
                // QueryExtension: the name's length, then the name.
                constexpr unsigned char kQueryExtension = 98;
                // The name must lie within the request, or the copy would read into the next
                // message or past the buffer.
                if (p[0] == kQueryExtension && length >= 8 && length >= 8 + read16(c, p + 4))
                    c.extensionAskedFor[c.sequence] =
                        std::string(reinterpret_cast<const char*>(p + 8), read16(c, p + 4));
            }
            c.up.pastSetup = true;
            at += length;
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(at));
    }

    // The server's replies, events and errors: each reply counted, and
    // whether it took a round trip of its own.
    void readReplies(Connection& c, Clock::time_point arrives)
    {
        auto& bytes = c.down.partial;
        size_t at = 0;
        while (c.orderKnown) {
            const size_t left = bytes.size() - at;
            const unsigned char* p = bytes.data() + at;
            size_t length = 0;
            if (!c.down.pastSetup) {
                if (left < 8)
                    break;
                length = 8 + 4 * size_t(read16(c, p + 6));
            } else {
                if (left < 32)
                    break;
                // The top bit marks an event sent by another client and is no part of the type.
                const int type = p[0] & 0x7f;
                // Replies and generic events say how much follows.
                length = type == 1 || type == 35 ? 32 + 4 * size_t(read32(c, p + 4)) : 32;
            }
            if (left < length)
                break;
            if (c.down.pastSetup && (p[0] & 0x7f) == 1) {
                const std::uint16_t sequence = static_cast<std::uint16_t>(read16(c, p + 2));
                // QueryExtension's answer: whether it is there, its opcode.
                if (const auto asked = c.extensionAskedFor.find(sequence);
                    asked != c.extensionAskedFor.end()) {
                    if (p[8])
                        c.extensions[p[9]] = asked->second;
                    // Sequence numbers come round again after 65536 requests, so an entry left
                    // here could be matched with a later reply.
                    c.extensionAskedFor.erase(asked);
                }
                std::lock_guard<std::mutex> lock(mutex);
                ++counts.replies;
                // A reply counts as a round trip only if its request left after the last counted
                // reply had arrived. With 50 ms each way, requests seen at 0 and 1 ms and answered
                // at 51 and 52 ms arrive at 101 and 102. The first counts; the second, sent at 1,
                // before 101, shared the same wait. A request seen at 103 counts again.
                if (c.requestSent[sequence] >= c.lastRoundTripDone) {
                    ++counts.roundTrips;
                    c.lastRoundTripDone = arrives;
                    const auto [major, minor] = c.requestKind[sequence];
                    // Extensions' opcodes are from 128 on.
                    const auto extension = c.extensions.find(major);
                    // For core requests the second byte is data, not a minor opcode, so they are
                    // keyed by the major one alone. An extension whose opcode no answer has given
                    // yet goes under its number.
                    if (major < 128)
                        ++counts.roundTripsByRequest[{"", major}];
                    else
                        ++counts.roundTripsByRequest[{extension == c.extensions.end()
                                                          ? "opcode " + std::to_string(major)
                                                          : extension->second,
                                                      minor}];
                }
            }
            c.down.pastSetup = true;
            at += length;
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(at));
    }

    // Reads what has come on this way, to be passed on once due.
    void take(Connection& c, Way& way, Clock::time_point now)
    {
        // Bytes are counted and parsed as they are read, before they are passed on. Requests are
        // stamped with the time of reading, replies with the time they are due at the program, so
        // that the two compare as the program would see them.
        unsigned char buffer[65536];
        const ssize_t got = read(way.from, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            way.ended = true;
            return;
        }
        way.held.push_back({now + oneWay, std::vector<unsigned char>(buffer, buffer + got)});
        way.partial.insert(way.partial.end(), buffer, buffer + got);
        {
            std::lock_guard<std::mutex> lock(mutex);
            (&way == &c.up ? counts.toServer : counts.toProgram) += got;
        }
        if (&way == &c.up)
            readRequests(c, now);
        else
            readReplies(c, now + oneWay);
    }

    // Passes on what is due; false once the other end is gone.
    bool pass(Way& way, Clock::time_point now)
    {
        while (!way.held.empty() && way.held.front().due <= now) {
            auto& front = way.held.front();
            // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by
            // default end the whole process. A full socket is no failure: the chunk stays at the
            // front for the next round.
            const ssize_t sent = send(way.to, front.bytes.data() + way.sentOfFront,
                                      front.bytes.size() - way.sentOfFront, MSG_NOSIGNAL);
            if (sent < 0)
                return errno == EAGAIN || errno == EINTR;
            way.sentOfFront += static_cast<size_t>(sent);
            if (way.sentOfFront == front.bytes.size()) {
                way.held.pop_front();
                way.sentOfFront = 0;
            }
        }
        return true;
    }

    void accept()
    {
        const int program = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (program < 0)
            return;
        // Each program connection gets its own connection to the display; if that fails, the
        // program sees its connection close.
        const int server = connectToDisplay(target);
        if (server < 0) {
            close(program);
            return;
        }
        const int on = 1;
        // Otherwise TCP could hold back small writes until earlier ones are acknowledged, adding
        // delay beyond the link's own.
        setsockopt(program, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        nonBlocking(program);
        nonBlocking(server);
        Connection& c = connections.emplace_back();
        // Both ways share the same two descriptors, crossed over, so closing those of one way
        // closes the connection completely.
        c.up.from = c.down.to = program;
        c.up.to = c.down.from = server;
    }

    void run()
    {
        for (;;) {
            const auto now = Clock::now();
            // The set is rebuilt each round: the pipe, the listener, then four entries per
            // connection, two for each way. An entry with descriptor -1 is ignored by ppoll and
            // keeps the positions regular.
            std::vector<pollfd> fds = {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            auto next = now + std::chrono::hours(1);
            bool timed = false;
            for (auto& c : connections) {
                for (Way* way : {&c.up, &c.down}) {
                    // What is due and not yet taken waits for room at the
                    // far end; what is not yet due, for its time.
                    const bool due = !way->held.empty() && way->held.front().due <= now;
                    if (!way->held.empty() && !due) {
                        next = std::min(next, way->held.front().due);
                        timed = true;
                    }
                    fds.push_back({way->ended ? -1 : way->from, POLLIN, 0});
                    // Room to write is asked for only when something due is stuck. An idle socket
                    // nearly always has room, and polling for it would make the loop spin.
                    fds.push_back({due ? way->to : -1, POLLOUT, 0});
                }
            }
            const long long waitNs = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count());
            const timespec wait{static_cast<time_t>(waitNs / 1000000000),
                                static_cast<long>(waitNs % 1000000000)};
            // The timeout is in nanoseconds, so delays of a fraction of a millisecond are kept.
            // With nothing held there is no timeout. After EINTR the results are still zero, and
            // the round goes on harmlessly.
            if (ppoll(fds.data(), fds.size(), timed ? &wait : nullptr, nullptr) < 0 &&
                errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN)
                accept();
            const auto later = Clock::now();
            size_t i = 2;
            for (auto it = connections.begin(); it != connections.end();) {
                Connection& c = *it;
                bool gone = false;
                for (Way* way : {&c.up, &c.down}) {
                    // A connection accepted in this round sits at the end of the list and has no
                    // entries in fds yet, hence the bounds check. The index moves on by two for
                    // each way even when a connection is erased, which keeps the rest in step.
                    if (i < fds.size() && fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                        take(c, *way, later);
                    i += 2;
                    if (!pass(*way, Clock::now()))
                        gone = true;
                }
                // Either end gone, and all it sent passed on: the other
                // end is closed too, as the network closes both.
                const bool drained = c.up.held.empty() && c.down.held.empty();
                if (gone || ((c.up.ended || c.down.ended) && drained)) {
                    close(c.up.from);
                    close(c.up.to);
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
};

SlowLink::SlowLink(const std::string& display, std::chrono::milliseconds roundTrip)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    // Converted before halving, so an odd number of milliseconds keeps its half: 25 ms gives 12500
    // microseconds.
    s.oneWay = std::chrono::duration_cast<std::chrono::microseconds>(roundTrip) / 2;
    s.target = display;
    s.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listener < 0 || pipe2(s.wake, O_CLOEXEC) != 0)
        throw std::runtime_error("the link could not make its sockets");
    int number = kFirstDisplay;
    // Takes the first port that can be bound; display 150 means port 6150.
    for (; number <= kLastDisplay; ++number) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        if (bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
    }
    if (number > kLastDisplay || listen(s.listener, 16) != 0)
        throw std::runtime_error("no free X display port on loopback for the link");
    // Tried once before the thread starts, so that an unreachable display is reported here and not
    // as programs losing their connections later.
    const int probe = connectToDisplay(display);
    if (probe < 0)
        throw std::runtime_error("the link cannot reach the display " + display);
    close(probe);
    m_display = "127.0.0.1:" + std::to_string(number);
    s.thread = std::thread([&s] { s.run(); });
}

SlowLink::~SlowLink()
{
    State& s = *m_state;
    // Without this byte the thread might never leave its poll, and the join below would hang.
    if (write(s.wake[1], "x", 1) != 1)
        std::terminate();
    s.thread.join();
    // Only after the join may these be closed, since the loop uses them until it returns.
    for (auto& c : s.connections) {
        close(c.up.from);
        close(c.up.to);
    }
    close(s.listener);
    close(s.wake[0]);
    close(s.wake[1]);
}

// Returns a copy taken under the lock, so the figures belong together. It can include replies
// still held on their way to the program.
LinkCounts SlowLink::counts() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->counts;
}

// Clears the totals only. Open connections keep their sequence numbers and extension names, so
// their later traffic is still parsed correctly.
void SlowLink::reset()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->counts = {};
}

} // namespace bench
