/*
 * Checks SofaFilterDesign::prepare, which turns an HrirSet into the engine's FilterSpectra and
 * reports in SofaFilters which decoding it used. A KEMAR set is resampled to three rates and
 * designed; it must land within half a decibel of built-in preset 0's diffuse-field power near 1
 * kHz. A six-direction set must fall back to HrirSetDecoder's filters and report tooFewDirections.
 * The loudspeaker choice, and any set of exactly four measurements, must give
 * HrirSetDecoder::decode's filters tap for tap.
 */
#include "design/DesignFft.h"
#include "engine/HrirSetDecoder.h"
#include "hrtf/BuiltinHrtfBank.h"
#include "hrtf/HrirResampler.h"
#include "hrtf/SofaFilterDesign.h"
#include "hrtf/SofaReader.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
// The check is EXPECT rather than ASSERT because gtest's ASSERT macros need a void function. A
// failed load is reported, and the test goes on with whatever the set holds.
HrirSet loadKemar()
{
    HrirSet set;
    EXPECT_EQ(SofaReader::load(VORLAN_TEST_DATA_DIR "/MIT_KEMAR_normal_pinna.sofa", set), SofaLoadResult::ok);
    return set;
}

/** The taps of a filter the engine holds, partitions put back together. */
std::vector<float> filterTaps(const FilterSpectra& filters, int ear, int channel)
{
    // Each partition's spectrum is turned back into taps by tapsOfSpectrum and appended in
    // partition order. The result is partitions() times one partition's taps long.
    std::vector<float> taps;
    for (int l = 0; l < filters.partitions(); ++l)
        for (double tap : tapsOfSpectrum(filters.spectrum(ear, channel, l)))
            taps.push_back(static_cast<float>(tap));
    return taps;
}

/** The diffuse-field power per ear in the third octave around 1 kHz of eight filters, given as
    taps per [ear][channel]: W carries a plane wave at 1/sqrt 2, X, Y, Z at the direction's
    coordinates, whose squares average 1/3 over the sphere. */
double diffusePowerAt1k(const std::function<std::vector<float>(int, int)>& tapsOf, int rateHz)
{
    // A long transform gives fine bins. At 48 kHz a bin is about 2.93 Hz, and the third octave
    // from 891 to 1122 Hz covers bins 305 to 383, that is 79 bins.
    constexpr int size = 16384;
    DesignFft fft(size);
    // Weights per channel: W's gain of 1/√2 squared gives 0.5, and each of X, Y, Z averages 1/3
    // over the sphere.
    const double channelPower[] = { 0.5, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0 };
    const double binHz = static_cast<double>(rateHz) / size;
    const auto low = static_cast<std::size_t>(std::ceil(1000.0 * std::pow(2.0, -1.0 / 6.0) / binHz));
    const auto high = static_cast<std::size_t>(std::floor(1000.0 * std::pow(2.0, 1.0 / 6.0) / binHz));
    double power = 0.0;
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(fft.bins()));
    for (int e = 0; e < numEars; ++e)
        for (int c = 0; c < numAmbiChannels; ++c)
        {
            std::vector<float> frame = tapsOf(e, c);
            // Zero-pads the taps to the transform size, so filters of any shorter length are
            // measured on the same bins.
            frame.resize(size, 0.0f);
            fft.forward(frame.data(), spectrum.data());
            for (std::size_t k = low; k <= high; ++k)
                power += 0.5 * channelPower[c] * std::norm(spectrum[k]) / static_cast<double>(high + 1 - low);
        }
    return power;
}

void expectSameFilters(const FilterSpectra& a, const FilterSpectra& b, const std::string& label)
{
    ASSERT_EQ(a.partitions(), b.partitions()) << label;
    for (int e = 0; e < numEars; ++e)
        for (int c = 0; c < numAmbiChannels; ++c)
            ASSERT_EQ(filterTaps(a, e, c), filterTaps(b, e, c)) << label << ", ear " << e << " channel " << c;
}
} // namespace

TEST(SofaFilterDesign, DesignedSetPlaysAtThePresetsDiffuseFieldLevel)
{
    const HrirSet kemar = loadKemar();
    for (int rate : { 44100, 48000, 96000 })
    {
        const auto playable = resampleHrirSet(kemar, rate);
        ASSERT_TRUE(playable.has_value());
        // prepare gets the resampled set and also the set's rate before resampling.
        const SofaFilters designed = SofaFilterDesign::prepare(*playable, kemar.sampleRate, SofaDecoder::design);
        ASSERT_EQ(designed.decoding, SofaDecoding::designed) << rate;
        const double setPower = diffusePowerAt1k([&](int e, int c) { return filterTaps(*designed.filters, e, c); }, rate);
        // The preset table may be at a rate of its own. Its power is therefore measured with
        // preset.rateHz, not with the loop's rate.
        const BuiltinTable preset = builtinHrtfTable(0, rate);
        const double presetPower = diffusePowerAt1k([&](int e, int c) {
            const float* taps = preset.filter(e, c);
            return std::vector<float>(taps, taps + preset.length);
        }, preset.rateHz);
        // The level difference in dB between the designed set and the preset must stay within ±0.5
        // dB.
        EXPECT_NEAR(10.0 * std::log10(setPower / presetPower), 0.0, 0.5) << rate << " Hz";
    }
}

TEST(SofaFilterDesign, SparseSetsFallBackToTheLoudspeakersAndSaySo)
{
    // Six directions: too few to fit four coefficients per ear with any averaging.
    const HrirSet sparse = makeHrirSet({ { 0, 0 }, { 90, 0 }, { 180, 0 }, { 270, 0 }, { 0, 90 }, { 0, -90 } }, 64,
                                       [](int m, int e, int i) { return i == 3 + m + e ? 0.5f : 0.0f; });
    const SofaFilters fellBack = SofaFilterDesign::prepare(sparse, 48000, SofaDecoder::design);
    EXPECT_EQ(fellBack.decoding, SofaDecoding::designFellBack);
    EXPECT_EQ(fellBack.designStatus, DesignStatus::tooFewDirections);
    // The fallback must give exactly the filters the plain decoder makes from the same set, not
    // merely similar ones.
    expectSameFilters(*fellBack.filters, *HrirSetDecoder::decode(sparse), "fallback");
}

TEST(SofaFilterDesign, TheChoiceAndTheFourFilterFormAreKept)
{
    const HrirSet kemar = loadKemar();
    // With the loudspeaker choice, no design is attempted, even on a set as large as KEMAR.
    const SofaFilters loudspeakers = SofaFilterDesign::prepare(kemar, kemar.sampleRate, SofaDecoder::loudspeakers);
    EXPECT_EQ(loudspeakers.decoding, SofaDecoding::loudspeakers);
    expectSameFilters(*loudspeakers.filters, *HrirSetDecoder::decode(kemar), "loudspeakers");

    // Four measurements hold the W, X, Y, Z filters themselves, whatever the choice.
    const HrirSet four = makeHrirSet({ { 0, 0 }, { 90, 0 }, { 180, 0 }, { 270, 0 } }, 32,
                                     [](int m, int e, int i) { return i == m + e ? 0.25f : 0.0f; });
    // With four measurements, both choices must give channelFilters and the decoder's own filters.
    for (SofaDecoder choice : { SofaDecoder::design, SofaDecoder::loudspeakers })
    {
        const SofaFilters direct = SofaFilterDesign::prepare(four, 48000, choice);
        EXPECT_EQ(direct.decoding, SofaDecoding::channelFilters);
        expectSameFilters(*direct.filters, *HrirSetDecoder::decode(four), "four measurements");
    }
}
