#pragma once

#include "engine/RenderConstants.h"
#include "hrtf/SofaReader.h"

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vorlan::bench
{
using BFormat = std::array<std::vector<float>, numAmbiChannels>;

/** `length` samples per channel, drawn from `value` with a generator seeded by `seed`, one
    channel after the other: the same seed gives the same input on every run. */
template <typename Distribution>
BFormat randomBFormat(unsigned seed, int length, Distribution value)
{
    std::mt19937 generator(seed);
    BFormat input;
    for (auto& channel : input)
    {
        channel.resize(static_cast<std::size_t>(length));
        for (float& x : channel)
            x = value(generator);
    }
    return input;
}

/** Reads the measured set a bench runs on; says so on stderr when it cannot. */
inline bool readBenchSet(const std::string& path, HrirSet& set)
{
    if (SofaReader::load(path.c_str(), set) == SofaLoadResult::ok)
        return true;
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
}

/** The set named as the first argument, or else `defaultPath`, read and described on stdout. */
inline bool readCommandLineSet(int argc, char** argv, const char* defaultPath, HrirSet& set)
{
    const std::string path = argc > 1 ? argv[1] : defaultPath;
    if (!readBenchSet(path, set))
        return false;
    std::printf("%s: M=%d N=%d at %d Hz\n", path.c_str(), set.measurementCount, set.irLength, set.sampleRate);
    return true;
}
} // namespace vorlan::bench
