// Prints how long the decoder design takes for a dense measured set: the time a user waits
// between dropping a SOFA file and hearing it. No pass/fail.
#include "BenchInputs.h"
#include "design/DecoderDesign.h"
#include "hrtf/BuiltinHrtfBank.h"
#include "hrtf/HrirResampler.h"
#include "hrtf/SofaFilterDesign.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace vorlan;

namespace
{
constexpr int runs = 7;

struct Timing
{
    double wallMs;
    double cpuMs;  // the process's processor time: what the work costs when other programs share the cores
};

template <typename Work>
Timing medianTiming(Work work)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        work();
        cpu.push_back(1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return { wall[wall.size() / 2], cpu[cpu.size() / 2] };
}
} // namespace

int main(int argc, char** argv)
{
    HrirSet set;
    if (!bench::readCommandLineSet(argc, argv, VORLAN_BENCH_SET, set))
        return 1;
    std::printf("median of %d runs\n", runs);
    for (int rate : { 44100, 48000, 96000 })
    {
        const auto playable = resampleHrirSet(set, rate);
        const DesignTarget target { builtinDiffuseFieldPower, set.sampleRate };
        const Timing design = medianTiming([&] { (void) DecoderDesign::design(*playable, target); });
        const Timing whole = medianTiming([&] { (void) SofaFilterDesign::prepare(*resampleHrirSet(set, rate), set.sampleRate, SofaDecoder::design); });
        std::printf("  %6d Hz: design %7.1f ms (%7.1f ms processor time); resampling, design and transforms %7.1f ms (%7.1f ms)\n",
                    rate, design.wallMs, design.cpuMs, whole.wallMs, whole.cpuMs);
    }
    return 0;
}
