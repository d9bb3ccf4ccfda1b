#pragma once

// Fixed sizes of the binaural renderer, shared by the engine, the processor and the tests.
namespace vorlan
{
constexpr int numAmbiChannels = 4;        // W, X, Y, Z (X front, Y left, Z up; W at the FuMa scale)
constexpr int numEars = 2;                // left, right
constexpr int maxBlockSamples = 8192;     // samples accepted by one render call
constexpr int partitionSize = 512;        // convolution block length, also the latency
constexpr int fftSize = 2 * partitionSize;
constexpr int numBins = fftSize / 2 + 1;  // complex bins of the real FFT
constexpr int maxPartitions = 100;
constexpr int maxFilterTaps = maxPartitions * partitionSize;
constexpr int outRingSize = 9216;         // 18 blocks: room for a full 8192-sample call plus one block
constexpr int latencySamples = partitionSize;
constexpr int maxLatencySamples = 1024;  // the most any renderer may delay its output, at every rate
constexpr double defaultSampleRateHz = 44100.0;  // until a host says otherwise
} // namespace vorlan
