// Real-time factors and per-call times of the binaural engine, with zita-convolver run as a
// peer on the same eight convolutions, of the headphone EQ's filters, and of a whole plug-in
// instance in each rendering mode. Prints one "name value" line per figure on stdout;
// notes go to stderr. No pass/fail: the figures are for people to read.

#include "BenchInputs.h"
#include "engine/BinauralEngine.h"
#include "engine/HrirSet.h"
#include "engine/HrirSetDecoder.h"
#include "engine/RenderConstants.h"
#include "hrtf/BuiltinTablesAtRate.h"
#include "pipeline/BiquadCascade.h"
#include "pipeline/ZeroLatencyConvolver.h"
#include "processor/LumethAudioProcessor.h"

#include <zita-convolver.h>

#include <dirent.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{
using vorlan::BinauralEngine;
using vorlan::HrirSet;
using vorlan::numAmbiChannels;
using vorlan::numEars;
using vorlan::partitionSize;

constexpr double sampleRateHz = 48000.0;
constexpr int longFilterTaps = vorlan::maxFilterTaps;     // 100 partitions
constexpr int inputLoopSamples = 96 * partitionSize;      // about 1 s, a whole number of 512 and 64 blocks
constexpr unsigned inputSeed = 1234;
constexpr unsigned filterSeed = 5678;
constexpr int repeats = 9;                                // best of: the machine is shared
constexpr double deadlineB64Us = 64.0 / sampleRateHz * 1.0e6;
constexpr int switchRepeats = 5;
constexpr int switchesPerRepeat = 40;
constexpr int renderingPrepareTimeoutMs = 60000;
constexpr double instanceSettleSeconds = 1.0;  // past the fades between the modes

using Signal = std::vector<float>;
using vorlan::bench::BFormat;

void note(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

void figure(const char* name, double value)
{
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

double clockSeconds(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + 1.0e-9 * static_cast<double>(ts.tv_nsec);
}

// CPU time of this thread only: time spent preempted by other users of the machine is not counted.
double threadCpuSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double processCpuSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

int threadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

/** Uniform noise of +-0.5, the engine benches' input. */
BFormat randomBFormat(unsigned seed, int numSamples)
{
    return vorlan::bench::randomBFormat(seed, numSamples, std::uniform_real_distribution<float>(-0.5f, 0.5f));
}

// Four measurements at azimuth 0, 90, 180, 270: the engine takes them as the W, X, Y, Z filters.
HrirSet randomFourMeasurementSet(int irLength, unsigned seed = filterSeed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-0.05f, 0.05f);
    HrirSet set;
    set.loaded = true;
    set.irLength = irLength;
    set.sampleRate = static_cast<int>(sampleRateHz);
    set.measurementCount = 4;
    for (int m = 0; m < set.measurementCount; ++m)
    {
        set.azimuth.push_back(90.0f * static_cast<float>(m));
        set.elevation.push_back(0.0f);
        set.radius.push_back(1.0f);
        set.delays.push_back(0);
        set.delays.push_back(0);
    }
    set.ir.resize(static_cast<std::size_t>(set.measurementCount) * numEars * static_cast<std::size_t>(irLength));
    for (auto& tap : set.ir)
        tap = value(generator);
    return set;
}

/** Filters for the peer: [channel][ear] taps, the same ones the engine uses. */
using FilterBank = std::array<std::array<std::vector<float>, numEars>, numAmbiChannels>;

FilterBank filtersOfSet(const HrirSet& set)
{
    FilterBank bank;
    const auto n = static_cast<std::size_t>(set.irLength);
    for (std::size_t c = 0; c < numAmbiChannels; ++c)
        for (std::size_t e = 0; e < numEars; ++e)
        {
            const auto first = set.ir.begin() + static_cast<std::ptrdiff_t>((c * numEars + e) * n);
            bank[c][e].assign(first, first + static_cast<std::ptrdiff_t>(n));
        }
    return bank;
}

// The table a fresh plug-in starts with, and its filters as the engine takes them.
const vorlan::BuiltinTable defaultTable = vorlan::builtinHrtfTable(0, static_cast<int>(sampleRateHz));
const auto defaultSpectra = vorlan::FilterSpectra::ofFilters(defaultTable.taps, defaultTable.length);

FilterBank filtersOfTable(const vorlan::BuiltinTable& table)
{
    FilterBank bank;
    for (int c = 0; c < numAmbiChannels; ++c)
        for (int e = 0; e < numEars; ++e)
        {
            const float* taps = table.filter(e, c);
            bank[static_cast<std::size_t>(c)][static_cast<std::size_t>(e)].assign(taps, taps + table.length);
        }
    return bank;
}

//==============================================================================
/** Feeds the engine host calls of one size, cycling through the input. */
class EngineDriver
{
public:
    EngineDriver(BinauralEngine& engineToDrive, const BFormat& inputSignal, int callSamples)
        : engine(engineToDrive), input(inputSignal), blockSize(callSamples)
    {
        for (auto& o : out)
            o.resize(static_cast<std::size_t>(blockSize));
    }

    void renderCall() noexcept
    {
        const float* in[numAmbiChannels];
        for (std::size_t c = 0; c < numAmbiChannels; ++c)
            in[c] = input[c].data() + position;
        float* o[numEars] = { out[0].data(), out[1].data() };
        engine.render(in, o, numAmbiChannels, blockSize);
        position += blockSize;
        if (position + blockSize > inputLoopSamples)
            position = 0;
    }

    /** Audio seconds per thread CPU second over the given amount of audio. */
    double realTimeFactor(double audioSeconds) noexcept
    {
        const int calls = static_cast<int>(std::ceil(audioSeconds * sampleRateHz / blockSize));
        const double start = threadCpuSeconds();
        for (int i = 0; i < calls; ++i)
            renderCall();
        const double cpu = threadCpuSeconds() - start;
        return static_cast<double>(calls) * blockSize / sampleRateHz / cpu;
    }

    /** Steady-clock microseconds of each call. */
    std::vector<double> callTimesUs(int numCalls)
    {
        std::vector<double> times(static_cast<std::size_t>(numCalls));
        for (auto& t : times)
        {
            const auto start = std::chrono::steady_clock::now();
            renderCall();
            const auto stop = std::chrono::steady_clock::now();
            t = std::chrono::duration<double, std::micro>(stop - start).count();
        }
        return times;
    }

private:
    BinauralEngine& engine;
    const BFormat& input;
    int blockSize;
    int position = 0;
    std::array<Signal, numEars> out;
};

//==============================================================================
/** Audio seconds per thread CPU second of a whole plug-in instance as a host runs it (preset 0,
    default settings), in one rendering mode, best of `repeats`. */
double instanceRt(vorlan::Rendering rendering, const BFormat& input, int blockSize, double audioSecondsPerRepeat)
{
    vorlan::LumethAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(sampleRateHz, blockSize);
    processor.prepareToPlay(sampleRateHz, blockSize);
    processor.setRendering(rendering);
    if (!processor.waitForRendering(renderingPrepareTimeoutMs))
        note("instance: the parametric renderer was not ready in time");

    juce::AudioBuffer<float> buffer(numAmbiChannels, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    const auto renderSeconds = [&](double audioSeconds) {
        const int calls = static_cast<int>(std::ceil(audioSeconds * sampleRateHz / blockSize));
        for (int i = 0; i < calls; ++i)
        {
            for (int c = 0; c < numAmbiChannels; ++c)
                buffer.copyFrom(c, 0, input[static_cast<std::size_t>(c)].data() + position, blockSize);
            processor.processBlock(buffer, midi);
            position = position + 2 * blockSize > inputLoopSamples ? 0 : position + blockSize;
        }
        return static_cast<double>(calls) * blockSize / sampleRateHz;
    };
    renderSeconds(instanceSettleSeconds);
    double best = 0.0;
    for (int r = 0; r < repeats; ++r)
    {
        const double start = threadCpuSeconds();
        const double audio = renderSeconds(audioSecondsPerRepeat);
        best = std::max(best, audio / (threadCpuSeconds() - start));
    }
    processor.releaseResources();
    return best;
}

//==============================================================================
/** zita-convolver with one uniform partition size equal to its quantum: a single level,
    which the calling thread processes itself. */
class ZitaPeer
{
public:
    ZitaPeer(FilterBank& filters, const BFormat& inputSignal) : input(inputSignal)
    {
        const auto taps = static_cast<uint32_t>(filters[0][0].size());
        proc.set_options(Convproc::OPT_VECTOR_MODE);
        // density 1: every input feeds every output.
        if (proc.configure(numAmbiChannels, numEars, taps, partitionSize, partitionSize, partitionSize, 1.0f) != 0)
        {
            note("zita: configure failed");
            return;
        }
        for (uint32_t c = 0; c < numAmbiChannels; ++c)
            for (uint32_t e = 0; e < numEars; ++e)
                if (proc.impdata_create(c, e, 1, filters[c][e].data(), 0, static_cast<int32_t>(taps)) != 0)
                {
                    note("zita: impdata_create failed");
                    return;
                }

        const int threadsBefore = threadCount();
        if (proc.start_process(0, SCHED_OTHER) != 0)
        {
            note("zita: start_process failed");
            return;
        }
        workerThreads = threadCount() - threadsBefore;
        running = true;
    }

    ~ZitaPeer()
    {
        if (running)
            proc.stop_process();
        proc.cleanup();
    }

    bool isRunning() const noexcept { return running; }
    int spawnedThreads() const noexcept { return workerThreads; }

    void processBlock() noexcept
    {
        for (uint32_t c = 0; c < numAmbiChannels; ++c)
            std::copy_n(input[c].data() + position, partitionSize, proc.inpdata(c));
        proc.process(true);
        for (uint32_t e = 0; e < numEars; ++e)
            sink += proc.outdata(e)[0];
        position += partitionSize;
        if (position == inputLoopSamples)
            position = 0;
    }

    /** Audio seconds per second of thread CPU time, or of wall time if zita runs workers. */
    double realTimeFactor(double audioSeconds, double* processCpuShare) noexcept
    {
        const int blocks = static_cast<int>(std::ceil(audioSeconds * sampleRateHz / partitionSize));
        const bool wall = workerThreads > 0;
        const auto wallStart = std::chrono::steady_clock::now();
        const double threadStart = threadCpuSeconds();
        const double processStart = processCpuSeconds();
        for (int i = 0; i < blocks; ++i)
            processBlock();
        const double threadCpu = threadCpuSeconds() - threadStart;
        const double processCpu = processCpuSeconds() - processStart;
        const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        *processCpuShare = processCpu / threadCpu;
        return static_cast<double>(blocks) * partitionSize / sampleRateHz / (wall ? wallSeconds : threadCpu);
    }

    float checksum() const noexcept { return sink; }

private:
    Convproc proc;
    const BFormat& input;
    int position = 0;
    int workerThreads = 0;
    bool running = false;
    float sink = 0.0f;  // keeps the outputs observable
};

//==============================================================================
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double bestEngineRt(BinauralEngine& engine, const BFormat& input, int blockSize, double audioSecondsPerRepeat)
{
    EngineDriver driver(engine, input, blockSize);
    driver.realTimeFactor(0.5);  // warms caches and lets the rotation settle
    double best = 0.0;
    for (int r = 0; r < repeats; ++r)
        best = std::max(best, driver.realTimeFactor(audioSecondsPerRepeat));
    return best;
}

/** Real-time factor of a headphone filter on both ears at a host block size: audio seconds
    per second of this thread's CPU time, best of several runs. */
double headphoneFilterRt(vorlan::HeadphoneFilter& filter, int blockSize, double audioSecondsPerRepeat)
{
    const BFormat noise = randomBFormat(inputSeed, inputLoopSamples);
    Signal left(noise[0]), right(noise[1]);
    const int calls = static_cast<int>(audioSecondsPerRepeat * sampleRateHz) / blockSize;
    double best = 0.0;
    for (int r = 0; r < repeats; ++r)
    {
        const double start = threadCpuSeconds();
        for (int call = 0, at = 0; call < calls; ++call, at = (at + blockSize) % (inputLoopSamples - blockSize))
        {
            float* ears[] = { left.data() + at, right.data() + at };
            filter.process(ears, blockSize);
        }
        best = std::max(best, audioSecondsPerRepeat / (threadCpuSeconds() - start));
    }
    return best;
}

struct PeerFigures
{
    double engineRt = 0.0;
    double zitaRt = 0.0;
};

// Engine and peer take turns so that both see the same load from the rest of the machine.
struct SwitchTimes
{
    std::vector<double> slowestPerSwitchUs;  // per switch, the slowest call until the cross-fade is done
    std::vector<double> ordinaryCallUs;      // the calls between switches, on the same clock
};

/** Switches back and forth between two sets, timing every call in thread CPU time, so that
    being preempted on a shared machine does not count. Each switch starts from the steady
    state: the history is full, as it is when a user drops a file onto a playing set (a switch
    drops the history, and a short one would make both the cross-fade and the calls after it
    cheaper). Ordinary calls are timed only in that steady state. The gaps vary by a few
    calls, so the requests fall at every phase of the blocking. */
SwitchTimes timeSwitches(BinauralEngine& engine, EngineDriver& driver, const vorlan::FilterSpectra& a,
                         const vorlan::FilterSpectra& b, int numSwitches)
{
    const auto cpuTimedCall = [&driver] {
        const double start = threadCpuSeconds();
        driver.renderCall();
        return (threadCpuSeconds() - start) * 1.0e6;
    };
    constexpr int callsPerBlock = partitionSize / 64;
    constexpr int fillingCalls = vorlan::maxPartitions * callsPerBlock;
    constexpr int steadyCalls = 20 * callsPerBlock;
    SwitchTimes times;
    for (int s = 0; s < numSwitches; ++s)
    {
        for (int i = 0; i < fillingCalls + s % callsPerBlock; ++i)
            driver.renderCall();
        for (int i = 0; i < steadyCalls; ++i)
            times.ordinaryCallUs.push_back(cpuTimedCall());

        engine.useFilters(s % 2 == 0 ? b : a);
        double worst = 0.0;
        while (engine.hasPendingFilters())
            worst = std::max(worst, cpuTimedCall());
        times.slowestPerSwitchUs.push_back(worst);
    }
    return times;
}

PeerFigures engineAgainstZita(BinauralEngine& engine, FilterBank& filters, const BFormat& input,
                              double audioSecondsPerRepeat)
{
    PeerFigures best;
    ZitaPeer zita(filters, input);
    if (! zita.isRunning())
        return best;
    if (zita.spawnedThreads() > 0)
        std::fprintf(stderr, "zita started %d worker thread(s): its figure uses wall time per block\n",
                     zita.spawnedThreads());
    else
        note("zita: no worker threads, processing in the calling thread (thread CPU time)");

    EngineDriver driver(engine, input, partitionSize);
    double share = 0.0;
    driver.realTimeFactor(0.5);
    zita.realTimeFactor(0.5, &share);
    double worstShare = 0.0;
    for (int r = 0; r < repeats; ++r)
    {
        best.engineRt = std::max(best.engineRt, driver.realTimeFactor(audioSecondsPerRepeat));
        best.zitaRt = std::max(best.zitaRt, zita.realTimeFactor(audioSecondsPerRepeat, &share));
        worstShare = std::max(worstShare, share);
    }
    std::fprintf(stderr, "zita: process CPU / thread CPU during its runs at most %.3f (1 = all work in this thread)\n",
                 worstShare);
    std::fprintf(stderr, "zita: output checksum %g\n", static_cast<double>(zita.checksum()));
    return best;
}
} // namespace

int main()
{
    const BFormat input = randomBFormat(inputSeed, inputLoopSamples);

    // The built-in filters: the design's 21 ms, two partitions at 48 kHz.
    {
        note(("built-in: engine with preset 0's " + std::to_string(defaultTable.length) + "-tap filters").c_str());
        auto engine = std::make_unique<BinauralEngine>(*defaultSpectra);
        FilterBank filters = filtersOfTable(defaultTable);
        const auto peer = engineAgainstZita(*engine, filters, input, 30.0);
        figure("rt_builtin_b512", peer.engineRt);
        figure("rt_builtin_b64", bestEngineRt(*engine, input, 64, 20.0));
        figure("zita_rt_builtin_b512", peer.zitaRt);
        figure("ratio_vs_zita_builtin_b512", peer.engineRt / peer.zitaRt);
    }

    // One hundred partitions: 51200-tap random filters.
    {
        note("P100: engine with 51200-tap random filters");
        const HrirSet set = randomFourMeasurementSet(longFilterTaps);
        const auto spectra = vorlan::HrirSetDecoder::decode(set);
        auto engine = std::make_unique<BinauralEngine>(*defaultSpectra);
        engine->useFilters(*spectra);
        EngineDriver(*engine, input, partitionSize).renderCall();  // completes the cross-fade
        if (engine->activePartitions() != vorlan::maxPartitions || engine->hasPendingFilters())
            std::fprintf(stderr, "warning: engine runs %d partitions, expected %d\n", engine->activePartitions(),
                         vorlan::maxPartitions);

        FilterBank filters = filtersOfSet(set);
        const auto peer = engineAgainstZita(*engine, filters, input, 8.0);
        figure("rt_P100_b512", peer.engineRt);
        figure("rt_P100_b64", bestEngineRt(*engine, input, 64, 8.0));

        EngineDriver driver(*engine, input, 64);
        driver.callTimesUs(2000);  // warm-up
        const auto times = driver.callTimesUs(12000);
        const double p99 = percentile(times, 0.99);
        figure("p99_us_P100_b64", p99);
        figure("max_us_P100_b64", *std::max_element(times.begin(), times.end()));
        std::fprintf(stderr, "p99 is %.1f%% of the %.0f us deadline of a 64-sample call\n",
                     100.0 * p99 / deadlineB64Us, deadlineB64Us);

        // Switches between two 100-partition sets prepared beforehand, as the loading thread does.
        const auto otherSpectra = vorlan::HrirSetDecoder::decode(randomFourMeasurementSet(longFilterTaps, filterSeed + 1));
        // Best of several runs, as for the real-time factors: other users of the machine evict
        // the caches now and then, which makes single calls of any kind slow.
        double switchMax = 0.0;
        std::vector<double> ordinaryCalls, slowestPerSwitch;
        for (int r = 0; r < switchRepeats; ++r)
        {
            const auto run = timeSwitches(*engine, driver, *spectra, *otherSpectra, switchesPerRepeat);
            const double runMax = *std::max_element(run.slowestPerSwitchUs.begin(), run.slowestPerSwitchUs.end());
            switchMax = r == 0 ? runMax : std::min(switchMax, runMax);
            ordinaryCalls.insert(ordinaryCalls.end(), run.ordinaryCallUs.begin(), run.ordinaryCallUs.end());
            slowestPerSwitch.insert(slowestPerSwitch.end(), run.slowestPerSwitchUs.begin(), run.slowestPerSwitchUs.end());
        }
        const double ordinaryP99 = percentile(ordinaryCalls, 0.99);
        figure("switch_max_us_P100_b64", switchMax);
        figure("switch_ordinary_p99_us_P100_b64", ordinaryP99);
        std::fprintf(stderr, "switching: slowest call %.2f x the p99 of the ordinary calls around it (thread CPU time, "
                             "best of %d runs of %d switches)\n",
                     switchMax / ordinaryP99, switchRepeats, switchesPerRepeat);
        std::fprintf(stderr, "switching: per-switch slowest call median %.1f, p90 %.1f, p99 %.1f us; "
                             "ordinary calls median %.1f, p99.9 %.1f, max %.1f us\n",
                     percentile(slowestPerSwitch, 0.5), percentile(slowestPerSwitch, 0.9), percentile(slowestPerSwitch, 0.99),
                     percentile(ordinaryCalls, 0.5), percentile(ordinaryCalls, 0.999),
                     *std::max_element(ordinaryCalls.begin(), ordinaryCalls.end()));

        // What the loading thread spends on a 100-partition set, off the audio thread.
        std::vector<double> prepareMs;
        for (int r = 0; r < repeats; ++r)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto prepared = vorlan::HrirSetDecoder::decode(set);
            prepareMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        figure("prepare_ms_P100", percentile(prepareMs, 0.5));

        figure("zita_rt_P100_b512", peer.zitaRt);
        figure("ratio_vs_zita_P100_b512", peer.engineRt / peer.zitaRt);
    }

    // The headphone EQ: a WAV response of a typical length and of the longest accepted, each
    // ear its own, convolved with no latency; a parametric file of ten bands.
    for (const int taps : { 4096, vorlan::maxEqImpulseTaps })
    {
        const HrirSet set = randomFourMeasurementSet(taps);
        vorlan::ZeroLatencyConvolver convolver(set.ir.data(), taps);
        const auto name = "eq_rt_wav" + std::to_string(taps) + "_b";
        for (const int block : { 512, 64 })
            figure((name + std::to_string(block)).c_str(), headphoneFilterRt(convolver, block, 4.0));
    }
    {
        vorlan::ParametricEq tenBands;
        tenBands.preampDb = -6.0;
        for (int band = 0; band < 10; ++band)
            tenBands.bands.push_back({ vorlan::EqFilterType::peak, 40.0 * std::pow(2.0, band), 3.0, 1.0, band + 1 });
        vorlan::BiquadCascade cascade(tenBands, sampleRateHz);
        figure("eq_rt_parametric10_b64", headphoneFilterRt(cascade, 64, 4.0));
    }

    // A whole instance per rendering mode; the ratio is the parametric mode's cost in the linear one's.
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        for (const int block : { 512, 64 })
        {
            const auto suffix = "_b" + std::to_string(block);
            const double linear = instanceRt(vorlan::Rendering::linear, input, block, 4.0);
            const double parametric = instanceRt(vorlan::Rendering::parametric, input, block, 4.0);
            figure(("instance_rt_linear" + suffix).c_str(), linear);
            figure(("instance_rt_parametric" + suffix).c_str(), parametric);
            figure(("instance_cpu_ratio_parametric" + suffix).c_str(), linear / parametric);
        }
    }
    return 0;
}
