#include "pipeline/ParametricEqFile.h"

#include <gtest/gtest.h>

#include <string>

using namespace vorlan;

TEST(ParametricEqFile, ReadsPreampsAndFiltersWithTheirLines)
{
    // Every line here must be accepted: mixed CRLF and LF endings, leading bytes before a comment,
    // a blank line, lower-case keywords, a unit joined to its number, a filter without a number, a
    // space before a colon, and a colon with no space after it.
    const std::string text = "\xEF\xBB\xBF# exported correction\r\n"
                             "Preamp: -6.2 dB\r\n"
                             "\r\n"
                             "Filter 1: ON PK Fc 105 Hz Gain 4.2 dB Q 0.70\r\n"
                             "Filter 2: OFF PK Fc 3000 Hz Gain 9 dB Q 2\n"
                             "filter 3: on lsc fc 80 hz gain -1.5db q 0.71\n"
                             "Filter: ON HP Fc 20 Hz\n"
                             "Filter 10 : ON HS Fc 9000 Hz Gain +2 dB\n"
                             "Preamp:-1 dB\n";
    const auto parsed = ParametricEqFile::parse(text);
    ASSERT_TRUE(parsed.status.ok()) << static_cast<int>(parsed.status.error) << " at line " << parsed.status.line;
    // -6.2 and -1 add up to -7.2, even though the second Preamp line comes after the filters.
    EXPECT_DOUBLE_EQ(parsed.eq.preampDb, -7.2) << "preamps add up";
    ASSERT_EQ(parsed.eq.bands.size(), 4u) << "the OFF filter is skipped";

    const auto& peak = parsed.eq.bands[0];
    EXPECT_EQ(peak.type, EqFilterType::peak);
    EXPECT_DOUBLE_EQ(peak.frequencyHz, 105.0);
    EXPECT_DOUBLE_EQ(peak.gainDb, 4.2);
    EXPECT_DOUBLE_EQ(peak.q, 0.70);
    EXPECT_EQ(peak.line, 4);

    EXPECT_EQ(parsed.eq.bands[1].type, EqFilterType::lowShelf);
    EXPECT_DOUBLE_EQ(parsed.eq.bands[1].gainDb, -1.5) << "a unit against the number";
    EXPECT_EQ(parsed.eq.bands[1].line, 6);
    EXPECT_EQ(parsed.eq.bands[2].type, EqFilterType::highPass);
    // A high-pass without Q gets 1/√2, about 0.70710678.
    EXPECT_NEAR(parsed.eq.bands[2].q, 0.70710678, 1e-8) << "a high-pass without Q is a Butterworth";
    EXPECT_DOUBLE_EQ(parsed.eq.bands[2].gainDb, 0.0);
    EXPECT_EQ(parsed.eq.bands[3].type, EqFilterType::highShelf);
    EXPECT_DOUBLE_EQ(parsed.eq.bands[3].gainDb, 2.0);
    EXPECT_EQ(parsed.eq.bands[3].line, 8);
}

TEST(ParametricEqFile, RefusesEveryKindOfBadFileNamingTheLine)
{
    struct Case
    {
        const char* name;
        std::string text;
        EqLoadError error;
        int line;
    };
    const std::string good = "Preamp: -3 dB\nFilter 1: ON PK Fc 1000 Hz Gain 3 dB Q 1\n";
    const Case cases[] = {
        { "unknown type", good + "Filter 2: ON XYZ Fc 100 Hz Gain 1 dB Q 1\n", EqLoadError::unknownFilterType, 3 },
        { "band-pass is not offered", good + "Filter 2: ON BP Fc 100 Hz Q 1\n", EqLoadError::unknownFilterType, 3 },
        { "peak without Q", good + "Filter 2: ON PK Fc 100 Hz Gain 1 dB\n", EqLoadError::missingField, 3 },
        { "peak without gain", "Filter 1: ON PK Fc 100 Hz Q 1\n", EqLoadError::missingField, 1 },
        { "no frequency", "Filter 1: ON LP Q 0.7\n", EqLoadError::missingField, 1 },
        { "no ON or OFF", "Filter 1: PK Fc 100 Hz Gain 1 dB Q 1\n", EqLoadError::missingField, 1 },
        { "a key without its value", "Filter 1: ON PK Fc 100 Hz Gain 1 dB Q\n", EqLoadError::missingField, 1 },
        { "empty preamp", "Preamp:\n", EqLoadError::missingField, 1 },
        { "Q of zero", good + "\nFilter 2: ON PK Fc 100 Hz Gain 1 dB Q 0\n", EqLoadError::nonPositiveQ, 4 },
        { "negative Q", "Filter 1: ON HS Fc 100 Hz Gain 1 dB Q -0.5\n", EqLoadError::nonPositiveQ, 1 },
        { "zero frequency", "Filter 1: ON PK Fc 0 Hz Gain 1 dB Q 1\n", EqLoadError::nonPositiveFrequency, 1 },
        { "not a number", "Filter 1: ON PK Fc 1k Hz Gain 1 dB Q 1\n", EqLoadError::badNumber, 1 },
        { "not finite", "Preamp: nan dB\n", EqLoadError::badNumber, 1 },
        { "absurd gain", "Filter 1: ON PK Fc 100 Hz Gain 400 dB Q 1\n", EqLoadError::gainOutOfRange, 1 },
        { "absurd preamp", "Preamp: -90 dB\n", EqLoadError::gainOutOfRange, 1 },
        { "an unknown key", "Filter 1: ON PK Fc 100 Hz Gain 1 dB BW Oct 1\n", EqLoadError::notAnEqLine, 1 },
        { "a command this EQ does not follow", good + "Channel: L\n", EqLoadError::notAnEqLine, 3 },
        { "prose", "This is a letter, not an EQ.\n", EqLoadError::notAnEqLine, 1 },
        { "only comments", "# nothing here\n\n", EqLoadError::noEq, 0 },
        { "empty", "", EqLoadError::noEq, 0 },
        { "binary junk", std::string("Preamp: -3 dB\n\0\x01\x02junk", 20), EqLoadError::notText, 0 },
        { "broken UTF-8", "Preamp: -3 dB # \xC3\n", EqLoadError::notText, 0 },
    };
    for (const auto& c : cases)
    {
        const auto parsed = ParametricEqFile::parse(c.text);
        EXPECT_EQ(parsed.status.error, c.error) << c.name;
        EXPECT_EQ(parsed.status.line, c.line) << c.name;
    }

    // This builds maxEqFilters + 1 enabled filters on consecutive lines. The error must name the
    // first filter over the limit, whose line number is maxEqFilters + 1.
    std::string many;
    for (int i = 1; i <= maxEqFilters + 1; ++i)
        many += "Filter " + std::to_string(i) + ": ON PK Fc 1000 Hz Gain 1 dB Q 1\n";
    const auto tooMany = ParametricEqFile::parse(many);
    EXPECT_EQ(tooMany.status.error, EqLoadError::tooManyFilters);
    EXPECT_EQ(tooMany.status.line, maxEqFilters + 1);
}
