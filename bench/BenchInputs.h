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
} // namespace vorlan::bench
