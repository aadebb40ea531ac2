// What the benchmarks share: the median of a run's timings, whether two
// programs drew the same pixels, the table they print their figures in, and
// the chart they draw of them.
#pragma once

#include "screen/image.h"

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
inline long differingPixels(const harness::Image& a, const harness::Image& b)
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

// The same figures as a chart, written as a gnuplot script that holds them:
// one panel per figure, a bar per program (opengl-test's apart from the
// floors'), and for a figure taken over several runs the fastest and the
// slowest of them as whiskers. `gnuplot -c SCRIPT OUT.svg` draws it, so
// that the chart comes from a plotting tool rather than from SVG of ours.
class Chart {
public:
    // `subject` opens the title, which goes on to say how many runs there were.
    Chart(const std::string& subject, int starts, int repaints, std::vector<std::string> programs)
        : m_title(subject + ": " + std::to_string(starts) +
                  " starts each (whiskers: fastest and slowest), " + std::to_string(repaints) +
                  " repaints"),
          m_programs(std::move(programs))
    {
    }

    // `runs`, when given, has one entry per program: the values the figure
    // was taken from.
    void add(const std::string& name, const std::vector<double>& values, int decimals,
             const std::vector<std::vector<double>>& runs = {})
    {
        m_figures.push_back({name, values, runs, decimals});
    }

    // False, having said why, when the file cannot be written.
    bool write(const std::string& path) const
    {
        std::FILE* out = std::fopen(path.c_str(), "w");
        if (!out) {
            std::fprintf(stderr, "cannot write the chart %s\n", path.c_str());
            return false;
        }
        const size_t columns = 2;
        const size_t rows = (m_figures.size() + columns - 1) / columns;
        std::fprintf(out,
                     "# The figures of one benchmark run; draw with: gnuplot -c THIS OUT.svg\n"
                     "set terminal svg size 960,%zu font 'sans,11' background rgb 'white'\n"
                     "if (ARGC > 0) set output ARG1\n"
                     "set style fill solid 0.85 border -1\n"
                     "set boxwidth 0.6\n"
                     "set grid ytics lc rgb '#dddddd'\n"
                     "set xtics scale 0 font 'sans,10'\n"
                     "set ytics font 'sans,9'\n"
                     "set key off\n"
                     "set xrange [-0.6:%zu.4]\n"
                     "set multiplot layout %zu,%zu title \"%s\" font 'sans,13'\n",
                     90 + 230 * rows, m_programs.size() - 1, rows, columns,
                     quoted(m_title).c_str());
        for (size_t f = 0; f < m_figures.size(); ++f) {
            const Figure& figure = m_figures[f];
            bool spread = false;
            double top = 0;
            std::fprintf(out, "$figure%zu << EOD\n", f);
            for (size_t p = 0; p < m_programs.size(); ++p) {
                double lowest = figure.values[p], highest = figure.values[p];
                if (p < figure.runs.size() && !figure.runs[p].empty()) {
                    const auto& runs = figure.runs[p];
                    lowest = *std::min_element(runs.begin(), runs.end());
                    highest = *std::max_element(runs.begin(), runs.end());
                    spread = spread || runs.size() > 1;
                }
                top = std::max({top, figure.values[p], highest});
                // Colours as numbers, the one form gnuplot reads from data:
                // opengl-test dark blue (#1f4e79), the floors grey (#9aa5b1).
                // The label is the table's own text, rounded as the table is.
                std::fprintf(out, "\"%s\" %.17g %.17g %.17g %d \"%.*f\"\n",
                             quoted(m_programs[p]).c_str(), figure.values[p], lowest, highest,
                             p == 0 ? 0x1f4e79 : 0x9aa5b1, figure.decimals, figure.values[p]);
            }
            std::fprintf(out, "EOD\n");
            // Room above the tallest bar for its label; an all-zero figure
            // still gets an axis.
            std::fprintf(out, "set title \"%s\"\nset yrange [0:%g]\n", quoted(figure.name).c_str(),
                         top > 0 ? top * 1.2 : 1.0);
            std::fprintf(out, "plot $figure%zu using 0:2:5:xtic(1) with boxes lc rgb variable", f);
            if (spread)
                std::fprintf(out,
                             ", \\\n     $figure%zu using 0:2:3:4 with yerrorbars "
                             "lc rgb 'black' pt 7 ps 0.4",
                             f);
            std::fprintf(out,
                         ", \\\n     $figure%zu using 0:4:6 with labels offset 0,0.8 "
                         "font 'sans,9'\n",
                         f);
        }
        std::fprintf(out, "unset multiplot\n");
        return std::fclose(out) == 0;
    }

private:
    struct Figure {
        std::string name;
        std::vector<double> values;
        std::vector<std::vector<double>> runs;
        int decimals;
    };

    static std::string quoted(const std::string& text)
    {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out;
    }

    std::string m_title;
    std::vector<std::string> m_programs;
    std::vector<Figure> m_figures;
};

} // namespace figures
