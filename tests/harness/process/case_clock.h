// How long a case took, among the figures its output gives.
#pragma once

#include <chrono>
#include <iostream>

namespace harness {

// How long the case has run, printed when it ends, for the figures in its
// output.
class CaseClock {
public:
    ~CaseClock()
    {
        std::cout << "the case took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - m_start)
                         .count()
                  << " ms\n";
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace harness
