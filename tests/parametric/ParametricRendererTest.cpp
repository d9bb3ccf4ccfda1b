// The parametric renderer end to end, on a small spherical-head set: the delay it reports,
// the cues of a plane wave from a measured direction, the level and coherence of a diffuse
// field, and the head's rotation.

#include "ParametricFixtures.h"
#include "parametric/ParametricRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace vorlan::test
{
namespace
{
/** A set whose every measured direction holds the same pair of responses. */
HrirSet sameEverywhereSet(int rateHz, const std::vector<float>& left, const std::vector<float>& right)
{
    HrirSet set;
    set.loaded = true;
    set.irLength = static_cast<int>(left.size());
    set.sampleRate = rateHz;
    for (const Direction& d : fibonacciDirections(50))
    {
        set.azimuth.push_back(static_cast<float>(d.azimuthDeg));
        set.elevation.push_back(static_cast<float>(d.elevationDeg));
        set.radius.push_back(1.5f);
        set.delays.insert(set.delays.end(), { 0, 0 });
        set.ir.insert(set.ir.end(), left.begin(), left.end());
        set.ir.insert(set.ir.end(), right.begin(), right.end());
    }
    set.measurementCount = static_cast<int>(set.azimuth.size());
    return set;
}

/** A set whose every response is one unit impulse: whatever the direction, both ears hear the
    source as it is, so the output is the input delayed by the renderer alone. */
HrirSet flatSet(int rateHz)
{
    std::vector<float> impulse(32, 0.0f);
    impulse[0] = 0.5f;
    return sameEverywhereSet(rateHz, impulse, impulse);
}

/** The lag of `out` behind `in` (0..maxLag samples) where their cross-correlation peaks. */
int lagOfPeak(const Signal& in, const Signal& out, int maxLag)
{
    int size = 1;
    while (size < 2 * static_cast<int>(in.size()))
        size *= 2;
    DesignFft fft(size);
    std::vector<float> a(static_cast<std::size_t>(size)), b(static_cast<std::size_t>(size));
    std::copy(in.begin(), in.end(), a.begin());
    std::copy(out.begin(), out.end(), b.begin());
    std::vector<std::complex<float>> sa(static_cast<std::size_t>(fft.bins())), sb(sa.size());
    fft.forward(a.data(), sa.data());
    fft.forward(b.data(), sb.data());
    for (std::size_t k = 0; k < sa.size(); ++k)
        sb[k] *= std::conj(sa[k]);
    fft.inverse(sb.data(), b.data());
    return static_cast<int>(std::max_element(b.begin(), b.begin() + maxLag + 1) - b.begin());
}

TEST(ParametricRenderer, ReportsTheDelayItHasAtEveryRate)
{
    for (const int rate : { 44100, 48000, 88200, 96000, 176400, 192000 })
    {
        ParametricRenderer renderer;
        renderer.prepare(rate, flatSet(rate), 1.0);
        ASSERT_TRUE(renderer.isPrepared()) << rate;
        EXPECT_LE(renderer.latencySamples(), 1024) << rate;
        EXPECT_GT(renderer.latencySamples(), 0) << rate;
        const Signal source = whiteNoise(rate / 2, 4);
        BFormat field;
        addPlaneWave(field, source, { 30, 10 });
        // An odd block size: the delay must not depend on how the host cuts the stream.
        const Binaural out = renderAll(renderer, field, 177);
        for (int e = 0; e < 2; ++e)
            EXPECT_EQ(lagOfPeak(source, out[static_cast<std::size_t>(e)], 2048), renderer.latencySamples()) << rate << " Hz, ear " << e;
    }
}

TEST(ParametricRenderer, UnusableSetLeavesItUnpreparedAndSilent)
{
    ParametricRenderer renderer;
    renderer.prepare(48000, HrirSet {}, 1.0);
    EXPECT_FALSE(renderer.isPrepared());
    BFormat field;
    addPlaneWave(field, whiteNoise(1000, 5), { 0, 0 });
    const Binaural out = renderAll(renderer, field, 256);
    for (const Signal& ear : out)
        for (const float x : ear)
            ASSERT_EQ(x, 0.0f);
}

TEST(ParametricRenderer, ResetGivesBackTheJustPreparedRenderer)
{
    constexpr int rate = 44100;
    const HrirSet set = sphericalHeadSet(fibonacciDirections(60), rate);
    BFormat field = isotropicField(12, rate / 2, 40);
    addPlaneWave(field, whiteNoise(rate / 2, 41), { 60, 20 });
    // Turned and narrowed, so that the rotation and the W gain glide from their starting values;
    // blocks of 300 end mid-hop, so that a reset must also drop a partial frame.
    const FieldTransform turned { 0.1f, 0.05f, 0.0f, 0.7f };
    const auto prepared = [&] {
        auto renderer = std::make_unique<ParametricRenderer>();
        renderer->prepare(rate, set, 1.0);
        renderer->setFieldTransform(turned);
        return renderer;
    };
    const Binaural fresh = renderAll(*prepared(), field, 300);

    const auto used = prepared();
    renderAll(*used, field, 300);
    for (int again = 0; again < 2; ++again)
    {
        used->reset();
        const Binaural out = renderAll(*used, field, 300);
        for (std::size_t e = 0; e < out.size(); ++e)
            for (std::size_t i = 0; i < out[e].size(); ++i)
                ASSERT_EQ(out[e][i], fresh[e][i]) << "ear " << e << ", sample " << i << ", reset " << again;
    }
}

TEST(ParametricRenderer, OutputStaysFiniteWhateverTheInput)
{
    constexpr int rate = 44100;
    const HrirSet set = sphericalHeadSet(fibonacciDirections(60), rate);
    ParametricRenderer renderer;
    renderer.prepare(rate, set, 1.0);
    const float largest = std::numeric_limits<float>::max();
    // Each case: a field at one level, then half a second of silence, while the smoothed
    // covariances decay toward zero, then ordinary noise, which must play again.
    const struct
    {
        const char* name;
        float scale;
        bool planeWave;
    } cases[] = { { "silence", 0.0f, false },
                  { "denormal", 1e-42f, false },
                  { "near silence", 1e-30f, false },
                  { "quiet plane wave", 1e-12f, true },
                  { "loud", 1e6f, false },
                  { "far beyond full scale", 1e20f, false },
                  { "largest float plane wave", largest, true },
                  { "largest float", largest, false },
                  { "not a number, a host's fault", std::numeric_limits<float>::quiet_NaN(), false } };
    for (const auto& c : cases)
    {
        renderer.reset();
        BFormat field = c.planeWave ? BFormat {} : isotropicField(8, rate / 2, 50);
        addPlaneWave(field, whiteNoise(rate / 2, 51), { -40, 10 });
        for (Signal& channel : field)
        {
            // Clipped to full scale first, so that the largest scale stays finite.
            for (float& x : channel)
                x = std::clamp(x * 10.0f, -1.0f, 1.0f) * c.scale;
            channel.resize(channel.size() + rate / 2, 0.0f);
            const Signal after = whiteNoise(rate / 2, 52);
            channel.insert(channel.end(), after.begin(), after.end());
        }
        const Binaural out = renderAll(renderer, field, 512);
        for (std::size_t e = 0; e < out.size(); ++e)
            for (std::size_t i = 0; i < out[e].size(); ++i)
                ASSERT_TRUE(std::isfinite(out[e][i])) << c.name << ", ear " << e << ", sample " << i;
        double lastPower = 0.0;
        for (std::size_t i = out[0].size() - rate / 4; i < out[0].size(); ++i)
            lastPower += static_cast<double>(out[0][i]) * out[0][i];
        EXPECT_GT(lastPower, 0.0) << c.name << ": no sound once the input is ordinary again";
    }
}

/** The source convolved with a measured direction's pair: what the set says the ears hear. */
Binaural convolveWithMeasurement(const Signal& source, const HrirSet& set, int m)
{
    Binaural out { Signal(source.size()), Signal(source.size()) };
    for (int e = 0; e < 2; ++e)
    {
        const float* h = set.ir.data() + (static_cast<std::size_t>(m) * 2 + static_cast<std::size_t>(e)) * static_cast<std::size_t>(set.irLength);
        for (std::size_t i = 0; i < source.size(); ++i)
        {
            double sum = 0.0;
            for (int t = 0; t < set.irLength && static_cast<std::size_t>(t) <= i; ++t)
                sum += static_cast<double>(h[t]) * source[i - static_cast<std::size_t>(t)];
            out[static_cast<std::size_t>(e)][i] = static_cast<float>(sum);
        }
    }
    return out;
}

TEST(ParametricRenderer, PlaneWaveFromAMeasuredDirectionGetsThatDirectionsCues)
{
    constexpr int rate = 48000;
    const auto directions = fibonacciDirections(100);
    const HrirSet set = sphericalHeadSet(directions, rate);
    const Signal source = whiteNoise(rate, 6);
    const int start = rate / 4, length = rate / 2;
    const std::vector<double> octaves { 500, 1000, 2000, 4000, 8000 };
    for (const int m : { 3, 17, 42, 50, 77, 96 })
    {
        ParametricRenderer renderer;
        renderer.prepare(rate, set, 1.0);
        BFormat field;
        addPlaneWave(field, source, directions[static_cast<std::size_t>(m)]);
        const Binaural rendered = renderAll(renderer, field, 512);
        const Binaural reference = convolveWithMeasurement(source, set, m);
        const int latency = renderer.latencySamples();

        const double renderedItd = interauralDelaySeconds(rendered[0], rendered[1], start + latency, length, rate);
        const double referenceItd = interauralDelaySeconds(reference[0], reference[1], start, length, rate);
        EXPECT_NEAR(renderedItd * 1e6, referenceItd * 1e6, 20.0) << "direction " << m << " azimuth " << directions[static_cast<std::size_t>(m)].azimuthDeg;

        const auto rl = powerSpectrum(rendered[0], start + latency, length), rr = powerSpectrum(rendered[1], start + latency, length);
        const auto fl = powerSpectrum(reference[0], start, length), fr = powerSpectrum(reference[1], start, length);
        for (const double centre : octaves)
        {
            const double low = centre / std::sqrt(2.0), high = centre * std::sqrt(2.0);
            const double renderedIld = 10.0 * std::log10(bandSum(rl, low, high, rate) / bandSum(rr, low, high, rate));
            const double referenceIld = 10.0 * std::log10(bandSum(fl, low, high, rate) / bandSum(fr, low, high, rate));
            EXPECT_NEAR(renderedIld, referenceIld, 0.5) << "direction " << m << ", octave at " << centre << " Hz";
        }
    }
}

// A head whose interaural delay changes with frequency, as diffraction around a real head makes
// it (here the right ear's response is an all-pass): the rendering keeps the head's interaural
// phase in each band where the ear follows the phase, which one delay for all bands cannot.
TEST(ParametricRenderer, PlaneWaveKeepsTheHeadsInterauralPhaseInTheLowBands)
{
    constexpr int rate = 48000;
    constexpr double allPass = -0.9;  // phase delay 19 samples at 0 Hz, falling with frequency
    constexpr int onset = 40;
    std::vector<float> left(512, 0.0f), right(left.size(), 0.0f);
    left[onset] = 1.0f;
    double previous = allPass;  // (a + z^-1) / (1 + a z^-1): h0 = a, h1 = 1 - a^2, then times -a
    right[onset] = static_cast<float>(previous);
    previous = 1.0 - allPass * allPass;
    for (std::size_t i = onset + 1; i < right.size(); ++i, previous *= -allPass)
        right[i] = static_cast<float>(previous);
    const HrirSet set = sameEverywhereSet(rate, left, right);

    const Signal source = whiteNoise(2 * rate, 10);
    ParametricRenderer renderer;
    renderer.prepare(rate, set, 1.0);
    BFormat field;
    addPlaneWave(field, source, { 60, 0 });
    const Binaural rendered = renderAll(renderer, field, 512);
    const Binaural reference = convolveWithMeasurement(source, set, 0);
    const auto crossOf = [](const Binaural& ears, int start) {
        EarCovariance c;
        for (int at = start; at + analysisSize <= start + rate; at += analysisSize)
            c.add(spectrumOf(ears[0].data() + at, analysisSize), spectrumOf(ears[1].data() + at, analysisSize), 1.0);
        return c;
    };
    const EarCovariance got = crossOf(rendered, rate / 2 + renderer.latencySamples()), wanted = crossOf(reference, rate / 2);
    const double binHz = static_cast<double>(rate) / analysisSize;
    const double halfThird = std::pow(2.0, 1.0 / 6.0);
    for (const double centre : { 200.0, 400.0, 800.0, 1250.0 })
    {
        std::complex<double> g, w;
        for (auto k = static_cast<std::size_t>(centre / halfThird / binHz); k * binHz < centre * halfThird; ++k)
        {
            g += got.cross[k];
            w += wanted.cross[k];
        }
        EXPECT_NEAR(std::arg(g * std::conj(w)), 0.0, 0.1) << "interaural phase, radians, third octave at " << centre << " Hz";
    }
}

// Also for a set whose measurement lost its bass (DTF form, little left below 300 Hz): the
// low end plays at the level of the band above, as the linear design extends it.
TEST(ParametricRenderer, DiffuseFieldPlaysAtTheLinearDesignsLevelWithTheHeadsCoherence)
{
    constexpr int rate = 48000;
    const auto directions = fibonacciDirections(200);
    const std::pair<const char*, HrirSet> sets[] = { { "spherical head", sphericalHeadSet(directions, rate) },
                                                     { "DTF form", sphericalHeadDtfSet(directions, rate) } };
    for (const auto& [name, set] : sets)
    {
        constexpr double level = 0.3;
        ParametricRenderer renderer;
        renderer.prepare(rate, set, level);
        const BFormat field = isotropicField(200, 2 * rate, 300);
        const Binaural out = renderAll(renderer, field, 512);
        const int start = rate / 2 + renderer.latencySamples(), length = rate;

        // The field's pressure is sqrt(2) W: its power spectrum times `level` is what each ear should get.
        Signal pressure = field[0];
        for (float& x : pressure)
            x *= std::sqrt(2.0f);
        const auto input = powerSpectrum(pressure, start - renderer.latencySamples(), length);
        const auto left = powerSpectrum(out[0], start, length), right = powerSpectrum(out[1], start, length);
        for (const double centre : { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 })
        {
            const double low = centre / std::sqrt(2.0), high = centre * std::sqrt(2.0);
            const double wanted = level * bandSum(input, low, high, rate);
            EXPECT_NEAR(10.0 * std::log10(bandSum(left, low, high, rate) / wanted), 0.0, 1.0) << name << ", left, octave at " << centre;
            EXPECT_NEAR(10.0 * std::log10(bandSum(right, low, high, rate) / wanted), 0.0, 1.0) << name << ", right, octave at " << centre;
        }

        // Coherence per third octave against the head's own diffuse field, from the set itself.
        const auto weights = QuadratureWeights([&] {
            std::vector<UnitVector> v;
            for (const Direction& d : directions)
                v.push_back(unitVector(d.azimuthDeg, d.elevationDeg));
            return v;
        }()).weights();
        const EarCovariance head = setCovariance(set, weights);
        EarCovariance rendered;
        for (int at = start; at + analysisSize <= start + length; at += analysisSize)
            rendered.add(spectrumOf(out[0].data() + at, analysisSize), spectrumOf(out[1].data() + at, analysisSize), 1.0);
        for (const double centre : { 315.0, 630.0, 1250.0, 2500.0, 5000.0 })
            EXPECT_NEAR(rendered.coherence(centre, rate), head.coherence(centre, rate), 0.15) << name << ", third octave at " << centre;
    }
}

// Narrowed to W alone, a field is the centred mono image the linear decoder makes of it: no
// longer an enveloping diffuse one, although its directional channels are gone.
TEST(ParametricRenderer, WidthZeroGivesBothEarsTheSameSound)
{
    constexpr int rate = 48000;
    const auto directions = fibonacciDirections(200);
    const HrirSet set = sphericalHeadSet(directions, rate);
    BFormat field = isotropicField(200, 2 * rate, 301);
    addPlaneWave(field, whiteNoise(2 * rate, 9), { 90, 0 });
    const std::vector<double> thirds { 315.0, 1250.0, 2500.0, 5000.0 };
    for (const float width : { 0.0f, 1.0f })
    {
        ParametricRenderer renderer;
        renderer.prepare(rate, set, 1.0);
        renderer.setFieldTransform({ 0.0f, 0.0f, 0.0f, width });
        const Binaural out = renderAll(renderer, field, 512);
        const int start = rate / 2 + renderer.latencySamples(), length = rate;
        EarCovariance rendered;
        for (int at = start; at + analysisSize <= start + length; at += analysisSize)
            rendered.add(spectrumOf(out[0].data() + at, analysisSize), spectrumOf(out[1].data() + at, analysisSize), 1.0);
        const auto left = powerSpectrum(out[0], start, length), right = powerSpectrum(out[1], start, length);
        const double ild = 10.0 * std::log10(bandSum(left, 500.0, 8000.0, rate) / bandSum(right, 500.0, 8000.0, rate));
        if (width == 0.0f)
        {
            for (const double centre : thirds)
                EXPECT_GT(rendered.coherence(centre, rate), 0.95) << "third octave at " << centre;
            EXPECT_NEAR(ild, 0.0, 0.5);
        }
        else
        {
            EXPECT_LT(rendered.coherence(2500.0, rate), 0.8) << "the unnarrowed field reaches the ears apart";
            EXPECT_GT(ild, 3.0) << "and its source on the left";
        }
    }
}

TEST(ParametricRenderer, QuarterTurnOfTheFieldMovesAFrontalSourceToTheLeft)
{
    constexpr int rate = 48000;
    const HrirSet set = sphericalHeadSet(fibonacciDirections(100), rate);
    const Signal source = whiteNoise(rate, 8);
    BFormat field;
    addPlaneWave(field, source, { 0, 0 });
    std::array<double, 2> itds {};
    for (std::size_t turned = 0; turned < 2; ++turned)
    {
        ParametricRenderer renderer;
        renderer.prepare(rate, set, 1.0);
        renderer.setFieldTransform({ turned == 1 ? 0.25f : 0.0f, 0.0f, 0.0f, 1.0f });
        const Binaural out = renderAll(renderer, field, 256);
        itds[turned] = interauralDelaySeconds(out[0], out[1], rate / 4, rate / 2, rate);
    }
    EXPECT_NEAR(itds[0], 0.0, 30e-6);
    // A yaw of +0.25 turns the field counter-clockwise (the processor negates the host's yaw,
    // which turns the head): the left ear leads by about the spherical head's
    // (r / c)(pi / 2 + 1), 656 us.
    EXPECT_LT(itds[1], -500e-6);
}
} // namespace
} // namespace vorlan::test
