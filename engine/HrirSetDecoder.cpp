#include "HrirSetDecoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorlan
{
namespace
{
// The virtual loudspeakers of the general decoding, as (azimuth, elevation).
struct Direction
{
    int azimuthDeg;
    int elevationDeg;
};
constexpr Direction front { 0, 0 }, back { 180, 0 }, left { 90, 0 }, right { 270, 0 }, top { 0, 90 };
constexpr float decodeRadius = 1.0f;

int partitionsForLength(int irLength) noexcept
{
    const float usedTaps = static_cast<float>(std::min(irLength, maxFilterTaps));
    return static_cast<int>(std::ceil(usedTaps * (1.0f / partitionSize)));
}

using EarBuffers = std::vector<float>[numEars];

/** Time-domain filters being assembled from fetched responses, both ears alike. */
class Decoding
{
public:
    Decoding(const HrirSet& hrirSet, FilterSpectra& target) : set(hrirSet), filters(target)
    {
        for (int e = 0; e < numEars; ++e)
        {
            ears[e].assign(HrirSet::earBufferSize, 0.0f);
            work[e].assign(HrirSet::earBufferSize, 0.0f);
        }
    }

    void fetch(Direction d)
    {
        float* const buffers[numEars] = { ears[0].data(), ears[1].data() };
        set.fetchNearest(buffers, d.azimuthDeg, d.elevationDeg, decodeRadius);
    }

    void transformFetched(int channel)
    {
        for (int e = 0; e < numEars; ++e)
            filters.transform(fft, ears[e].data(), e, channel);
    }

    void clearWork()
    {
        for (auto& w : work)
            std::fill(w.begin(), w.end(), 0.0f);
    }

    void addResponse(Direction d, float gain)
    {
        fetch(d);
        for (int e = 0; e < numEars; ++e)
            for (int i = 0; i < HrirSet::earBufferSize; ++i)
                work[e][static_cast<std::size_t>(i)] += gain * ears[e][static_cast<std::size_t>(i)];
    }

    void scaleWork(double factor)
    {
        for (auto& w : work)
            for (float& sample : w)
                sample = static_cast<float>(sample * factor);
    }

    void transformWork(int channel)
    {
        for (int e = 0; e < numEars; ++e)
            filters.transform(fft, work[e].data(), e, channel);
    }

private:
    const HrirSet& set;
    FilterSpectra& filters;
    RealFft fft;
    EarBuffers ears;  // one direction's responses, shifted by their delays
    EarBuffers work;  // a channel filter being assembled
};
} // namespace

std::unique_ptr<FilterSpectra> HrirSetDecoder::decode(const HrirSet& set)
{
    auto filters = std::make_unique<FilterSpectra>(partitionsForLength(set.irLength));
    Decoding decoding(set, *filters);

    if (set.measurementCount == 4)
    {
        // The set holds the channel filters themselves, W X Y Z at azimuths 0, 90, 180, 270.
        for (int c = 0; c < numAmbiChannels; ++c)
        {
            decoding.fetch({ 90 * c, 0 });
            decoding.transformFetched(c);
        }
        return filters;
    }

    // W = (front + back + left + right) / 2
    decoding.clearWork();
    for (const Direction d : { front, back, left, right })
        decoding.addResponse(d, 2.0f);
    decoding.scaleWork(0.25);
    decoding.transformWork(0);

    // Z = 2 top - W: nothing below the horizontal plane is used.
    decoding.scaleWork(-1.0);
    decoding.addResponse(top, 2.0f);
    decoding.transformWork(3);

    // X = front - back
    decoding.clearWork();
    decoding.addResponse(front, 2.0f);
    decoding.addResponse(back, -2.0f);
    decoding.scaleWork(0.5);
    decoding.transformWork(1);

    // Y = left - right
    decoding.clearWork();
    decoding.addResponse(left, 2.0f);
    decoding.addResponse(right, -2.0f);
    decoding.scaleWork(0.5);
    decoding.transformWork(2);

    return filters;
}
} // namespace vorlan
