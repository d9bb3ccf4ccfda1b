/*
 * Tests SofaReader::load on SOFA files written on the spot through netCDF's C API. SofaFixture
 * describes a file, writeSofa turns it into a NetCDF-4 file, and validFixture gives a file that
 * loads. Most cases break one part of a valid fixture; each must get a specific SofaLoadResult and
 * leave the set empty. Other cases check the sample layout, delays, azimuth shifting, position
 * frames and units, and peak scaling. The real files in the test data are compared sample by
 * sample with libmysofa, and files found by fuzzing must be refused.
 */
#include "hrtf/SofaReader.h"

#include <gtest/gtest.h>
#include <mysofa.h>
#include <netcdf.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace vorlan;
namespace fs = std::filesystem;

namespace
{
using Dims = std::vector<std::string>;
constexpr double pi = 3.14159265358979323846;

// A SOFA file to be written with netCDF's own API. A variable or attribute set to nullopt is
// left out; a variable whose values are empty is declared but never written.
struct SofaFixture
{
    // Dimensions are declared in this order, before any variable, because writeSofa looks each
    // variable's dimension names up among them.
    std::vector<std::pair<std::string, std::size_t>> dimensions; // length 0 declares an unlimited one
    std::optional<std::string> conventions = std::string("SOFA");
    std::optional<std::string> sofaConventions = std::string("SimpleFreeFieldHRIR");
    // Each variable's dimensions go with its values. Setting the dimensions to nullopt leaves the
    // variable out of the file.
    std::optional<Dims> rateDims = Dims { "I" };
    std::vector<double> rate { 48000.0 };
    std::optional<Dims> irDims = Dims { "M", "R", "N" };
    // Flattened in the order of irDims: measurement, then receiver, then sample.
    std::vector<double> ir;        // [M][R][N]
    std::optional<Dims> positionDims = Dims { "M", "C" };
    std::vector<double> positions; // [M][C]: azimuth, elevation, radius, unless the Type says otherwise
    std::optional<std::string> positionType;  // SourcePosition's attributes
    std::optional<std::string> positionUnits;
    // By default there is no Data.Delay. The reader then gives zero delays.
    std::optional<Dims> delayDims;
    // The values are always given as doubles. nc_put_var_double converts them to delayType, which
    // lets a case store integers.
    nc_type delayType = NC_DOUBLE;
    std::vector<double> delays;
};

void check(int status, const std::string& what)
{
    // The throw ends the test with a gtest failure that names the step that went wrong.
    if (status != NC_NOERR)
        throw std::runtime_error("writing the fixture failed at " + what + ": " + nc_strerror(status));
}

void writeSofa(const fs::path& path, const SofaFixture& f)
{
    int file = 0;
    // A NetCDF-4 file, replacing any file already at the path. Cases write to the same name again
    // and again.
    check(nc_create(path.string().c_str(), NC_NETCDF4 | NC_CLOBBER, &file), "create");
    for (const auto& [name, length] : f.dimensions)
    {
        int unused = 0;
        // netCDF's NC_UNLIMITED is 0, so a length of 0 here declares an unlimited dimension.
        check(nc_def_dim(file, name.c_str(), length, &unused), "dimension " + name);
    }
    const auto attribute = [&](const char* name, const std::optional<std::string>& text) {
        if (text)
            check(nc_put_att_text(file, NC_GLOBAL, name, text->size(), text->data()), name);
    };
    attribute("Conventions", f.conventions);
    attribute("SOFAConventions", f.sofaConventions);

    struct Variable
    {
        const char* name;
        // Holds references into the fixture, which outlives this array. Only the id is filled in
        // here.
        const std::optional<Dims>& dims;
        nc_type type;
        const std::vector<double>& values;
        int id = -1;
    };
    Variable variables[] = { { "Data.SamplingRate", f.rateDims, NC_DOUBLE, f.rate },
                             { "Data.IR", f.irDims, NC_DOUBLE, f.ir },
                             { "SourcePosition", f.positionDims, NC_DOUBLE, f.positions },
                             { "Data.Delay", f.delayDims, f.delayType, f.delays } };
    for (auto& v : variables)
    {
        // A variable with no dimensions is never defined, and its id stays -1.
        if (!v.dims)
            continue;
        std::vector<int> dimIds;
        for (const auto& dimName : *v.dims)
        {
            dimIds.push_back(0);
            // An undeclared dimension name makes nc_inq_dimid fail, and the write throws.
            check(nc_inq_dimid(file, dimName.c_str(), &dimIds.back()), std::string(v.name) + " dimension " + dimName);
        }
        check(nc_def_var(file, v.name, v.type, static_cast<int>(dimIds.size()), dimIds.data(), &v.id), v.name);
    }
    // The entry of SourcePosition. Its Type and Units attributes are only written when the
    // variable exists.
    const int positionId = variables[2].id;
    for (const auto& [name, text] : { std::pair { "Type", &f.positionType }, std::pair { "Units", &f.positionUnits } })
        if (*text && positionId >= 0)
            check(nc_put_att_text(file, positionId, name, (*text)->size(), (*text)->data()), name);
    // Values can only be written after nc_enddef leaves define mode.
    check(nc_enddef(file), "enddef");
    for (const auto& v : variables)
        if (v.id >= 0 && !v.values.empty())
            check(nc_put_var_double(file, v.id, v.values.data()), v.name);
    check(nc_close(file), "close");
}

float testResponse(int m, int ear, int i)
{
    // Magnitudes are at most 0.5. The phase moves by 7 per measurement and 3 per ear, so no two
    // responses are alike; measurement 0, ear 1 starts at 0.5 sin 4.
    return 0.5f * std::sin(1.0f + 7.0f * static_cast<float>(m) + 3.0f * static_cast<float>(ear) + 0.01f * static_cast<float>(i));
}

// A valid file: M measurements of N samples, each position and response distinct.
SofaFixture validFixture(std::size_t m, std::size_t n)
{
    SofaFixture f;
    // M comes first and N second. Cases rename dimensions[0] and dimensions[1] to take them away.
    f.dimensions = { { "M", m }, { "N", n }, { "R", 2 }, { "C", 3 }, { "I", 1 } };
    for (std::size_t i = 0; i < m; ++i)
    {
        for (int ear = 0; ear < 2; ++ear)
            for (std::size_t k = 0; k < n; ++k)
                f.ir.push_back(testResponse(static_cast<int>(i), ear, static_cast<int>(k)));
        // Azimuth 10i + 5, elevation 2i - 3 and radius 1.5 + i. For example, i = 2 gives 25, 1 and
        // 3.5.
        f.positions.insert(f.positions.end(), { 10.0 * static_cast<double>(i) + 5.0, 2.0 * static_cast<double>(i) - 3.0, 1.5 + static_cast<double>(i) });
    }
    return f;
}

void setLength(SofaFixture& f, const std::string& dimension, std::size_t length)
{
    // Changes the length of every dimension with that name.
    for (auto& [name, value] : f.dimensions)
        if (name == dimension)
            value = length;
}

void expectEmpty(const HrirSet& set, const std::string& name)
{
    EXPECT_FALSE(set.loaded) << name;
    EXPECT_EQ(set.measurementCount, 0) << name;
    EXPECT_EQ(set.irLength, 0) << name;
    EXPECT_EQ(set.sampleRate, 0) << name;
    // Every field the loader fills must be zero or empty.
    EXPECT_TRUE(set.ir.empty() && set.delays.empty() && set.azimuth.empty() && set.elevation.empty() && set.radius.empty())
        << name;
}

class SofaReaderFixtures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device seed;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // A steady-clock stamp plus a random number makes a fresh folder name. create_directory
        // returns false if the folder already exists, and the setup then fails.
        directory = fs::temp_directory_path() / ("vorlan-sofa-" + std::to_string(stamp) + "-" + std::to_string(seed()));
        ASSERT_TRUE(fs::create_directory(directory));
    }

    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload of remove_all keeps TearDown from throwing.
        fs::remove_all(directory, ignored);
    }

    std::string write(const SofaFixture& f, const std::string& name = "fixture.sofa")
    {
        // Writing twice under one name replaces the file, because writeSofa opens with NC_CLOBBER.
        const fs::path path = directory / name;
        writeSofa(path, f);
        return path.string();
    }

    fs::path directory;
};

TEST_F(SofaReaderFixtures, RejectsBrokenFilesAndLeavesTheSetEmpty)
{
    constexpr std::size_t m = 3;
    constexpr std::size_t n = 8;
    struct Case
    {
        const char* name;
        std::function<void(SofaFixture&)> breakIt;
        SofaLoadResult expected;
    };
    // Each case breaks one thing. Conventions of 501 characters fail while 500 load in a later
    // test, so the limit sits between them. The SOFAConventions case is 19 characters, a NUL and
    // 481 spaces, 501 in all. Data.Delay must be [I, 2] or [M, 2] and never negative. In the
    // centre case, measurement 1 is moved to the origin, which has no direction.
    const std::vector<Case> cases {
        { "no M", [](SofaFixture& f) { f.dimensions[0].first = "measurements"; f.irDims = Dims { "measurements", "R", "N" }; f.positionDims = Dims { "measurements", "C" }; },
          SofaLoadResult::missingDimensions },
        { "no N", [](SofaFixture& f) { f.dimensions[1].first = "n"; f.irDims = Dims { "M", "R", "n" }; }, SofaLoadResult::missingDimensions },
        // A length of 0 declares an unlimited dimension: M exists with no records.
        { "M = 0", [](SofaFixture& f) { setLength(f, "M", 0); f.ir.clear(); f.positions.clear(); }, SofaLoadResult::missingDimensions },
        { "no Conventions", [](SofaFixture& f) { f.conventions.reset(); }, SofaLoadResult::notSofa },
        { "Conventions not SOFA", [](SofaFixture& f) { f.conventions = "CF-1.6"; }, SofaLoadResult::notSofa },
        { "Conventions of 501 characters", [](SofaFixture& f) { f.conventions = "SOFA" + std::string(497, ' '); }, SofaLoadResult::notSofa },
        { "no SOFAConventions", [](SofaFixture& f) { f.sofaConventions.reset(); }, SofaLoadResult::wrongConvention },
        { "GeneralFIR", [](SofaFixture& f) { f.sofaConventions = "GeneralFIR"; }, SofaLoadResult::wrongConvention },
        { "SOFAConventions prefix only", [](SofaFixture& f) { f.sofaConventions = "SimpleFreeFieldHRIRx"; }, SofaLoadResult::wrongConvention },
        { "SOFAConventions of 501 characters", [](SofaFixture& f) { f.sofaConventions = std::string("SimpleFreeFieldHRIR") + '\0' + std::string(481, ' '); },
          SofaLoadResult::wrongConvention },
        { "no sampling rate", [](SofaFixture& f) { f.rateDims.reset(); }, SofaLoadResult::badSamplingRate },
        { "two sampling rates", [](SofaFixture& f) { f.rateDims = Dims { "R" }; f.rate = { 48000.0, 48000.0 }; }, SofaLoadResult::badSamplingRate },
        { "sampling rate 0", [](SofaFixture& f) { f.rate = { 0.0 }; }, SofaLoadResult::badSamplingRate },
        { "negative sampling rate", [](SofaFixture& f) { f.rate = { -44100.0 }; }, SofaLoadResult::badSamplingRate },
        { "no Data.IR", [](SofaFixture& f) { f.irDims.reset(); }, SofaLoadResult::badImpulseResponses },
        { "Data.IR with three receivers", [](SofaFixture& f) { f.dimensions.emplace_back("R3", 3); f.irDims = Dims { "M", "R3", "N" }; f.ir.clear(); },
          SofaLoadResult::badImpulseResponses },
        { "Data.IR of N + 1 samples", [](SofaFixture& f) { f.dimensions.emplace_back("N1", n + 1); f.irDims = Dims { "M", "R", "N1" }; f.ir.clear(); },
          SofaLoadResult::badImpulseResponses },
        { "Data.IR as [M, N]", [](SofaFixture& f) { f.irDims = Dims { "M", "N" }; f.ir.clear(); }, SofaLoadResult::badImpulseResponses },
        { "no SourcePosition", [](SofaFixture& f) { f.positionDims.reset(); }, SofaLoadResult::badPositions },
        { "SourcePosition [M, 2]", [](SofaFixture& f) { f.positionDims = Dims { "M", "R" }; f.positions.clear(); }, SofaLoadResult::badPositions },
        { "Data.Delay [X, 2]", [](SofaFixture& f) { f.dimensions.emplace_back("X", 1); f.delayDims = Dims { "X", "R" }; f.delays = { 0, 0 }; },
          SofaLoadResult::badDelays },
        { "Data.Delay [I, 3]", [](SofaFixture& f) { f.delayDims = Dims { "I", "C" }; f.delays = { 0, 0, 0 }; }, SofaLoadResult::badDelays },
        { "Data.Delay [I]", [](SofaFixture& f) { f.delayDims = Dims { "I" }; f.delays = { 0 }; }, SofaLoadResult::badDelays },
        { "negative Data.Delay [I, 2]", [](SofaFixture& f) { f.delayDims = Dims { "I", "R" }; f.delays = { 4, -1 }; }, SofaLoadResult::badDelays },
        { "negative Data.Delay [M, 2]",
          [](SofaFixture& f) { f.delayDims = Dims { "M", "R" }; f.delayType = NC_INT; f.delays = { 0, 0, 0, 0, -2, 0 }; }, SofaLoadResult::badDelays },
        { "SourcePosition of Type polar", [](SofaFixture& f) { f.positionType = "polar"; }, SofaLoadResult::unknownPositionType },
        { "SourcePosition of an empty Type", [](SofaFixture& f) { f.positionType = ""; }, SofaLoadResult::unknownPositionType },
        { "SourcePosition in furlongs", [](SofaFixture& f) { f.positionUnits = "degree, degree, furlong"; },
          SofaLoadResult::unknownPositionUnits },
        { "SourcePosition with empty Units", [](SofaFixture& f) { f.positionUnits = ", "; }, SofaLoadResult::unknownPositionUnits },
        { "spherical SourcePosition with two units", [](SofaFixture& f) { f.positionUnits = "degree, degree"; },
          SofaLoadResult::unknownPositionUnits },
        { "spherical SourcePosition with one unit", [](SofaFixture& f) { f.positionUnits = "degree"; },
          SofaLoadResult::unknownPositionUnits },
        { "spherical SourcePosition with a length for an angle", [](SofaFixture& f) { f.positionUnits = "metre, degree, metre"; },
          SofaLoadResult::unknownPositionUnits },
        { "spherical SourcePosition with an angle for the radius", [](SofaFixture& f) { f.positionUnits = "degree, degree, radian"; },
          SofaLoadResult::unknownPositionUnits },
        { "cartesian SourcePosition in degrees", [](SofaFixture& f) { f.positionType = "cartesian"; f.positionUnits = "degree"; },
          SofaLoadResult::unknownPositionUnits },
        { "cartesian SourcePosition with four units", [](SofaFixture& f) { f.positionType = "cartesian"; f.positionUnits = "m, m, m, m"; },
          SofaLoadResult::unknownPositionUnits },
        { "cartesian SourcePosition at the centre",
          [](SofaFixture& f) { f.positionType = "cartesian"; std::fill(f.positions.begin() + 3, f.positions.begin() + 6, 0.0); },
          SofaLoadResult::badPositions },
        // Declared but never written, so the file stays small: 2^14 x 2 x (2^13 + 1) is just above 2^28.
        { "M x 2 x N above the limit",
          [](SofaFixture& f) { setLength(f, "M", 1 << 14); setLength(f, "N", (1 << 13) + 1); f.ir.clear(); f.positions.clear(); },
          SofaLoadResult::tooLarge },
    };
    // 2 × 16384 × 8193 = 268,468,224, which is 32,768 above 2^28. The compile-time check keeps the
    // last case above SofaReader::maxSamples.
    static_assert(2LL * (1 << 14) * ((1 << 13) + 1) > SofaReader::maxSamples);

    for (const auto& c : cases)
    {
        // Every case starts from a fresh valid fixture, so only its own change differs.
        SofaFixture f = validFixture(m, n);
        c.breakIt(f);
        const std::string path = write(f);
        // Keeps the declared-but-unwritten case honest: the file must stay below 1 MiB.
        ASSERT_LT(fs::file_size(path), 1u << 20) << c.name;
        HrirSet set;
        EXPECT_EQ(SofaReader::load(path.c_str(), set), c.expected) << c.name;
        expectEmpty(set, c.name);
    }
}

TEST_F(SofaReaderFixtures, RejectsWhatIsNotAFile)
{
    const fs::path text = directory / "text.sofa";
    // A plain text file named .sofa, an empty path and a missing file must all give cannotOpen.
    std::ofstream(text) << "SOFA SimpleFreeFieldHRIR, but as plain text\n";
    const std::string textPath = text.string();
    const std::string missingPath = (directory / "missing.sofa").string();
    for (const std::string& path : { std::string(), textPath, missingPath })
    {
        HrirSet set;
        EXPECT_EQ(SofaReader::load(path.c_str(), set), SofaLoadResult::cannotOpen) << '"' << path << '"';
        expectEmpty(set, path);
    }
}

TEST_F(SofaReaderFixtures, FailedLoadEmptiesASetThatHeldData)
{
    HrirSet set;
    // A good load first fills the set, so the failed load that follows must clear data, not just
    // leave a new set empty.
    ASSERT_EQ(SofaReader::load(write(validFixture(2, 4), "good.sofa").c_str(), set), SofaLoadResult::ok);
    ASSERT_TRUE(set.loaded);

    SofaFixture broken = validFixture(2, 4);
    broken.positionDims.reset();
    EXPECT_EQ(SofaReader::load(write(broken, "broken.sofa").c_str(), set), SofaLoadResult::badPositions);
    expectEmpty(set, "after a failed load");
}

TEST_F(SofaReaderFixtures, ReadsLayoutPositionsAndRateWithEarsInFileOrder)
{
    constexpr int m = 4;
    // 60000 samples per response, so the reader must not cap or cut the length.
    SofaFixture f = validFixture(m, 60000);
    f.rate = { 44100.0 };
    // A 500-character Conventions is still accepted, and a NUL counted in the length is ignored.
    f.conventions = "SOFA" + std::string(496, ' ');
    // std::string(ptr, 20) keeps the terminating NUL as a twentieth character, stored in the
    // attribute.
    f.sofaConventions = std::string("SimpleFreeFieldHRIR", 20);
    HrirSet set;
    ASSERT_EQ(SofaReader::load(write(f).c_str(), set), SofaLoadResult::ok);

    EXPECT_TRUE(set.loaded);
    EXPECT_EQ(set.measurementCount, m);
    EXPECT_EQ(set.irLength, 60000);
    EXPECT_EQ(set.sampleRate, 44100);
    ASSERT_EQ(set.ir.size(), std::size_t { m } * 2 * 60000);
    for (int i = 0; i < m; ++i)
    {
        const auto mi = static_cast<std::size_t>(i);
        EXPECT_FLOAT_EQ(set.azimuth[mi], 10.0f * i + 5.0f) << i;
        EXPECT_FLOAT_EQ(set.elevation[mi], 2.0f * i - 3.0f) << i;
        EXPECT_FLOAT_EQ(set.radius[mi], 1.5f + i) << i;
        EXPECT_EQ(set.delays[2 * mi], 0) << "no Data.Delay gives zeros, measurement " << i;
        EXPECT_EQ(set.delays[2 * mi + 1], 0) << "no Data.Delay gives zeros, measurement " << i;
        for (int ear = 0; ear < 2; ++ear)
            for (int k : { 0, 1, 59999 })
                EXPECT_EQ(set.ir[(mi * 2 + static_cast<std::size_t>(ear)) * 60000 + static_cast<std::size_t>(k)], testResponse(i, ear, k))
                    << "measurement " << i << " ear " << ear << " sample " << k;
    }
}

TEST_F(SofaReaderFixtures, ReadsDelaysPerSetOrPerMeasurement)
{
    struct Case
    {
        const char* name;
        Dims dims;
        nc_type type;
        std::vector<double> values;
        std::vector<std::int32_t> expected; // [M][2]
    };
    // A delay per set, [I, 2], is repeated for each of the three measurements. A delay per
    // measurement, [M, 2], is taken as it stands. Both integer and double storage are read.
    const std::vector<Case> cases {
        { "[I, 2] as double", { "I", "R" }, NC_DOUBLE, { 3, 5 }, { 3, 5, 3, 5, 3, 5 } },
        { "[I, 2] as int", { "I", "R" }, NC_INT, { 7, 0 }, { 7, 0, 7, 0, 7, 0 } },
        { "[M, 2] as int", { "M", "R" }, NC_INT, { 1, 2, 3, 4, 5, 6 }, { 1, 2, 3, 4, 5, 6 } },
        { "[M, 2] as double", { "M", "R" }, NC_DOUBLE, { 0, 9, 8, 0, 40, 41 }, { 0, 9, 8, 0, 40, 41 } },
    };
    for (const auto& c : cases)
    {
        SofaFixture f = validFixture(3, 4);
        f.delayDims = c.dims;
        f.delayType = c.type;
        f.delays = c.values;
        HrirSet set;
        ASSERT_EQ(SofaReader::load(write(f).c_str(), set), SofaLoadResult::ok) << c.name;
        EXPECT_EQ(set.delays, c.expected) << c.name;
    }
}

TEST_F(SofaReaderFixtures, MovesNegativeAzimuthsUpByOneTurn)
{
    SofaFixture f = validFixture(4, 4);
    // Only negative azimuths get one turn added. -90 becomes 270, -400 becomes -40, and 370 stays
    // as it is.
    const double azimuths[] = { -90.0, -400.0, 0.0, 370.0 };
    const float expected[] = { 270.0f, -40.0f, 0.0f, 370.0f };
    for (std::size_t i = 0; i < 4; ++i)
        f.positions[3 * i] = azimuths[i];
    HrirSet set;
    ASSERT_EQ(SofaReader::load(write(f).c_str(), set), SofaLoadResult::ok);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(set.azimuth[i], expected[i]) << "azimuth " << azimuths[i];
}

// The unit vector of a loaded position, to compare directions whatever the azimuth's turn.
std::array<double, 3> directionOf(const HrirSet& set, std::size_t i)
{
    // Builds the unit vector from azimuth and elevation. Directions can then be compared even
    // where two azimuths differ by a turn or mean nothing at a pole.
    const double az = set.azimuth[i] * pi / 180.0;
    const double el = set.elevation[i] * pi / 180.0;
    return { std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el) };
}

TEST_F(SofaReaderFixtures, ReadsEveryPositionFrameAsItsSphericalTwin)
{
    // Azimuth, elevation in degrees and radius in metres: the poles, below the horizon, from
    // -180 and from 0, and a radius other than 1.
    const std::vector<std::array<double, 3>> spherical {
        { 0.0, 0.0, 1.2 }, { 90.0, 0.0, 1.2 }, { -90.0, 10.0, 1.2 }, { 135.0, -40.0, 1.95 },
        { 225.0, 60.0, 0.5 }, { 30.0, 90.0, 3.0 }, { 0.0, -90.0, 1.0 }, { 359.0, 1.0, 1.2 },
    };
    // Eight measurements, one per spherical position above.
    const std::size_t m = spherical.size();
    using Text = std::optional<std::string>;
    // Builds a fixture whose positions are the spherical list converted by convert, with the given
    // Type and Units. A nullopt leaves that attribute out.
    const auto twin = [&](Text type, Text units, const std::function<std::array<double, 3>(std::array<double, 3>)>& convert) {
        SofaFixture f = validFixture(m, 8);
        f.positions.clear();
        for (const auto& p : spherical)
        {
            const auto q = convert(p);
            f.positions.insert(f.positions.end(), q.begin(), q.end());
        }
        f.positionType = type;
        f.positionUnits = units;
        return f;
    };
    const auto same = [](std::array<double, 3> p) { return p; };
    // Angles in radians, radius unchanged.
    const auto radians = [](std::array<double, 3> p) { return std::array<double, 3> { p[0] * pi / 180.0, p[1] * pi / 180.0, p[2] }; };
    // Cartesian coordinates scaled by perMetre. With 1000 for millimetres, {0, 0, 1.2} becomes
    // (1200, 0, 0).
    const auto cartesianIn = [](double perMetre) {
        return [perMetre](std::array<double, 3> p) {
            const double az = p[0] * pi / 180.0, el = p[1] * pi / 180.0;
            return std::array<double, 3> { perMetre * p[2] * std::cos(el) * std::cos(az), perMetre * p[2] * std::cos(el) * std::sin(az),
                                           perMetre * p[2] * std::sin(el) };
        };
    };

    HrirSet reference;
    // The reference gives every unit explicitly in the reader's own frame. Every twin must load to
    // the same set.
    ASSERT_EQ(SofaReader::load(write(twin("spherical", "degree, degree, metre", same), "reference.sofa").c_str(), reference),
              SofaLoadResult::ok);
    struct Case
    {
        const char* name;
        SofaFixture fixture;
    };
    const std::vector<Case> cases {
        { "no Type or Units", twin(std::nullopt, std::nullopt, same) },
        { "plurals and American spelling", twin("spherical", "degrees, degrees, meters", same) },
        { "units between spaces", twin("spherical", " deg  deg\tm ", same) },
        { "radians", twin("spherical", "radian, rad, metre", radians) },
        { "cartesian in metres", twin("cartesian", "metre", cartesianIn(1.0)) },
        { "cartesian without Units", twin("cartesian", std::nullopt, cartesianIn(1.0)) },
        { "cartesian, one unit per column", twin("Cartesian", "m, m, m", cartesianIn(1.0)) },
        { "cartesian in millimetres", twin("cartesian", "millimetre", cartesianIn(1000.0)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HrirSet set;
        ASSERT_EQ(SofaReader::load(write(c.fixture).c_str(), set), SofaLoadResult::ok);
        ASSERT_EQ(set.measurementCount, reference.measurementCount);
        EXPECT_EQ(set.irLength, reference.irLength);
        EXPECT_EQ(set.sampleRate, reference.sampleRate);
        EXPECT_EQ(set.ir, reference.ir);
        EXPECT_EQ(set.delays, reference.delays);
        for (std::size_t i = 0; i < m; ++i)
        {
            // Whatever the frame, the azimuth lands in [0, 360). The reference's -90 must come
            // back as 270.
            EXPECT_GE(set.azimuth[i], 0.0f) << "measurement " << i;
            EXPECT_LT(set.azimuth[i], 360.0f) << "measurement " << i;
            // The radius comes back in metres, from millimetres or cartesian input alike.
            EXPECT_NEAR(set.radius[i], spherical[i][2], 1e-5) << "measurement " << i;
            const auto got = directionOf(set, i);
            const auto expected = directionOf(reference, i);
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], expected[k], 1e-6) << "measurement " << i << ", axis " << k;
        }
    }
    // The reference itself is read as written: degrees, with the azimuth in one turn.
    EXPECT_FLOAT_EQ(reference.azimuth[2], 270.0f);
    EXPECT_FLOAT_EQ(reference.elevation[3], -40.0f);
    EXPECT_FLOAT_EQ(reference.radius[3], 1.95f);
}

TEST_F(SofaReaderFixtures, ScalesDownOnlyAPeakAboveOne)
{
    struct Case
    {
        double peak;
        float divisor;
    };
    // A peak of 2.5 or -2.5 divides every sample by 2.5. A peak of 0.8 leaves the samples as they
    // are.
    for (const Case c : { Case { 2.5, 2.5f }, Case { -2.5, 2.5f }, Case { 0.8, 1.0f } })
    {
        SofaFixture f = validFixture(2, 16);
        // With 16 taps per ear, index 21 is measurement 0, ear 1, tap 5.
        f.ir[21] = c.peak; // every other sample is at most 0.5
        HrirSet set;
        ASSERT_EQ(SofaReader::load(write(f).c_str(), set), SofaLoadResult::ok) << "peak " << c.peak;
        ASSERT_EQ(set.ir.size(), f.ir.size());
        for (std::size_t i = 0; i < f.ir.size(); ++i)
            ASSERT_FLOAT_EQ(set.ir[i], static_cast<float>(f.ir[i]) / c.divisor) << "peak " << c.peak << ", sample " << i;
    }
}

// ---- Real files against libmysofa -------------------------------------------------------

struct MysofaDeleter
{
    // Lets unique_ptr hand the libmysofa set back to mysofa_free.
    void operator()(MYSOFA_HRTF* hrtf) const { mysofa_free(hrtf); }
};

void compareWithMysofa(const fs::path& file)
{
    HrirSet set;
    ASSERT_EQ(SofaReader::load(file.string().c_str(), set), SofaLoadResult::ok);
    int error = 0;
    // The same file read on its own by libmysofa, as the reference.
    const std::unique_ptr<MYSOFA_HRTF, MysofaDeleter> reference(mysofa_load(file.string().c_str(), &error));
    ASSERT_EQ(error, MYSOFA_OK);
    ASSERT_TRUE(reference);

    const MYSOFA_HRTF& h = *reference;
    // Only two receivers fit the HrirSet layout.
    ASSERT_EQ(h.R, 2u);
    ASSERT_EQ(set.measurementCount, static_cast<int>(h.M));
    ASSERT_EQ(set.irLength, static_cast<int>(h.N));
    // The set keeps an integer rate, so the reference rate is rounded.
    EXPECT_EQ(set.sampleRate, std::lround(h.DataSamplingRate.values[0]));
    EXPECT_TRUE(set.loaded);

    const std::size_t m = h.M;
    const std::size_t samples = m * 2 * h.N;
    ASSERT_EQ(h.SourcePosition.elements, m * 3);
    ASSERT_EQ(h.DataIR.elements, samples);
    ASSERT_EQ(set.ir.size(), samples);
    // Delays are either one pair for the whole set or one pair per measurement. The loop below
    // picks the matching value.
    ASSERT_TRUE(h.DataDelay.elements == 2 || h.DataDelay.elements == 2 * m) << h.DataDelay.elements;

    for (std::size_t i = 0; i < m; ++i)
    {
        const float* p = h.SourcePosition.values + 3 * i;
        // libmysofa's azimuth gets the same one-turn shift the reader applies to negative values.
        const float azimuth = p[0] < 0.0f ? p[0] + 360.0f : p[0];
        ASSERT_FLOAT_EQ(set.azimuth[i], azimuth) << "measurement " << i;
        ASSERT_FLOAT_EQ(set.elevation[i], p[1]) << "measurement " << i;
        ASSERT_FLOAT_EQ(set.radius[i], p[2]) << "measurement " << i;
        for (std::size_t ear = 0; ear < 2; ++ear)
        {
            const float delay = h.DataDelay.elements == 2 ? h.DataDelay.values[ear] : h.DataDelay.values[2 * i + ear];
            ASSERT_EQ(static_cast<float>(set.delays[2 * i + ear]), delay) << "measurement " << i << " ear " << ear;
        }
    }

    float peak = 0.0f;
    for (std::size_t i = 0; i < samples; ++i)
        peak = std::max(peak, std::fabs(h.DataIR.values[i]));
    // A peak above 1 scales every sample down by it. For example, a peak of 1.6 divides every
    // sample by 1.6; otherwise the divisor is 1.
    const float divisor = peak > 1.0f ? peak : 1.0f;
    // The tolerance is one part in a million of the largest scaled sample, which is at most 1.
    const float tolerance = 1e-6f * peak / divisor;
    for (std::size_t i = 0; i < samples; ++i)
        ASSERT_NEAR(set.ir[i], h.DataIR.values[i] / divisor, tolerance) << "sample " << i << " (measurement "
                                                                        << i / (2 * h.N) << ")";
}

TEST(SofaReaderRealFiles, EveryFileMatchesLibmysofa)
{
    const fs::path data(VORLAN_TEST_DATA_DIR);
    std::set<std::string> found;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().extension() == ".sofa")
        {
            files.push_back(entry.path());
            // The stems are collected to check that the three named files are present, alongside
            // whatever else the folder holds.
            found.insert(entry.path().stem().string());
        }
    for (const char* name : { "MIT_KEMAR_normal_pinna", "FABIAN_hrirs_pyfar", "LISTEN_1002_IRC_1002_C_HRIR" })
        EXPECT_EQ(found.count(name), 1u) << name << ".sofa is missing from the test data";

    // Sorted so the files are checked in the same order on every run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.filename().string());
        compareWithMysofa(file);
    }
}
} // namespace

TEST(SofaReaderRegressions, HostileFilesFoundByFuzzingAreRefused)
{
    const std::filesystem::path folder = std::filesystem::path(VORLAN_FUZZ_REGRESSIONS_DIR) / "sofa";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        vorlan::HrirSet set;
        // Any refusal passes, but the set must be left empty.
        EXPECT_NE(vorlan::SofaReader::load(entry.path().c_str(), set), vorlan::SofaLoadResult::ok) << entry.path();
        EXPECT_EQ(set.measurementCount, 0) << entry.path();
        EXPECT_TRUE(set.ir.empty()) << entry.path();
        ++files;
    }
    // At least two kept files, so an empty folder fails instead of passing.
    EXPECT_GE(files, 2);

    vorlan::HrirSet set;
    EXPECT_EQ(vorlan::SofaReader::load("http://127.0.0.1:9/set.sofa", set), vorlan::SofaLoadResult::cannotOpen)
        << "only local files are opened";
}
