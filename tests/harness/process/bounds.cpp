/*
 * Scales a native time limit by slowdown() and words it for messages, which take their figure from
 * bound() too.
 */
#include "process/bounds.h"

#include <sstream>

namespace harness {

std::chrono::milliseconds bound(std::chrono::milliseconds native)
{
    return native * slowdown();
}

std::string describeBound(std::chrono::milliseconds native)
{
    // Dividing by 1000.0 keeps fractions: 1500 ms reads "1.5 s".
    const auto seconds = [](std::chrono::milliseconds d) {
        std::ostringstream out;
        out << d.count() / 1000.0 << " s";
        return out.str();
    };
    std::string text = seconds(bound(native));
    if (slowdown() != 1)
        text += " (" + seconds(native) + ", " + std::to_string(slowdown()) + " times " +
                slowdownName() + ")";
    return text;
}

} // namespace harness
