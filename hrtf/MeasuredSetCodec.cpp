/*
 * Encodes an HrirSet into a compact little-endian byte image and decodes it back. encode runs each
 * ear's response through one FFT of analysisFftSize. spectrumOf gives the spectrum, minimumPhaseOf
 * the minimum-phase response of the same magnitude, onsetDelayOf the fractional delay lost on the
 * way, and decayedLength one cut length for the whole set. The taps are then faded, put on one
 * 16-bit scale and written with the positions and delays. decode checks the header and sizes
 * through Reader, places each ear at its stored delay with placeAtDelay, and scales the set down
 * if it passes full scale.
 */
#include "MeasuredSetCodec.h"

#include "design/DesignFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>

namespace vorlan::MeasuredSetCodec
{
namespace
{
constexpr std::int32_t marker = 0x31534d56;  // "VMS1" little-endian
// Four int32 fields (marker, rate, M, N) and the float32 scale: 20 bytes.
constexpr int headerBytes = 4 * 4 + 4;
// Azimuth, elevation, radius and the two ears' delays, each float32, written ahead of every
// measurement's taps.
constexpr int floatsPerMeasurement = 5;
// Long enough that the cepstrum of a 512-tap response does not wrap onto itself.
constexpr int analysisFftSize = 8192;
// A spectral notch deeper than this below the response's peak is clamped, so its logarithm
// stays finite; nothing audible lies lower.
constexpr double magnitudeFloorDb = -120.0;
// The minimum-phase response is cut once the energy still to come is this far below its total:
// under the 16-bit steps it is stored in.
constexpr double remainingEnergyDb = -60.0;
// The last kept tap is multiplied by 1/9 and the eighth from the end by 8/9, so the cut does not
// end on a step.
constexpr int fadeOutTaps = 8;
// Hearing takes the interaural time from the fine structure below about 1.5 kHz; the delay is
// fitted there, where the measured response's excess phase is close to a pure delay.
constexpr double timeCueBandHz = 1500.0;
// Taps on each side of the point that placeAtDelay interpolates; decode also leaves this much room
// after the longest delay.
constexpr int sincHalfWidth = 16;
constexpr double pi = 3.14159265358979323846;
// Upper bound on the decoded set's total samples over both ears, and on any stored delay.
constexpr long long maxSamples = 1LL << 25;

using Spectrum = std::vector<std::complex<float>>;

// One ear of one measurement during encode: its minimum-phase taps, and the total delay in samples
// at which decode places them.
struct EarResponse
{
    std::vector<float> minimumPhase;  // analysisFftSize taps
    double delaySamples = 0.0;
};

Spectrum spectrumOf(DesignFft& fft, const float* taps, int length)
{
    // Zero-padded to the FFT size; taps past fft.size() are not analysed.
    std::vector<float> padded(static_cast<std::size_t>(fft.size()), 0.0f);
    std::copy(taps, taps + std::min(length, fft.size()), padded.begin());
    Spectrum spectrum(static_cast<std::size_t>(fft.bins()));
    fft.forward(padded.data(), spectrum.data());
    return spectrum;
}

/** The minimum-phase response of the same magnitude, by folding the real cepstrum. */
std::vector<float> minimumPhaseOf(DesignFft& fft, const Spectrum& spectrum)
{
    const auto size = static_cast<std::size_t>(fft.size());
    float peak = 0.0f;
    for (const auto& bin : spectrum)
        peak = std::max(peak, std::abs(bin));
    // The floor is 120 dB below the peak, so for a peak of 1 it is 1e-6; the 1e-30 keeps the
    // logarithm finite even for an all-zero spectrum.
    const float floor = std::max(peak, 1e-30f) * static_cast<float>(std::pow(10.0, magnitudeFloorDb / 20.0));
    Spectrum logMagnitude(spectrum.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        logMagnitude[k] = std::log(std::max(std::abs(spectrum[k]), floor));
    std::vector<float> cepstrum(size);
    // The inverse of the log magnitude is the real cepstrum; scale applies the 1/size factor in
    // the loop below.
    fft.inverse(logMagnitude.data(), cepstrum.data());
    const float scale = 1.0f / static_cast<float>(size);
    for (std::size_t n = 0; n < size; ++n)
    {
        const bool edge = n == 0 || n == size / 2;
        // Folding keeps bins 0 and size/2, doubles bins 1 to size/2 - 1 and clears the upper half.
        // This leaves a causal cepstrum whose spectrum has the same magnitude and the minimum
        // phase.
        cepstrum[n] = n > size / 2 ? 0.0f : cepstrum[n] * scale * (edge ? 1.0f : 2.0f);
    }
    Spectrum folded(spectrum.size());
    fft.forward(cepstrum.data(), folded.data());
    // Exponentiating the folded cepstrum's spectrum gives the minimum-phase spectrum: its real
    // part is the log magnitude and its imaginary part the matching phase.
    for (auto& bin : folded)
        bin = std::exp(bin);
    std::vector<float> response(size);
    fft.inverse(folded.data(), response.data());
    // The second inverse takes the same 1/size factor.
    for (auto& tap : response)
        tap *= scale;
    return response;
}

/** How far the response lags its minimum-phase part: the peak of their cross-correlation below
    timeCueBandHz, refined between samples by a parabola through the peak and its neighbours. */
double onsetDelayOf(DesignFft& fft, const Spectrum& spectrum, const std::vector<float>& minimumPhase, int rateHz)
{
    const auto minimumSpectrum = spectrumOf(fft, minimumPhase.data(), fft.size());
    Spectrum product(spectrum.size());
    // Only bins below timeCueBandHz are kept. At 48000 Hz that is 1500 * 8192 / 48000 = 256 bins;
    // the higher bins stay zero.
    const auto bandBins = static_cast<std::size_t>(timeCueBandHz * fft.size() / rateHz);
    for (std::size_t k = 0; k < spectrum.size() && k < bandBins; ++k)
        product[k] = spectrum[k] * std::conj(minimumSpectrum[k]);
    std::vector<float> correlation(static_cast<std::size_t>(fft.size()));
    fft.inverse(product.data(), correlation.data());
    const int half = fft.size() / 2;
    // Negative lags wrap to the end of the circular correlation: at(-1) reads index size - 1.
    const auto at = [&correlation, size = fft.size()](int lag) { return static_cast<double>(correlation[static_cast<std::size_t>((lag + size) % size)]); };
    int best = 0;
    // Lags run from -size/4 to size/2 - 1. A positive best lag means the measured response comes
    // later than its minimum-phase part. Scaling the whole correlation changes neither the chosen
    // lag nor the offset below.
    for (int lag = -half / 2; lag < half; ++lag)
        if (at(lag) > at(best))
            best = lag;
    const double left = at(best - 1), centre = at(best), right = at(best + 1);
    const double curvature = left - 2.0 * centre + right;
    // The vertex of a parabola through the three points, used only when the peak curves down.
    // Example: left 0.5, centre 1 and right 0.7 give curvature -0.8 and offset 0.125, towards the
    // larger neighbour.
    const double offset = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
    return best + std::clamp(offset, -0.5, 0.5);
}

/** Taps up to which the response holds all but remainingEnergyDb of its energy. */
int decayedLength(const std::vector<float>& response)
{
    double total = 0.0;
    for (const auto tap : response)
        total += static_cast<double>(tap) * tap;
    // The energy allowed to remain is total times 10^-6.
    const double limit = total * std::pow(10.0, remainingEnergyDb / 10.0);
    double remaining = total;
    for (std::size_t n = 0; n < response.size(); ++n)
    {
        remaining -= static_cast<double>(response[n]) * response[n];
        // Returns the count of taps up to and including the one after which no more than limit is
        // left. An all-zero response returns 1.
        if (remaining <= limit)
            return static_cast<int>(n) + 1;
    }
    return static_cast<int>(response.size());
}

void writeInt(std::vector<std::uint8_t>& out, std::int32_t value)
{
    // Bytes go from least to most significant, whatever the host's byte order.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void writeFloat(std::vector<std::uint8_t>& out, float value)
{
    std::int32_t bits = 0;
    // The float's bit pattern is written unchanged, so readFloat gives back the identical value.
    std::memcpy(&bits, &value, sizeof bits);
    writeInt(out, bits);
}

void writeShort(std::vector<std::uint8_t>& out, std::int16_t value)
{
    const auto bits = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(bits));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
}

class Reader
{
public:
    Reader(const std::uint8_t* data, std::size_t length) : bytes(data), size(length) {}

    // Compares the bytes left to read with count; decode calls it before reading each block.
    bool has(std::size_t count) const { return size - position >= count; }
    bool atEnd() const { return position == size; }

    std::int32_t readInt()
    {
        std::uint32_t bits = 0;
        for (int shift = 0; shift < 32; shift += 8)
            bits |= static_cast<std::uint32_t>(bytes[position++]) << shift;
        return static_cast<std::int32_t>(bits);
    }

    float readFloat()
    {
        const std::int32_t bits = readInt();
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::int16_t readShort()
    {
        const auto low = static_cast<std::uint16_t>(bytes[position++]);
        const auto high = static_cast<std::uint16_t>(bytes[position++]);
        // Assembled as uint16, so the sign comes only from the final conversion.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }

private:
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position = 0;
};

double windowedSinc(double t)
{
    if (std::abs(t) >= sincHalfWidth)
        return 0.0;
    // A three-term cosine window: 1 at t = 0 and 0 at ±sincHalfWidth (0.42 - 0.5 + 0.08).
    const double window = 0.42 + 0.5 * std::cos(pi * t / sincHalfWidth) + 0.08 * std::cos(2.0 * pi * t / sincHalfWidth);
    // At t == 0 the sinc's limit is 1. At other whole t, sin(pi t) is 0, so a whole-sample delay
    // becomes a pure shift.
    return t == 0.0 ? 1.0 : window * std::sin(pi * t) / (pi * t);
}

/** `taps` moved later by delaySamples into `out`, which starts at zero. Every output sample
    takes the same windowed sinc, at the delay's fraction: it is worked out once per response. */
void placeAtDelay(const std::vector<float>& taps, double delaySamples, float* out, int outLength)
{
    // The whole part becomes an index shift and only the fraction is interpolated: a delay of
    // 10.25 gives shift 10 and weights sinc(j - 0.25).
    const double whole = std::floor(delaySamples);
    const double fraction = delaySamples - whole;
    std::array<double, 2 * sincHalfWidth + 1> kernel {};  // [j + sincHalfWidth]: tap n - whole - j's weight in n
    for (int j = -sincHalfWidth; j <= sincHalfWidth; ++j)
        kernel[static_cast<std::size_t>(j + sincHalfWidth)] = windowedSinc(j - fraction);
    const int shift = static_cast<int>(whole);
    const int numTaps = static_cast<int>(taps.size());
    for (int n = 0; n < outLength; ++n)
    {
        // Keeps n - shift - j inside the taps. Where the range is empty, before the shifted
        // response and its kernel reach n, the sample is 0.
        const int first = std::max(-sincHalfWidth, n - shift - (numTaps - 1));
        const int last = std::min(sincHalfWidth, n - shift);
        double sum = 0.0;
        for (int j = first; j <= last; ++j)
            sum += taps[static_cast<std::size_t>(n - shift - j)] * kernel[static_cast<std::size_t>(j + sincHalfWidth)];
        out[n] = static_cast<float>(sum);
    }
}
} // namespace

std::vector<std::uint8_t> encode(const HrirSet& set)
{
    // One FFT object serves every transform of every ear, so all spectra have fft.bins() bins.
    DesignFft fft(analysisFftSize);
    const int m = set.measurementCount;
    const int n = set.irLength;
    std::vector<EarResponse> ears(static_cast<std::size_t>(2 * m));
    int length = 1;
    float peak = 0.0f;
    for (int i = 0; i < 2 * m; ++i)
    {
        const auto spectrum = spectrumOf(fft, set.ir.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(n), n);
        auto& ear = ears[static_cast<std::size_t>(i)];
        ear.minimumPhase = minimumPhaseOf(fft, spectrum);
        // The fitted onset is not allowed to move a response earlier; the set's own integer delay
        // for this ear is added to it.
        ear.delaySamples = std::max(0.0, onsetDelayOf(fft, spectrum, ear.minimumPhase, set.sampleRate)) + set.delays[static_cast<std::size_t>(i)];
        // One length for the whole set: the longest decayed length over all ears, at least 1 and
        // at most irLength.
        length = std::max(length, std::min(n, decayedLength(ear.minimumPhase)));
    }
    for (auto& ear : ears)
    {
        // Every ear is faded at the common length, even one that decayed earlier.
        for (int t = 0; t < fadeOutTaps && t < length; ++t)
            ear.minimumPhase[static_cast<std::size_t>(length - 1 - t)] *= static_cast<float>(t + 1) / static_cast<float>(fadeOutTaps + 1);
        for (int t = 0; t < length; ++t)
            peak = std::max(peak, std::abs(ear.minimumPhase[static_cast<std::size_t>(t)]));
    }
    // The largest kept tap maps to ±32767. For an all-zero set the tiny scale leaves every sample
    // 0.
    const float scale = std::max(peak, 1e-30f) / 32767.0f;

    std::vector<std::uint8_t> out;
    writeInt(out, marker);
    writeInt(out, set.sampleRate);
    writeInt(out, m);
    writeInt(out, length);
    writeFloat(out, scale);
    for (int i = 0; i < m; ++i)
    {
        const auto index = static_cast<std::size_t>(i);
        // Same order as decode's positions: azimuth, elevation, radius, left delay, right delay.
        for (const float value : { set.azimuth[index], set.elevation[index], set.radius[index],
                                   static_cast<float>(ears[2 * index].delaySamples), static_cast<float>(ears[2 * index + 1].delaySamples) })
            writeFloat(out, value);
        for (int ear = 0; ear < 2; ++ear)
            for (int t = 0; t < length; ++t)
                writeShort(out, static_cast<std::int16_t>(std::lround(ears[2 * index + static_cast<std::size_t>(ear)].minimumPhase[static_cast<std::size_t>(t)] / scale)));
    }
    return out;
}

std::optional<HrirSet> decode(const std::uint8_t* bytes, std::size_t size)
{
    Reader in(bytes, size);
    // The marker is checked first, so a short or foreign buffer is rejected before any size in it
    // is used.
    if (!in.has(headerBytes) || in.readInt() != marker)
        return std::nullopt;
    const int rate = in.readInt();
    const int m = in.readInt();
    const int length = in.readInt();
    const float scale = in.readFloat();
    // Keeping m * length within maxSamples / 2 keeps both ears' taps together within maxSamples.
    if (rate <= 0 || m <= 0 || length <= 0 || !std::isfinite(scale) || scale <= 0.0f
        || static_cast<long long>(m) * length > maxSamples / 2)
        return std::nullopt;
    // 20 bytes of floats plus 2 ears × length × 2 bytes: for length 256, 1044 bytes per
    // measurement.
    const auto perMeasurement = static_cast<std::size_t>(floatsPerMeasurement * 4 + 2 * length * 2);
    // The whole body is checked up front, so none of the reads below passes the end.
    if (!in.has(perMeasurement * static_cast<std::size_t>(m)))
        return std::nullopt;

    std::vector<float> positions(static_cast<std::size_t>(m * floatsPerMeasurement));
    std::vector<float> taps(static_cast<std::size_t>(2 * m) * static_cast<std::size_t>(length));
    double maxDelay = 0.0;
    for (int i = 0; i < m; ++i)
    {
        for (int f = 0; f < floatsPerMeasurement; ++f)
            positions[static_cast<std::size_t>(i * floatsPerMeasurement + f)] = in.readFloat();
        for (int t = 0; t < 2 * length; ++t)
            taps[static_cast<std::size_t>(i) * static_cast<std::size_t>(2 * length) + static_cast<std::size_t>(t)] = in.readShort() * scale;
        for (int ear = 0; ear < 2; ++ear)
        {
            const float delay = positions[static_cast<std::size_t>(i * floatsPerMeasurement + 3 + ear)];
            // Bounded so that ceil(maxDelay) below fits in an int; NaN and negative delays are
            // refused.
            if (!std::isfinite(delay) || delay < 0.0f || delay > static_cast<float>(maxSamples))
                return std::nullopt;
            maxDelay = std::max(maxDelay, static_cast<double>(delay));
        }
    }
    // Any bytes after the last measurement mark the data as damaged.
    if (!in.atEnd())
        return std::nullopt;

    HrirSet set;
    set.sampleRate = rate;
    set.measurementCount = m;
    // Leaves room for the longest delay and the sinc's tail: length 200 and maxDelay 30.4 give 200
    // + 31 + 17 = 248 samples per ear.
    set.irLength = length + static_cast<int>(std::ceil(maxDelay)) + sincHalfWidth + 1;
    // Checked again, because large delays can make each ear far longer than length.
    if (static_cast<long long>(m) * set.irLength > maxSamples / 2)
        return std::nullopt;
    // Delays are zero because each response already sits at its delay in ir.
    set.delays.assign(static_cast<std::size_t>(2 * m), 0);
    set.ir.assign(static_cast<std::size_t>(2 * m) * static_cast<std::size_t>(set.irLength), 0.0f);
    std::vector<float> ear(static_cast<std::size_t>(length));
    for (int i = 0; i < m; ++i)
    {
        const auto at = static_cast<std::size_t>(i * floatsPerMeasurement);
        set.azimuth.push_back(positions[at]);
        set.elevation.push_back(positions[at + 1]);
        set.radius.push_back(positions[at + 2]);
        for (int e = 0; e < 2; ++e)
        {
            const auto source = taps.begin() + static_cast<std::ptrdiff_t>((2 * i + e) * length);
            std::copy(source, source + length, ear.begin());
            placeAtDelay(ear, positions[at + 3 + static_cast<std::size_t>(e)],
                         set.ir.data() + static_cast<std::size_t>(2 * i + e) * static_cast<std::size_t>(set.irLength), set.irLength);
        }
    }
    // A minimum-phase response peaks higher than the measured one it came from, and may pass
    // full scale: the whole set is scaled down then, which keeps every level difference.
    float peak = 0.0f;
    for (const auto sample : set.ir)
        peak = std::max(peak, std::abs(sample));
    if (peak > 1.0f)
        for (auto& sample : set.ir)
            sample /= peak;
    if (!set.hasUsableValues())
        return std::nullopt;
    set.loaded = true;
    return set;
}
} // namespace vorlan::MeasuredSetCodec
