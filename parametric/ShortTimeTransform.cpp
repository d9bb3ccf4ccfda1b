/*
 * Streams audio through a short-time transform with overlap-add. Per hop, process (in the header)
 * calls collect until a hop of input has arrived, then analyse, then the caller's frame processor,
 * then synthesise. analyse windows and transforms each input channel. The caller's processor fills
 * the output spectra. synthesise inverse-transforms them, windows them again and overlap-adds them
 * into per-channel sums, moving each finished hop into an output ring at writePos. emit then reads
 * the block from readPos. emit reads and clears the ring once per block, after all of that block's
 * hops have been synthesised.
 */
#include "ShortTimeTransform.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

// The ring holds a block plus two frames of output, the room between readPos and the writePos kept
// ahead of it; the spectrum pointers stay valid because these vectors are never resized after
// construction.
ShortTimeTransform::ShortTimeTransform(int frameSamples, int hopSamples, int inputChannels, int outputChannels, int maxBlockSamples)
    : frame(frameSamples), hop(hopSamples), numInputs(inputChannels), numOutputs(outputChannels),
      ringSize(maxBlockSamples + 2 * frameSamples), fft(frameSamples),
      window(static_cast<std::size_t>(frameSamples)), scratch(static_cast<std::size_t>(frameSamples)),
      inputFrames(static_cast<std::size_t>(inputChannels), std::vector<float>(static_cast<std::size_t>(frameSamples))),
      overlapSums(static_cast<std::size_t>(outputChannels), std::vector<float>(static_cast<std::size_t>(frameSamples))),
      outputRings(static_cast<std::size_t>(outputChannels), std::vector<float>(static_cast<std::size_t>(ringSize))),
      inputSpectra(static_cast<std::size_t>(inputChannels), std::vector<std::complex<float>>(static_cast<std::size_t>(bins()))),
      outputSpectra(static_cast<std::size_t>(outputChannels), std::vector<std::complex<float>>(static_cast<std::size_t>(bins())))
{
    // A periodic sqrt-Hann, dividing by frame rather than frame - 1; for frame 4 it is 0, 0.707,
    // 1, 0.707.
    for (int n = 0; n < frame; ++n)
        window[static_cast<std::size_t>(n)] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2.0 * pi * n / frame)));
    double overlapGain = 0.0;
    // Sums the squared window at one sample of each hop, the constant that the shifted squared
    // windows add to; for frame 4 and hop 2 that is 0 + 1 = 1.
    for (int n = 0; n < frame; n += hop)
        overlapGain += static_cast<double>(window[static_cast<std::size_t>(n)]) * window[static_cast<std::size_t>(n)];
    // Divides by that overlap constant and by frame, the transform size; for frame 4 and hop 2 the
    // scale is 1 / (1 * 4) = 0.25.
    outputScale = static_cast<float>(1.0 / (overlapGain * frame));
    for (auto& s : inputSpectra)
        inputSpectraPointers.push_back(s.data());
    for (auto& s : outputSpectra)
        outputSpectraPointers.push_back(s.data());
    reset();
}

void ShortTimeTransform::reset() noexcept
{
    for (auto& f : inputFrames)
        std::fill(f.begin(), f.end(), 0.0f);
    for (auto& s : overlapSums)
        std::fill(s.begin(), s.end(), 0.0f);
    for (auto& r : outputRings)
        std::fill(r.begin(), r.end(), 0.0f);
    // filled at 0 means the next sample starts a new hop.
    filled = 0;
    readPos = 0;
    // A frame's first hop is complete when its last sample arrives: one hop of silence ahead
    // of the first makes every sample leave exactly one frame after it came in.
    writePos = hop;
}

void ShortTimeTransform::collect(const float* const* in, int offset, int count) noexcept
{
    // The newest hop lands after the frame - hop samples kept from earlier frames; process keeps
    // filled + count at most hop, so for frame 8, hop 2 and filled 1 the sample goes to index 7.
    for (int c = 0; c < numInputs; ++c)
        std::copy_n(in[c] + offset, count, inputFrames[static_cast<std::size_t>(c)].begin() + (frame - hop + filled));
    filled += count;
}

void ShortTimeTransform::analyse() noexcept
{
    for (int c = 0; c < numInputs; ++c)
    {
        auto& f = inputFrames[static_cast<std::size_t>(c)];
        for (int n = 0; n < frame; ++n)
            scratch[static_cast<std::size_t>(n)] = f[static_cast<std::size_t>(n)] * window[static_cast<std::size_t>(n)];
        fft.forward(scratch.data(), inputSpectra[static_cast<std::size_t>(c)].data());
        // Drops the oldest hop, leaving the tail free for collect.
        std::copy(f.begin() + hop, f.end(), f.begin());
    }
    filled = 0;
}

void ShortTimeTransform::synthesise() noexcept
{
    for (int c = 0; c < numOutputs; ++c)
    {
        auto& sum = overlapSums[static_cast<std::size_t>(c)];
        auto& ring = outputRings[static_cast<std::size_t>(c)];
        fft.inverse(outputSpectra[static_cast<std::size_t>(c)].data(), scratch.data());
        // Adds this frame's windowed, scaled output onto what earlier frames left in the sum.
        for (int n = 0; n < frame; ++n)
            sum[static_cast<std::size_t>(n)] += scratch[static_cast<std::size_t>(n)] * window[static_cast<std::size_t>(n)] * outputScale;
        int pos = writePos;
        // No later frame reaches the sum's first hop, so it is final and moves to the ring,
        // wrapping at ringSize.
        for (int n = 0; n < hop; ++n)
        {
            ring[static_cast<std::size_t>(pos)] = sum[static_cast<std::size_t>(n)];
            if (++pos == ringSize)
                pos = 0;
        }
        // Shifts the sum by a hop and zeroes the freed tail, ready for the next frame to add onto.
        std::copy(sum.begin() + hop, sum.end(), sum.begin());
        std::fill(sum.end() - hop, sum.end(), 0.0f);
    }
    // Advanced once after all channels, since each channel wrote from the same writePos.
    writePos = (writePos + hop) % ringSize;
}

void ShortTimeTransform::emit(float* const* out, int numSamples) noexcept
{
    for (int c = 0; c < numOutputs; ++c)
    {
        auto& ring = outputRings[static_cast<std::size_t>(c)];
        int pos = readPos;
        for (int n = 0; n < numSamples; ++n)
        {
            out[c][n] = ring[static_cast<std::size_t>(pos)];
            // Clears each slot once read, so a slot that synthesise has not written since reads as
            // silence.
            ring[static_cast<std::size_t>(pos)] = 0.0f;
            if (++pos == ringSize)
                pos = 0;
        }
    }
    readPos = (readPos + numSamples) % ringSize;
}
} // namespace vorlan
