#include "HeadphoneEqFlow.h"

#include "PackedBytes.h"
#include "hrtf/HrirResampler.h"
#include "pipeline/BiquadCascade.h"
#include "pipeline/BiquadDesign.h"
#include "pipeline/ParametricEqFile.h"
#include "pipeline/ZeroLatencyConvolver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
// A parametric EQ is a few kilobytes; anything this large is some other file.
constexpr juce::int64 maxTextBytes = 1 << 20;
// The onset of an impulse response: its first tap within 60 dB of its peak. What comes before
// is delay and noise, which would only make the sound late.
constexpr float onsetBelowPeak = 0.001f;
// Resampling spreads each tap into a band-limited pulse that rings before it as well as after
// it. The ringing ahead of the first tap is kept where it lies within 40 dB of the peak: a
// delay of about half a millisecond, where a longer lead would only delay the sound more.
constexpr float resampledOnsetBelowPeak = 0.01f;
constexpr int resamplingLead = 64;  // taps at the file's rate, room for that ringing

// The largest WAV that can hold an accepted response: two channels of 64-bit floats, and
// room for its other chunks.
constexpr juce::int64 maxWavBytes = 2 * 8 * static_cast<juce::int64>(maxEqImpulseTaps) + (1 << 16);

bool isWav(const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() < 12)
        return false;
    const auto* header = static_cast<const char*>(bytes.getData());
    const juce::String riff(header, 4);
    return (riff == "RIFF" || riff == "RF64") && juce::String(header + 8, 4) == "WAVE";
}

/** The first tap of either ear's response within `belowPeak` of the larger peak (0 for
    silence); `responses` holds numEars responses of `length` taps. */
int onsetOf(const float* responses, int length, float belowPeak)
{
    const auto all = static_cast<std::size_t>(numEars * length);
    float peak = 0.0f;
    for (std::size_t i = 0; i < all; ++i)
        peak = std::max(peak, std::fabs(responses[i]));
    int onset = length;
    for (int ear = 0; ear < numEars; ++ear)
        for (int i = 0; i < onset; ++i)
            if (std::fabs(responses[ear * length + i]) > peak * belowPeak)
                onset = i;
    return onset == length ? 0 : onset;
}

/** The responses without the taps before their onset. */
std::vector<float> fromOnset(const std::vector<float>& responses, int length, float belowPeak)
{
    const int onset = onsetOf(responses.data(), length, belowPeak);
    std::vector<float> cut;
    for (int ear = 0; ear < numEars; ++ear)
    {
        const auto first = responses.begin() + ear * length;
        cut.insert(cut.end(), first + onset, first + length);
    }
    return cut;
}

/** Responses that start at their onset, at the host rate. */
std::vector<float> atHostRate(const std::vector<float>& responses, int length, int fromRateHz, int toRateHz)
{
    if (fromRateHz == toRateHz)
        return responses;
    const int paddedLength = resamplingLead + length;
    std::vector<float> padded;
    for (int ear = 0; ear < numEars; ++ear)
    {
        padded.insert(padded.end(), static_cast<std::size_t>(resamplingLead), 0.0f);
        padded.insert(padded.end(), responses.begin() + ear * length, responses.begin() + (ear + 1) * length);
    }
    const auto resampled = resampleImpulseResponses(padded.data(), numEars, paddedLength, fromRateHz, toRateHz);
    if (resampled.empty())
        return {};
    return fromOnset(resampled, resampledLength(paddedLength, fromRateHz, toRateHz), resampledOnsetBelowPeak);
}
} // namespace

EqLoadStatus HeadphoneEqFlow::load(const juce::String& path)
{
    const std::lock_guard<std::mutex> lock(loadLock);
    keptFromProject.store(false, std::memory_order_relaxed);
    return adopt(path, read(juce::File::getCurrentWorkingDirectory().getChildFile(path)));
}

EqLoadStatus HeadphoneEqFlow::useKept(const juce::String& packedCopy, const juce::String& path)
{
    const std::lock_guard<std::mutex> lock(loadLock);
    const auto bytes = PackedBytes::unpack(packedCopy, std::max(maxTextBytes, maxWavBytes));
    if (!bytes)
        return { EqLoadError::unreadableKeptCopy, 0 };
    if (source != nullptr && source->bytes == *bytes)
        return {};  // the file at the path holds what the project kept
    const auto status = adopt(path, read(*bytes));
    keptFromProject.store(status.ok(), std::memory_order_relaxed);
    return status;
}

juce::String HeadphoneEqFlow::getKeptText() const
{
    const std::lock_guard<std::mutex> infoGuard(infoLock);
    return keptText;
}

EqLoadStatus HeadphoneEqFlow::adopt(const juce::String& path, Loaded loaded)
{
    std::unique_ptr<HeadphoneFilter> filter;
    if (loaded.status.ok())
    {
        filter = design(*loaded.source, sampleRateHz.load(std::memory_order_relaxed), loaded.info);
        // Hosts restore a project before they name their rate: until then a band above the
        // default rate's Nyquist frequency may yet play at the host's, and prepare will tell.
        if (hostRateKnown.load(std::memory_order_relaxed))
            loaded.status = loaded.info.playable;
    }
    setLastLoad(path, loaded.status);
    if (!loaded.status.ok())
        return loaded.status;

    loaded.info.path = path;
    source = loaded.source;
    tailLength.store(loaded.info.tapsAtHostRate, std::memory_order_relaxed);
    const auto packed = PackedBytes::pack(source->bytes);
    {
        const std::lock_guard<std::mutex> infoGuard(infoLock);
        info = std::make_shared<const HeadphoneEqInfo>(std::move(loaded.info));
        keptText = packed;
    }
    stage.publish(std::move(filter));
    stage.collectGarbage();
    return loaded.status;
}

void HeadphoneEqFlow::clear()
{
    const std::lock_guard<std::mutex> lock(loadLock);
    source = nullptr;
    tailLength.store(0, std::memory_order_relaxed);
    keptFromProject.store(false, std::memory_order_relaxed);
    setLastLoad({}, {});
    {
        const std::lock_guard<std::mutex> infoGuard(infoLock);
        info = nullptr;
        keptText = {};
    }
    stage.publish(nullptr);
    stage.collectGarbage();
}

void HeadphoneEqFlow::prepare(int rateHz)
{
    const std::lock_guard<std::mutex> lock(loadLock);
    stage.prepare(rateHz);
    hostRateKnown.store(true, std::memory_order_relaxed);
    if (sampleRateHz.exchange(rateHz, std::memory_order_relaxed) == rateHz || source == nullptr)
        return;
    auto updated = *getInfo();
    // A band that lies above half the new rate cannot be designed: the sound then passes
    // unchanged, and the window says why.
    stage.publish(design(*source, rateHz, updated));
    tailLength.store(updated.playable.ok() ? updated.tapsAtHostRate : 0, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> infoGuard(infoLock);
    info = std::make_shared<const HeadphoneEqInfo>(std::move(updated));
}

std::unique_ptr<HeadphoneFilter> HeadphoneEqFlow::design(const Source& from, int rateHz, HeadphoneEqInfo& described) const
{
    const double rate = static_cast<double>(rateHz);
    if (from.kind == HeadphoneEqInfo::Kind::parametric)
    {
        described.playable = checkAgainstNyquist(from.eq, rate);
        if (!described.playable.ok())
            return nullptr;
        described.response = parametricEqResponse(from.eq, rate);
        described.tapsAtHostRate = 0;
        return std::make_unique<BiquadCascade>(from.eq, rate);
    }

    auto responses = atHostRate(from.responses, from.length, from.rateHz, rateHz);
    if (responses.empty())
    {
        described.playable = { EqLoadError::cannotResample, 0 };
        return nullptr;
    }
    const int length = static_cast<int>(responses.size()) / numEars;
    described.playable = {};
    described.response = impulseEqResponse(responses.data(), length, rate);
    described.tapsAtHostRate = length;
    return std::make_unique<ZeroLatencyConvolver>(responses.data(), length);
}

HeadphoneEqFlow::Loaded HeadphoneEqFlow::read(const juce::File& file) const
{
    if (!file.existsAsFile())
        return { nullptr, { EqLoadError::cannotRead, 0 }, {} };
    if (file.getSize() > std::max(maxTextBytes, maxWavBytes))
        return { nullptr, { EqLoadError::tooLarge, 0 }, {} };
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return { nullptr, { EqLoadError::cannotRead, 0 }, {} };
    return read(bytes);
}

HeadphoneEqFlow::Loaded HeadphoneEqFlow::read(const juce::MemoryBlock& bytes) const
{
    if (isWav(bytes))
        return readImpulseResponse(bytes);
    if (static_cast<juce::int64>(bytes.getSize()) > maxTextBytes)
        return { nullptr, { EqLoadError::tooLarge, 0 }, {} };
    return readParametric(bytes);
}

HeadphoneEqFlow::Loaded HeadphoneEqFlow::readParametric(const juce::MemoryBlock& bytes) const
{
    auto parsed = ParametricEqFile::parse({ static_cast<const char*>(bytes.getData()), bytes.getSize() });
    if (!parsed.status.ok())
        return { nullptr, parsed.status, {} };

    Loaded loaded;
    loaded.info.kind = HeadphoneEqInfo::Kind::parametric;
    loaded.info.numFilters = static_cast<int>(parsed.eq.bands.size());
    loaded.info.preampDb = parsed.eq.preampDb;
    auto contents = std::make_shared<Source>();
    contents->bytes = bytes;  // the file as read, so that a saved project can carry it
    contents->eq = std::move(parsed.eq);
    loaded.source = std::move(contents);
    return loaded;
}

HeadphoneEqFlow::Loaded HeadphoneEqFlow::readImpulseResponse(const juce::MemoryBlock& bytes) const
{
    const std::unique_ptr<juce::AudioFormatReader> reader(
        juce::WavAudioFormat().createReaderFor(new juce::MemoryInputStream(bytes, false), true));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return { nullptr, { EqLoadError::unreadableAudio, 0 }, {} };
    if (reader->numChannels > static_cast<unsigned>(numEars))
        return { nullptr, { EqLoadError::tooManyChannels, 0 }, {} };
    if (reader->lengthInSamples <= 0)
        return { nullptr, { EqLoadError::emptyAudio, 0 }, {} };
    if (reader->lengthInSamples > maxEqImpulseTaps)
        return { nullptr, { EqLoadError::tooLong, 0 }, {} };

    const int taps = static_cast<int>(reader->lengthInSamples);
    const int channels = static_cast<int>(reader->numChannels);
    juce::AudioBuffer<float> ir(channels, taps);
    if (!reader->read(&ir, 0, taps, 0, true, true))
        return { nullptr, { EqLoadError::unreadableAudio, 0 }, {} };

    std::vector<float> responses;
    for (int ear = 0; ear < numEars; ++ear)
    {
        // A mono response serves both ears.
        const float* samples = ir.getReadPointer(std::min(ear, channels - 1));
        responses.insert(responses.end(), samples, samples + taps);
    }

    Loaded loaded;
    loaded.info.kind = HeadphoneEqInfo::Kind::impulseResponse;
    loaded.info.fileRateHz = static_cast<int>(reader->sampleRate);
    loaded.info.numChannels = channels;
    loaded.info.taps = taps;
    loaded.info.removedLeadTaps = onsetOf(responses.data(), taps, onsetBelowPeak);

    auto contents = std::make_shared<Source>();
    contents->bytes = bytes;  // the file as read, so that a saved project can carry it
    contents->kind = HeadphoneEqInfo::Kind::impulseResponse;
    contents->rateHz = loaded.info.fileRateHz;
    contents->length = taps - loaded.info.removedLeadTaps;
    contents->responses = fromOnset(responses, taps, onsetBelowPeak);
    loaded.source = std::move(contents);
    return loaded;
}

void HeadphoneEqFlow::setLastLoad(const juce::String& path, EqLoadStatus status)
{
    const std::lock_guard<std::mutex> infoGuard(infoLock);
    lastLoadPath = path;
    lastLoadStatus = status;
}

std::shared_ptr<const HeadphoneEqInfo> HeadphoneEqFlow::getInfo() const
{
    const std::lock_guard<std::mutex> infoGuard(infoLock);
    return info;
}

juce::String HeadphoneEqFlow::getPath() const
{
    const auto current = getInfo();
    return current != nullptr ? current->path : juce::String();
}

EqLoadStatus HeadphoneEqFlow::getLastLoadStatus() const
{
    const std::lock_guard<std::mutex> infoGuard(infoLock);
    return lastLoadStatus;
}

juce::String HeadphoneEqFlow::getLastLoadPath() const
{
    const std::lock_guard<std::mutex> infoGuard(infoLock);
    return lastLoadPath;
}
} // namespace vorlan
