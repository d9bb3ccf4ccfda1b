// Prints what the parametric renderer costs beside the linear one (the engine with the decoder
// design's filters of the same measured set), per host block size, and its latency at every
// rate. No pass/fail.
#include "BenchInputs.h"
#include "engine/BinauralEngine.h"
#include "hrtf/BuiltinHrtfBank.h"
#include "hrtf/HrirResampler.h"
#include "hrtf/SofaFilterDesign.h"
#include "parametric/ParametricRenderer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace vorlan;
using bench::BFormat;

namespace
{
// The rate for the cost comparison below; the latency loop covers six rates on its own.
constexpr int rate = 48000;
constexpr double secondsPerRun = 10.0;
constexpr int runs = 3;
// A fixed seed, so every run and every build renders the same noise and the figures stay
// comparable.
constexpr unsigned inputSeed = 12345u;

/** The least processor time over `runs` of rendering secondsPerRun of audio, as a fraction of
    that audio's duration. */
template <typename Render>
double cpuShare(const BFormat& input, int blockSize, Render render)
{
    // 10 s at 48 kHz is 480000 samples, rendered in whole blocks; the last block may run past that
    // total.
    const int total = static_cast<int>(secondsPerRun * rate);
    const int loop = static_cast<int>(input[0].size());
    std::vector<float> left(static_cast<std::size_t>(blockSize)), right(static_cast<std::size_t>(blockSize));
    // Keeps the least share over the runs, so a run slowed by other processes does not count.
    double best = 1e9;
    for (int run = 0; run < runs; ++run)
    {
        const std::clock_t start = std::clock();
        for (int done = 0; done < total; done += blockSize)
        {
            // Wraps through the input while keeping each block whole inside it: with 4 s (192000
            // samples) and blocks of 512, `at` stays within 0..191487, so the last sample read is
            // 191998.
            const int at = done % (loop - blockSize);
            const float* in[4] = { input[0].data() + at, input[1].data() + at, input[2].data() + at, input[3].data() + at };
            float* out[2] = { left.data(), right.data() };
            render(in, out, blockSize);
        }
        // Processor seconds over audio seconds: 0.5 s of processor time for 10 s of audio gives
        // 0.05.
        best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / secondsPerRun);
    }
    return best;
}
} // namespace

int main(int argc, char** argv)
{
    HrirSet set;
    if (!bench::readCommandLineSet(argc, argv, VORLAN_BENCH_SET, set))
        return 1;

    // Each rate gets a fresh renderer and its own resampled set, so the latency printed is the one
    // at that rate.
    for (const int r : { 44100, 48000, 88200, 96000, 176400, 192000 })
    {
        ParametricRenderer renderer;
        const auto playable = resampleHrirSet(set, r);
        const std::clock_t start = std::clock();
        renderer.prepare(r, *playable, builtinDiffuseFieldPower);
        const double prepareMs = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        std::printf("latency_samples_%d %d   (prepare %.0f ms processor time)\n", r, renderer.latencySamples(), prepareMs);
    }

    // Both renderers work from the same set at 48 kHz: the linear engine through the decoder
    // design's filters, the parametric one directly.
    const auto playable = resampleHrirSet(set, rate);
    const double level = builtinDiffuseFieldPower;
    const SofaFilters designed = SofaFilterDesign::prepare(*playable, set.sampleRate, SofaDecoder::design);
    BinauralEngine engine(*designed.filters);
    engine.prepare(rate);
    ParametricRenderer renderer;
    renderer.prepare(rate, *playable, level);

    // Four seconds of Gaussian noise, standard deviation 0.1, per B-format channel.
    const BFormat input = bench::randomBFormat(inputSeed, 4 * rate, std::normal_distribution<float>(0.0f, 0.1f));
    std::printf("processor time per second of audio at %d Hz, least of %d runs of %.0f s (linear: %d partitions)\n", rate, runs,
                secondsPerRun, designed.filters->partitions());
    // Neither renderer is reset between block sizes; each carries its state from the 512 pass into
    // the 64 pass.
    for (const int block : { 512, 64 })
    {
        const double linear = cpuShare(input, block, [&](const float* const* in, float* const* out, int n) {
            engine.render(in, out, numAmbiChannels, n);
        });
        const double parametric = cpuShare(input, block, [&](const float* const* in, float* const* out, int n) {
            renderer.render(in, out, n);
        });
        // A ratio above 1 means the parametric renderer costs more; a share of 0.02 prints a
        // real-time factor of 50.
        std::printf("block %4d: linear %.4f  parametric %.4f  ratio %.2f  (parametric real-time factor %.0f)\n", block, linear,
                    parametric, parametric / linear, 1.0 / parametric);
    }
    return 0;
}
