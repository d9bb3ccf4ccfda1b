#pragma once

#include "FieldConditioner.h"
#include "FieldTransform.h"
#include "FilterSpectra.h"
#include "OnePole.h"
#include "RealFft.h"
#include "SpectralProducts.h"
#include "RenderConstants.h"
#include "SpectrumTable.h"

#include <array>

namespace vorlan
{
/** First-order ambisonics (W, X, Y, Z; FuMa W scale) to binaural stereo.

    The field is rotated and narrowed by a smoothed 3x3 matrix on X, Y, Z, then each channel
    is convolved with one filter per ear in a uniformly partitioned overlap-add convolution
    (512-sample partitions, up to 100 of them) and summed per ear. Latency is 512 samples for
    every host block size. New filters become pending and are cross-faded in at the next
    completed block.

    Everything is allocated by the constructor; nothing after it allocates, takes a lock or
    touches a file. Everything but the constructor belongs to the audio thread. */
class BinauralEngine
{
public:
    /** Starts with `initialFilters` already active; they must outlive their use (isUsing). */
    explicit BinauralEngine(const FilterSpectra& initialFilters);

    /** Smoothing coefficients for a sample rate, so that a glide takes as long at every rate.
        Not concurrent with render(). */
    void prepare(double sampleRateHz) noexcept;

    /** The rotation and width to glide to. The matrix is built here, once per change, by the
        thread that renders: a setter on another thread could leave half a matrix behind.
        W gets a compensating gain of 1.4142 - 0.4142 * width. Audio thread. */
    void setFieldTransform(const FieldTransform& transform) noexcept;

    /** Makes filters prepared elsewhere pending: nothing is computed here. The engine reads
        them until isUsing() says otherwise, so they must live at least that long. The filters
        already playing stay without a cross-fade, and withdraw any change still pending.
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

    /** Partitions of the filters playing now. */
    int activePartitions() const noexcept { return activeFilters->partitions(); }
    /** Whether new filters wait for the next completed block's cross-fade. */
    bool hasPendingFilters() const noexcept { return filtersPending; }

    BinauralEngine(const BinauralEngine&) = delete;
    BinauralEngine& operator=(const BinauralEngine&) = delete;

private:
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

    FieldConditioner conditioner;

    std::array<std::array<float, fftSize>, numAmbiChannels> frames {};  // upper half always zero
    std::array<std::array<float, fftSize>, numEars> blockOut {};
    std::array<std::array<float, outRingSize>, numEars> outRing {};

    SpectrumTable inputHistory { numAmbiChannels * maxPartitions };      // [channel][partition]
    SpectrumTable accumulators { numEars };
    SpectrumTable tailAccumulators { numEars };   // the next block's sum over partitions 1.. so far
    int tailPartitionsDone = 0;                    // how many of partitions 1..P-1 are in it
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
