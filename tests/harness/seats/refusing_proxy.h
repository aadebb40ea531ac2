// A display whose X server refuses chosen GLX requests on the wire: the
// tests' own proxy (tests/fakes/x_refusing_proxy.cpp) between a display
// number of its own and a VirtualDisplay, which answers a refused request
// with an X error as the server would, for the very request and sequence
// number. What reaches the GL library and the toolkit is then what a
// remote or nested server that refuses part of GLX sends.
#pragma once

#include "process/process.h"

#include <memory>
#include <string>
#include <vector>

namespace harness {

struct WireRefusal {
    // GLX's minor opcode of the request refused; a core request's opcode
    // negated (-8, MapWindow), for an error that is not GLX's.
    int minor;
    // A core error's name ("BadMatch") or GLX's ("GLXBadContext").
    std::string error;
    // The first call refused: 1 refuses every call, 2 lets the first through.
    int from = 1;
};

class RefusingProxy {
public:
    // `proxyProgram`: the proxy's executable; `behind`: the display (":N")
    // whose server answers everything not refused; `glxVersion` ("1.2"),
    // where not empty, the GLX version the server is made to say it has.
    RefusingProxy(const std::string& proxyProgram, const std::string& behind,
                  const std::vector<WireRefusal>& refusals, const std::string& glxVersion = "");
    ~RefusingProxy();
    RefusingProxy(const RefusingProxy&) = delete;
    RefusingProxy& operator=(const RefusingProxy&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return m_name; }
    // GLX's minor opcodes of the requests that came, each once, in the
    // order they first came.
    std::vector<int> glxRequestsSeen() const;
    // How many requests it refused.
    int refusedCount() const;
    // Its log, for a failure's message.
    std::string log() const { return m_proxy->errorOutput(); }

private:
    std::string m_name;
    std::string m_socket;
    std::unique_ptr<Process> m_proxy;
};

} // namespace harness
