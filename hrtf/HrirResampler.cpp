#include "HrirResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vorlan
{
namespace
{
struct SoxrDeleter
{
    void operator()(soxr* resampler) const noexcept { soxr_delete(resampler); }
};

constexpr std::size_t channelsPerResampler = 64;

std::unique_ptr<soxr, SoxrDeleter> createResampler(int numChannels, int sourceRateHz, int targetRateHz)
{
    const auto io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    // Very high quality: a set is resampled once per load, and its filters are heard for hours.
    const auto quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    std::unique_ptr<soxr, SoxrDeleter> resampler(
        soxr_create(sourceRateHz, targetRateHz, static_cast<unsigned>(numChannels), &error, &io, &quality, nullptr));
    return error == nullptr ? std::move(resampler) : nullptr;
}
} // namespace

int resampledLength(int length, int sourceRateHz, int targetRateHz) noexcept
{
    return static_cast<int>(std::ceil(static_cast<double>(length) * targetRateHz / sourceRateHz));
}

namespace
{
/** Resamples `count` responses through one resampler, as its channels, so that its filter is
    designed once for them; false when the resampler cannot be made or fails. */
bool resampleAsChannels(const float* responses, std::size_t count, std::size_t inLength, float* out, std::size_t outLength,
                        int sourceRateHz, int targetRateHz)
{
    auto resampler = createResampler(static_cast<int>(count), sourceRateHz, targetRateHz);
    if (resampler == nullptr)
        return false;
    std::vector<const float*> inputs(count);
    std::vector<float*> outputs(count);
    std::size_t read = 0, written = 0;
    while (written < outLength)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            inputs[i] = responses + i * inLength + read;
            outputs[i] = out + i * outLength + written;
        }
        // A null input tells the resampler that the input has ended: it then flushes its filter.
        const bool inputLeft = read < inLength;
        std::size_t consumed = 0, produced = 0;
        if (soxr_process(resampler.get(), inputLeft ? inputs.data() : nullptr, inLength - read, &consumed,
                         outputs.data(), outLength - written, &produced) != nullptr)
            return false;
        read += consumed;
        written += produced;
        if (!inputLeft && produced == 0)
            break;
    }
    return true;
}
} // namespace

std::vector<float> resampleImpulseResponses(const float* responses, int numResponses, int length,
                                            int sourceRateHz, int targetRateHz)
{
    const auto outLength = static_cast<std::size_t>(resampledLength(length, sourceRateHz, targetRateHz));
    const auto inLength = static_cast<std::size_t>(length);
    const auto count = static_cast<std::size_t>(numResponses);
    std::vector<float> out(count * outLength, 0.0f);
    if (count == 0 || inLength == 0)
        return out;

    // The resampler holds buffers per channel: a set of thousands of responses goes through it
    // in groups, which keeps its memory to tens of megabytes instead of a gigabyte.
    for (std::size_t first = 0; first < count; first += channelsPerResampler)
    {
        const std::size_t group = std::min(channelsPerResampler, count - first);
        if (!resampleAsChannels(responses + first * inLength, group, inLength, out.data() + first * outLength, outLength,
                                sourceRateHz, targetRateHz))
            return {};
    }

    const float scale = static_cast<float>(static_cast<double>(sourceRateHz) / targetRateHz);
    for (float& tap : out)
        tap *= scale;
    return out;
}

std::optional<HrirSet> resampleHrirSet(const HrirSet& set, int targetRateHz)
{
    if (!set.loaded || set.sampleRate == targetRateHz)
        return set;
    if (set.sampleRate <= 0 || targetRateHz <= 0)
        return std::nullopt;

    HrirSet out = set;
    out.ir = resampleImpulseResponses(set.ir.data(), 2 * set.measurementCount, set.irLength, set.sampleRate, targetRateHz);
    if (out.ir.empty())
        return std::nullopt;
    out.irLength = resampledLength(set.irLength, set.sampleRate, targetRateHz);
    out.sampleRate = targetRateHz;
    const double ratio = static_cast<double>(targetRateHz) / set.sampleRate;
    for (auto& delay : out.delays)
        delay = static_cast<std::int32_t>(std::lround(delay * ratio));
    return out;
}
} // namespace vorlan
