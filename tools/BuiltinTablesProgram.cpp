// vorlan-builtin-tables DATA_DIR OUTPUT.cpp: designs the built-in presets at every rate band
// from the measured sets in DATA_DIR and writes them as a C++ source, which the build compiles
// into vorlan_hrtf. The output depends only on the input files: every float is written exactly
// (hexadecimal), so two runs give the same bytes.

#include "BuiltinTableDesigner.h"
#include "hrtf/BuiltinHrtfBank.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace vorlan;

namespace
{
using Clock = std::chrono::steady_clock;
// Upper bound on design threads. The count actually used is hardware_concurrency clamped to 1..2,
// so a machine reporting 0 (unknown) still gets one worker and one reporting 16 gets two.
constexpr unsigned maxWorkers = 2;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Name of one generated array, e.g. preset 2 at band 3 gives preset2Band3. The pointer table at
// the end uses the same names.
std::string arrayName(int preset, int band)
{
    return "preset" + std::to_string(preset) + "Band" + std::to_string(band);
}

// Writes six values to a line, with a newline after every sixth value and after the last, so 14
// taps make lines of 6, 6 and 2. %a prints each float in hexadecimal, which reads back as the
// identical value, and the f suffix keeps the literal a float.
void writeArray(std::FILE* out, const std::string& name, const DecoderFilters& filters)
{
    std::fprintf(out, "alignas(64) const float %s[] = {\n", name.c_str());
    constexpr int perLine = 6;
    for (std::size_t i = 0; i < filters.taps.size(); ++i)
        std::fprintf(out, "%s%af,%s", i % perLine == 0 ? "    " : " ", static_cast<double>(filters.taps[i]),
                     (i + 1) % perLine == 0 || i + 1 == filters.taps.size() ? "\n" : "");
    std::fprintf(out, "};\n");
}

bool writeSource(const std::string& path, const std::vector<std::vector<DecoderFilters>>& tables)
{
    // The source is written under a temporary name and renamed only after a successful close, so
    // the output path never holds a half-written file.
    const std::string partial = path + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr)
        return false;
    std::fprintf(out, "// Written by vorlan-builtin-tables from data/hrir when the project is built; not kept in\n"
                      "// the repository. [ear][channel W, X, Y, Z][tap] per preset and rate band.\n"
                      "#include \"hrtf/BuiltinHrtfBank.h\"\n\nnamespace vorlan\n{\nnamespace\n{\n");
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
        for (int band = 0; band < numRateBands; ++band)
            writeArray(out, arrayName(preset, band), tables[static_cast<std::size_t>(preset)][static_cast<std::size_t>(band)]);
    // One tap count per band, taken from preset 0. main has already rejected any band whose
    // presets differ in length.
    std::fprintf(out, "} // namespace\n\nconst int builtinFilterTaps[numRateBands] = {");
    for (int band = 0; band < numRateBands; ++band)
        std::fprintf(out, "%s%d", band == 0 ? " " : ", ", tables[0][static_cast<std::size_t>(band)].length);
    std::fprintf(out, " };\n\nconst float* const builtinHrtfTables[numBuiltinPresets][numRateBands] = {\n");
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
    {
        std::fprintf(out, "    {");
        for (int band = 0; band < numRateBands; ++band)
            std::fprintf(out, "%s%s", band == 0 ? " " : ", ", arrayName(preset, band).c_str());
        std::fprintf(out, " },\n");
    }
    std::fprintf(out, "};\n} // namespace vorlan\n");
    const bool written = std::fclose(out) == 0;
    return written && std::rename(partial.c_str(), path.c_str()) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Exit status is 2 for wrong usage and 1 for any failure to read, design or write.
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: vorlan-builtin-tables DATA_DIR OUTPUT.cpp\n");
        return 2;
    }
    const auto start = Clock::now();
    std::string error;
    const auto designer = BuiltinTableDesigner::load(argv[1], error);
    if (!designer)
    {
        std::fprintf(stderr, "vorlan-builtin-tables: %s\n", error.c_str());
        return 1;
    }
    std::printf("built-in tables: sources read in %.0f ms\n", millisecondsSince(start));

    // The rates are independent: two of them at a time, on the cores a build has.
    std::vector<std::vector<DecoderFilters>> byRate(numRateBands);
    std::vector<double> rateMs(numRateBands);
    // Hands out band indices: each post-increment gives a worker the next undone band, so every
    // band is designed exactly once. Each worker writes only its own slots of byRate and rateMs.
    // With two workers and five bands, they draw 0 and 1, then whichever finishes first draws 2,
    // and so on; draws of 5 and 6 end both loops.
    std::atomic<int> nextBand { 0 };
    auto work = [&] {
        for (int band = nextBand++; band < numRateBands; band = nextBand++)
        {
            const auto rateStart = Clock::now();
            byRate[static_cast<std::size_t>(band)] = designer->designAll(bandTableRatesHz[band]);
            rateMs[static_cast<std::size_t>(band)] = millisecondsSince(rateStart);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, maxWorkers); ++t)
        workers.emplace_back(work);
    for (auto& worker : workers)
        worker.join();

    // byRate is [band][preset], but writeSource wants [preset][band], so the filters are moved
    // across one band at a time.
    std::vector<std::vector<DecoderFilters>> tables(numBuiltinPresets);
    for (int band = 0; band < numRateBands; ++band)
    {
        auto& designed = byRate[static_cast<std::size_t>(band)];
        // Preset 0's length is the band's reference. A failed design comes back with length 0 and,
        // like a mismatch, ends the run before any output is written.
        const int length = designed[0].length;
        for (int preset = 0; preset < numBuiltinPresets; ++preset)
        {
            DecoderFilters& filters = designed[static_cast<std::size_t>(preset)];
            // Every preset of a band must share one length: the tail the plug-in reports relies on it.
            if (filters.length == 0 || filters.length != length)
            {
                std::fprintf(stderr, "vorlan-builtin-tables: preset %d at %d Hz could not be designed\n", preset,
                             bandTableRatesHz[band]);
                return 1;
            }
            tables[static_cast<std::size_t>(preset)].push_back(std::move(filters));
        }
        std::printf("  %6d Hz: %4d taps, %5.0f ms\n", bandTableRatesHz[band], length, rateMs[static_cast<std::size_t>(band)]);
    }
    if (!writeSource(argv[2], tables))
    {
        std::fprintf(stderr, "vorlan-builtin-tables: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("built-in tables: %d presets x %d rates designed and written in %.0f ms\n", numBuiltinPresets,
                numRateBands, millisecondsSince(start));
    return 0;
}
