// A slow link between X programs and a display on this machine: a proxy on
// a loopback TCP port that holds every byte for half the chosen round trip
// each way, as a network between the person's display and a far machine
// does (its bandwidth is not limited). It reads the X protocol passing
// through to count what the program waited for: the replies, and the
// round trips they took.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace bench {

struct LinkCounts {
    // Replies the server sent through the link.
    long replies = 0;
    // Replies whose request left the program only after the previous
    // counted reply had reached it: each a round trip the program waited
    // for, having asked only once it had the answer before. Several
    // requests sent before one wait count once.
    long roundTrips = 0;
    // Bytes each way.
    long long toServer = 0;
    long long toProgram = 0;
    // The round trips by the request waited for: its extension's name
    // (empty for the core protocol's) and its opcode (the extension's
    // minor one).
    std::map<std::pair<std::string, int>, long> roundTripsByRequest;
};

class SlowLink {
public:
    // Forwards to the X display `display` (":N", this machine's), with
    // `roundTrip` added to every exchange.
    SlowLink(const std::string& display, std::chrono::milliseconds roundTrip);
    ~SlowLink();
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    // The display name that reaches the display through the link.
    const std::string& display() const { return m_display; }
    // The counts since the last reset, over every connection.
    LinkCounts counts() const;
    void reset();

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::string m_display;
};

} // namespace bench
