// The oracle's images: the scene drawn by nothing but Xlib and GLX (the bare
// GLX program of tests/oracle), which is what the program's canvas must show
// at the same size, pixel for pixel, on the same driver.
#pragma once

#include "screen/image.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace harness {

class Oracle {
public:
    // `command`: the bare GLX program and its emulator where it has one; the
    // client size is added to it.
    explicit Oracle(std::vector<std::string> command);

    // The image at this client size, drawn once per size on a display of
    // its own; empty, with a failure recorded, where it could not be drawn.
    const Image& imageAt(int width, int height);

    // The same, on a display of the case's own (GL on another driver) with
    // `env` added: drawn each time it is asked for, and settled as the
    // server puts it on screen. Empty where it drew no frame; `told` gets
    // what it wrote on stderr, or why it drew nothing.
    Image imageOn(const std::string& display, const std::map<std::string, std::string>& env,
                  int width, int height, std::string* told = nullptr) const;

    const std::vector<std::string>& command() const { return m_command; }

private:
    std::vector<std::string> m_command;
    std::map<std::pair<int, int>, Image> m_images;
};

} // namespace harness
