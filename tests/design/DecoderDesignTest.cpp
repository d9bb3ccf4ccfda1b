/*
 * Checks DecoderDesign on spherical-head sets and on measured SOFA sets. The designed filters must
 * match the measured diffuse-field interaural coherence per third octave, and their diffuse power
 * must be flat at the requested level. They must keep level and time cues for lateral sources and
 * the low-band interaural delay, and follow a named coherence source. Sparse, planar or silent
 * sets are refused, separate delays count as part of the responses, and filter lengths are whole
 * partitions at the set's rate. Helpers load sets, list their directions and quadrature weights,
 * and design with a given level while expecting success.
 */
#include "DesignFixtures.h"

#include "design/DecoderDesign.h"
#include "design/DiffuseField.h"
#include "hrtf/HrirResampler.h"
#include "hrtf/SofaReader.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
// Largest allowed gap between rendered and measured coherence at any third-octave centre.
constexpr double maxCoherenceDeviation = 0.02;

HrirSet loadTestSet(const std::string& name)
{
    HrirSet set;
    const std::string path = std::string(VORLAN_TEST_DATA_DIR) + "/" + name;
    // EXPECT rather than ASSERT because a helper returning a value cannot use gtest's ASSERT; a
    // failed load still returns whatever set was filled.
    EXPECT_EQ(SofaReader::load(path.c_str(), set), SofaLoadResult::ok) << path;
    return set;
}

std::vector<Direction> directionsOf(const HrirSet& set)
{
    std::vector<Direction> out;
    // Azimuth and elevation are parallel arrays indexed by measurement.
    for (int m = 0; m < set.measurementCount; ++m)
        out.push_back({ set.azimuth[static_cast<std::size_t>(m)], set.elevation[static_cast<std::size_t>(m)] });
    return out;
}

std::vector<double> weightsOf(const HrirSet& set)
{
    std::vector<UnitVector> v;
    for (const Direction& d : directionsOf(set))
        v.push_back(unitVector(d.azimuthDeg, d.elevationDeg));
    return QuadratureWeights(v).weights();
}

DecoderFilters designed(const HrirSet& set, double level = 1.0)
{
    // The status is only expected, not asserted, so the filters are returned even after a failed
    // design.
    DesignResult r = DecoderDesign::design(set, { level, 0 });
    EXPECT_EQ(r.status, DesignStatus::designed);
    return std::move(r.filters);
}

struct NamedSet
{
    std::string name;
    HrirSet set;
    // Left at 0, every third-octave centre is checked.
    double lowestMeasuredHz = 0.0;  // where the set still holds the head, not a replaced low end
};

std::vector<NamedSet> designableSets()
{
    std::vector<NamedSet> sets;
    sets.push_back({ "spherical head, 48 kHz", sphericalHeadSet(fibonacciDirections(500)) });
    // Below its 300 Hz high-pass, the design replaces what is left of the head by the head's
    // low-frequency model: the coherence there is the model's, not the measurement's.
    sets.push_back({ "spherical head, DTF form", sphericalHeadDtfSet(fibonacciDirections(500)), 250.0 });
    sets.push_back({ "MIT KEMAR, 44.1 kHz", loadTestSet("MIT_KEMAR_normal_pinna.sofa") });
    auto kemar96 = resampleHrirSet(loadTestSet("MIT_KEMAR_normal_pinna.sofa"), 96000);
    sets.push_back({ "MIT KEMAR at 96 kHz", std::move(*kemar96) });
    sets.push_back({ "IRCAM LISTEN 1002", loadTestSet("LISTEN_1002_IRC_1002_C_HRIR.sofa") });
    sets.push_back({ "KU 100, Lebedev 2354", loadTestSet("FHK_HRIR_L2354.sofa") });
    return sets;
}
} // namespace

TEST(DecoderDesign, RenderedDiffuseCoherenceEqualsTheMeasuredHeads)
{
    for (const auto& [name, set, lowestMeasuredHz] : designableSets())
    {
        const DecoderFilters filters = designed(set);
        const EarCovariance rendered = filterCovariance(filters);
        const EarCovariance measured = setCovariance(set, weightsOf(set));
        double largest = 0.0;
        std::string line;
        // Each deviation is recorded and printed as well as tested, so a passing run still shows
        // how close each set came.
        for (double centre : thirdOctaveCentres())
        {
            // For example the DTF-form set skips every centre below 250 Hz, where the design uses
            // its low-frequency model.
            if (centre < lowestMeasuredHz)
                continue;
            // Signed: positive means the rendering is more coherent than the head.
            const double deviation = rendered.coherence(centre, set.sampleRate) - measured.coherence(centre, set.sampleRate);
            largest = std::max(largest, std::fabs(deviation));
            // to_string gives six decimals and the first six characters are kept: 0.012345 prints
            // as 0.0123.
            line += " " + std::to_string(deviation).substr(0, 6);
            EXPECT_LE(std::fabs(deviation), maxCoherenceDeviation) << name << ", " << centre << " Hz: rendered "
                << rendered.coherence(centre, set.sampleRate) << ", measured " << measured.coherence(centre, set.sampleRate);
        }
        std::printf("%-28s IC deviation per third octave from %.0f Hz to 8 kHz:%s (largest %.4f)\n", name.c_str(),
                    std::max(lowestMeasuredHz, thirdOctaveCentres().front()), line.c_str(), largest);
    }
}

TEST(DecoderDesign, DiffuseFieldIsFlatAtTheTargetLevel)
{
    // A level other than 1 makes a design that ignores the requested level fail.
    constexpr double level = 0.37;
    for (const auto& [name, set, lowestMeasuredHz] : designableSets())
    {
        const DecoderFilters filters = designed(set, level);
        for (double hz : { 125.0, 250.0, 1000.0, 4000.0 })
        {
            // Diffuse power relative to the requested level in dB, so 0 dB means exactly on
            // target; 1 kHz gets 0.5 dB, the other bands 2 dB.
            const double db = 10.0 * std::log10(diffusePowerAt(filters.taps.data(), filters.length, set.sampleRate, hz) / level);
            EXPECT_NEAR(db, 0.0, hz == 1000.0 ? 0.5 : 2.0) << name << " at " << hz << " Hz";
        }
    }
}

TEST(DecoderDesign, SourceAtTheSideIsLouderAndEarlierAtItsOwnEar)
{
    for (const auto& [name, set, lowestMeasuredHz] : designableSets())
    {
        const DecoderFilters filters = designed(set);
        const Direction left { 90.0, 0.0 };
        // The source at azimuth 90 must be more than 6 dB louder in ear 0 than in ear 1.
        EXPECT_GT(energyDb(planeWaveResponse(filters, left, 0)) - energyDb(planeWaveResponse(filters, left, 1)), 6.0) << name;

        // Every measured direction off the median plane: the time cue points to the nearer ear.
        int wrong = 0, lateral = 0;
        for (const Direction& d : directionsOf(set))
        {
            const double y = unitVector(d.azimuthDeg, d.elevationDeg)[1];
            // Directions with less than 0.3 of the lateral axis lie near the median plane, where
            // the lag is too small to judge.
            if (std::fabs(y) < 0.3)
                continue;
            ++lateral;
            const double lag = interauralLagSeconds(planeWaveResponse(filters, d, 0), planeWaveResponse(filters, d, 1), set.sampleRate);
            // As in the low-band test, a negative lag means ear 0 leads, which a source on the
            // positive y side must give.
            if ((y > 0.0) != (lag < 0.0))
            {
                ++wrong;
                ADD_FAILURE() << name << ": azimuth " << d.azimuthDeg << ", elevation " << d.elevationDeg << ": lag " << lag * 1e6 << " us";
            }
        }
        // Requires more than 20 lateral directions, so a set with almost none cannot pass the lag
        // check by default.
        EXPECT_GT(lateral, 20) << name;
        EXPECT_EQ(wrong, 0) << name;
    }
}

TEST(DecoderDesign, TooSparseNarrowOrSilentSetsAreRefused)
{
    const std::vector<Direction> octahedron { { 0, 0 }, { 90, 0 }, { 180, 0 }, { 270, 0 }, { 0, 90 }, { 0, -90 } };
    // Six directions spread evenly over the sphere are still too few.
    EXPECT_EQ(DecoderDesign::design(sphericalHeadSet(octahedron), {}).status, DesignStatus::tooFewDirections);

    // The horizontal and median planes only, densely: many directions, but two thin rings.
    std::vector<Direction> planes;
    for (int a = 0; a < 360; a += 2)
    {
        planes.push_back({ static_cast<double>(a), 0.0 });
        // The +1 keeps the median ring off the poles and off the horizontal ring: at azimuth 0, a
        // = 88 gives -1 and a = 90 gives +1. This makes 180 horizontal and 180 median directions.
        planes.push_back({ a < 180 ? 0.0 : 180.0, a < 180 ? a - 90.0 + 1.0 : a - 270.0 + 1.0 });
    }
    const DesignResult r = DecoderDesign::design(sphericalHeadSet(planes), {});
    EXPECT_EQ(r.status, DesignStatus::tooLittleOfTheSphere);
    // A refused design returns no filter taps.
    EXPECT_TRUE(r.filters.taps.empty());

    // Duplicates do not count twice.
    std::vector<Direction> repeated;
    for (int i = 0; i < 5; ++i)
        repeated.insert(repeated.end(), octahedron.begin(), octahedron.end());
    // Thirty entries but only the octahedron's six distinct directions, so it is refused like the
    // octahedron itself.
    EXPECT_EQ(DecoderDesign::design(sphericalHeadSet(repeated), {}).status, DesignStatus::tooFewDirections);

    // Twelve well-spread directions must be enough, which bounds how strict the refusal may be.
    EXPECT_EQ(DecoderDesign::design(sphericalHeadSet(fibonacciDirections(12)), {}).status, DesignStatus::designed);

    HrirSet silent = sphericalHeadSet(fibonacciDirections(100));
    std::fill(silent.ir.begin(), silent.ir.end(), 0.0f);
    EXPECT_EQ(DecoderDesign::design(silent, {}).status, DesignStatus::silent);
}

TEST(DecoderDesign, DelaysKeptApartFromTheResponsesCountAsPartOfThem)
{
    // The same responses, once with their delays (different per ear) in Data.Delay and once
    // written into the responses as leading zeros.
    constexpr int longestDelay = 20;
    HrirSet split = sphericalHeadSet(fibonacciDirections(300));
    HrirSet whole = split;
    const int n = split.irLength;
    whole.irLength = n + longestDelay;
    whole.ir.assign(static_cast<std::size_t>(whole.measurementCount) * 2 * static_cast<std::size_t>(whole.irLength), 0.0f);
    for (int m = 0; m < split.measurementCount; ++m)
        for (int e = 0; e < 2; ++e)
        {
            // Ear 0 is delayed 12 samples and ear 1 20, so the delays differ per ear and the
            // largest fits within longestDelay.
            const int delay = 12 + 8 * e;
            const auto from = split.ir.begin() + (static_cast<std::ptrdiff_t>(m) * 2 + e) * n;
            // Each response is copied into the longer row with its delay as leading zeros, at row
            // (m * 2 + e).
            std::copy(from, from + n, whole.ir.begin() + (static_cast<std::ptrdiff_t>(m) * 2 + e) * whole.irLength + delay);
            split.delays[static_cast<std::size_t>(2 * m + e)] = delay;
        }
    const DecoderFilters a = designed(whole), b = designed(split);
    ASSERT_EQ(a.taps.size(), b.taps.size());
    float peak = 0.0f, largestDifference = 0.0f;
    for (std::size_t i = 0; i < a.taps.size(); ++i)
    {
        peak = std::max(peak, std::fabs(a.taps[i]));
        largestDifference = std::max(largestDifference, std::fabs(a.taps[i] - b.taps[i]));
    }
    // The allowed difference is relative to the largest tap, so the check does not depend on the
    // overall filter gain.
    EXPECT_LT(largestDifference, 1e-4f * peak);
}

TEST(DecoderDesign, FiltersAreWholePartitionsAtTheSetsRate)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
    {
        const DecoderFilters filters = designed(sphericalHeadSet(fibonacciDirections(200), rate));
        EXPECT_EQ(filters.sampleRateHz, rate);
        EXPECT_EQ(filters.length % partitionSize, 0) << rate;
        // The length must cover at least filterSeconds at every rate, rounded up to whole
        // partitions.
        EXPECT_GE(filters.length, DecoderDesign::filterSeconds * rate) << rate;
        EXPECT_EQ(filters.toSpectra()->partitions(), filters.length / partitionSize) << rate;
    }
}

// A set that is a rendering rather than a measurement keeps its magnitudes and time cues but
// takes its coherence from the head named as the coherence source: here a spherical head aims
// at the KU 100's coherence, which differs from its own.
TEST(DecoderDesign, ACoherenceSourceSetsTheCovarianceTarget)
{
    const HrirSet sphere = sphericalHeadSet(fibonacciDirections(500));
    const HrirSet head = loadTestSet("FHK_HRIR_L2354.sofa");
    // Rates must match, since a coherence source at another rate is refused below.
    ASSERT_EQ(head.sampleRate, sphere.sampleRate);
    DesignTarget target { 1.0, 0 };
    target.coherenceSource = &head;
    DesignResult result = DecoderDesign::design(sphere, target);
    ASSERT_EQ(result.status, DesignStatus::designed);
    const EarCovariance rendered = filterCovariance(result.filters);
    const EarCovariance own = setCovariance(sphere, weightsOf(sphere));
    const EarCovariance aimed = setCovariance(head, weightsOf(head));
    double largestApart = 0.0;
    for (double centre : thirdOctaveCentres())
    {
        largestApart = std::max(largestApart, std::fabs(own.coherence(centre, 48000) - aimed.coherence(centre, 48000)));
        EXPECT_NEAR(rendered.coherence(centre, 48000), aimed.coherence(centre, 48000), maxCoherenceDeviation)
            << centre << " Hz: the sphere's own coherence is " << own.coherence(centre, 48000);
    }
    // The two heads' coherences must differ by more than 0.1 somewhere, or matching the aim could
    // not be told from keeping the sphere's own.
    EXPECT_GT(largestApart, 5 * maxCoherenceDeviation) << "the two heads must differ for the test to tell";

    HrirSet elsewhere = head;
    elsewhere.sampleRate = 44100;
    target.coherenceSource = &elsewhere;
    EXPECT_NE(DecoderDesign::design(sphere, target).status, DesignStatus::designed) << "a head at another rate";
}

TEST(DecoderDesign, LowBandKeepsTheSidesInterauralDelay)
{
    // Below the cut-on the fit asks for each direction's measured lag. A plain first-order fit
    // of a head's phase keeps only about 2r/c of its (pi/2 + 1) r/c, 78 %; a head's own delay
    // at low frequencies exceeds that lag by up to about a third (3r/c for a sphere, more with
    // a torso). A low band that loses the cue, turns it round or over-asks leaves that range.
    constexpr double fewestOfTheLag = 0.85, mostOfTheLag = 4.0 / 3.0;
    for (const auto& [name, set, lowestMeasuredHz] : designableSets())
    {
        const DecoderFilters filters = designed(set);
        const auto directions = directionsOf(set);
        std::size_t side = 0;
        // Picks the direction with the largest y component, the one furthest to the side where ear
        // 0 leads.
        for (std::size_t m = 1; m < directions.size(); ++m)
            if (unitVector(directions[m].azimuthDeg, directions[m].elevationDeg)[1]
                > unitVector(directions[side].azimuthDeg, directions[side].elevationDeg)[1])
                side = m;

        std::array<std::vector<float>, 2> measuredEars;
        for (std::size_t e = 0; e < 2; ++e)
        {
            measuredEars[e].assign(analysisSize / 2, 0.0f);
            const float* ir = set.ir.data() + (side * 2 + e) * static_cast<std::size_t>(set.irLength);
            // Each measured response is placed after its stored delay, so the lag includes any
            // delays kept apart from the responses.
            std::copy(ir, ir + set.irLength, measuredEars[e].begin() + set.delays[2 * side + e]);
        }
        const double lag = -interauralLagSeconds(measuredEars[0], measuredEars[1], set.sampleRate);  // left ear leads
        ASSERT_GT(lag, 0.0) << name;

        const auto left = spectrumOf(planeWaveResponse(filters, directions[side], 0).data(), filters.length);
        const auto right = spectrumOf(planeWaveResponse(filters, directions[side], 1).data(), filters.length);
        // For example a 0.6 ms lag gives a cut-on of 2.5708 / (2 pi x 0.0006), about 682 Hz, so
        // the delay is checked near 170 Hz and 341 Hz.
        const double cutOnHz = (pi / 2.0 + 1.0) / (2.0 * pi * lag);
        for (double hz : { cutOnHz / 4.0, cutOnHz / 2.0 })
        {
            const auto k = static_cast<std::size_t>(std::lround(hz * analysisSize / set.sampleRate));
            // The nearest bin's own frequency is used to convert phase to delay, not the requested
            // one.
            const double binHz = static_cast<double>(k) * set.sampleRate / analysisSize;
            // The phase of left times conj(right) is how far the left ear leads; dividing by 2 pi
            // f gives seconds, positive when the left ear is earlier.
            const double delay = std::arg(left[k] * std::conj(right[k])) / (2.0 * pi * binHz);
            EXPECT_GE(delay, fewestOfTheLag * lag) << name << " at " << binHz << " Hz, lag " << lag * 1e6 << " us";
            EXPECT_LE(delay, mostOfTheLag * lag) << name << " at " << binHz << " Hz, lag " << lag * 1e6 << " us";
        }
    }
}
