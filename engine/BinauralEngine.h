#pragma once

#include "FilterSpectra.h"
#include "RealFft.h"
#include "SpectralProducts.h"
#include "RenderConstants.h"
#include "ShortFilterTable.h"
#include "SpectrumTable.h"

#include <array>
#include <atomic>

namespace vorlan
{
/** First-order ambisonics (W, X, Y, Z; FuMa W scale) to binaural stereo.

    The field is rotated and narrowed by a smoothed 3x3 matrix on X, Y, Z, then each channel
    is convolved with one filter per ear in a uniformly partitioned overlap-add convolution
    (512-sample partitions, up to 100 of them) and summed per ear. Latency is 512 samples for
    every host block size. New filters become pending and are cross-faded in at the next
    completed block.

    Everything is allocated by the constructor; render(), rebuildFilters(), useFilters() and
    reset() allocate nothing, take no lock and touch no file. The rotation and width setters
    may run on any thread; the rest belongs to the audio thread. */
class BinauralEngine
{
public:
    /** Starts with filters built from `initialFilters`, already active. */
    explicit BinauralEngine(ShortFilterTable initialFilters);

    /** Head rotation in turns (1 = 360 degrees). Wait-free, any thread. */
    void setYaw(float turns) noexcept;
    void setPitch(float turns) noexcept;
    void setRoll(float turns) noexcept;

    /** Width 0..1 scales X, Y, Z; W gets a compensating gain of 1.4142 - 0.4142 * width.
        Wait-free, any thread. */
    void setWidth(float width) noexcept;

    /** Builds pending filters from a table of one-partition filters: eight transforms. The
        table is read only during the call. Audio thread. */
    void rebuildFilters(ShortFilterTable table) noexcept;

    /** Makes filters prepared elsewhere pending: nothing is computed here. The engine reads
        them until isUsing() says otherwise, so they must live at least that long.
        Audio thread. */
    void useFilters(const FilterSpectra& filters) noexcept;

    /** Whether the filters are active or pending: the engine may still read them. */
    bool isUsing(const FilterSpectra& filters) const noexcept { return &filters == activeFilters || &filters == pendingFilters; }

    /** Forgets the audio in flight: the output still owed, the part-filled block and the past
        blocks' spectra. Filters, rotation and gains stay. Audio thread. */
    void reset() noexcept;

    /** in: four channel pointers W, X, Y, Z, all read; out: left, right (may alias in[0], in[1]).
        numChannels (capped at 4) take part in the convolution; only the first 8192 samples
        are processed and written. Audio thread. */
    void render(const float* const* in, float* const* out, int numChannels, int numSamples) noexcept;

    // Read-outs of the renderer's state, for its tests and the bench.
    int activePartitions() const noexcept { return activeFilters->partitions(); }
    int pendingPartitions() const noexcept { return pendingFilters->partitions(); }
    int historyPosition() const noexcept { return historyPos; }
    int framePosition() const noexcept { return frameFill; }
    bool hasPendingFilters() const noexcept { return filtersPending; }
    float rotationTarget(int row, int column) const noexcept;
    float rotationCurrent(int row, int column) const noexcept;
    float wGainTarget() const noexcept { return wGainTargetValue.load(std::memory_order_relaxed); }
    float wGainCurrent() const noexcept { return wGainCurrentValue; }
    ConstSpectrumView activeFilter(int ear, int channel, int partition) const noexcept;
    ConstSpectrumView pendingFilter(int ear, int channel, int partition) const noexcept;

    BinauralEngine(const BinauralEngine&) = delete;
    BinauralEngine& operator=(const BinauralEngine&) = delete;

private:
    struct Angle
    {
        std::atomic<float> turns { 0.0f };
        std::atomic<float> cosine { 1.0f };
        std::atomic<float> sine { 0.0f };

        void set(float newTurns) noexcept;
    };

    using Matrix = std::array<float, 9>;  // row-major; row r makes output channel r + 1 from X, Y, Z

    void updateRotationMatrix() noexcept;
    void conditionInput(const float* const* in, int numSamples) noexcept;
    void convolveBlock(int numChannels) noexcept;
    void accumulatePastPartitions(int count, int numChannels) noexcept;
    void accumulateCurrentBlock(const FilterSpectra& filters, int numChannels) noexcept;
    void startNextTail() noexcept;
    void inverseTransformAccumulators() noexcept;
    void crossFadeToPendingFilters(int numChannels) noexcept;
    void copyRingToOutput(float* const* out, int numSamples) noexcept;

    static int historyIndex(int channel, int partition) noexcept;

    // Conditioned current block: W times its smoothed gain, then rotated X, Y, Z.
    std::array<std::array<float, maxBlockSamples>, numAmbiChannels> stage {};

    Angle yaw, pitch, roll;
    std::atomic<float> widthValue { 1.0f };
    std::array<std::atomic<float>, 9> rotTarget {};
    Matrix rotCurrent {};
    std::atomic<float> wGainTargetValue { 1.0f };
    float wGainCurrentValue = 1.0f;

    std::array<std::array<float, fftSize>, numAmbiChannels> frames {};  // upper half always zero
    std::array<std::array<float, fftSize>, numEars> blockOut {};
    std::array<std::array<float, outRingSize>, numEars> outRing {};

    SpectrumTable inputHistory { numAmbiChannels * maxPartitions };      // [channel][partition]
    SpectrumTable accumulators { numEars };
    SpectrumTable tailAccumulators { numEars };   // the next block's sum over partitions 1.. so far
    int tailPartitionsDone = 0;                    // how many of partitions 1..P-1 are in it
    // Two, so that a built-in rebuild never overwrites the filters still being played.
    std::array<FilterSpectra, 2> builtinFilters { FilterSpectra(1), FilterSpectra(1) };
    const FilterSpectra* activeFilters = nullptr;
    const FilterSpectra* pendingFilters = nullptr;
    RealFft fft;

    int historyPos = 0;
    int historyBlocks = 0;  // past blocks in inputHistory since the last switch or reset
    int frameFill = 0;
    int readPos = 0;
    int writePos = partitionSize;
    bool filtersPending = false;

};
} // namespace vorlan
