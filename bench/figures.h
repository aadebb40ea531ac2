// What the benchmarks share: the median of a run's timings, whether two
// programs drew the same pixels, and the table they print their figures in.
#pragma once

#include "image.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace figures {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// -1 when the sizes differ.
inline long differingPixels(const support::Image& a, const support::Image& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    long count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        count += a.pixels[i] == b.pixels[i] ? 0 : 1;
    return count;
}

// One figure per program, the first being opengl-test's, then the ratio
// of the first to each program named in `against` (indices into values).
inline void row(const std::string& name, const std::vector<double>& values,
                const std::vector<size_t>& against, int decimals)
{
    std::printf("| %-46s |", name.c_str());
    for (double value : values)
        std::printf(" %11.*f |", decimals, value);
    for (size_t other : against) {
        char ratio[32] = "-";
        if (values[other] > 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", values.front() / values[other]);
        std::printf(" %8s |", ratio);
    }
    std::printf("\n");
}

// The header and its rule: the figure column, one column per program,
// then one per ratio.
inline void header(const std::vector<std::string>& programs, const std::vector<std::string>& ratios)
{
    std::printf("| %-46s |", "figure");
    for (const auto& name : programs)
        std::printf(" %11s |", name.c_str());
    for (const auto& name : ratios)
        std::printf(" %8s |", name.c_str());
    std::printf("\n|%s|", std::string(48, '-').c_str());
    for (size_t i = 0; i < programs.size(); ++i)
        std::printf("%s|", std::string(13, '-').c_str());
    for (size_t i = 0; i < ratios.size(); ++i)
        std::printf("%s|", std::string(10, '-').c_str());
    std::printf("\n");
}

} // namespace figures
