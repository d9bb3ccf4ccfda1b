#pragma once

#include "SofaReader.h"

#include <chrono>

namespace vorlan
{
/** What the SOFA reader program sends back through its standard output: a fixed header
    (marker, format version, result, N, rate, M), then for a read set its delays [M][2]
    (int32), azimuth, elevation, radius [M] and responses [M][2][N] (float), then the end of
    the stream. Both sides are built together, so values travel in the machine's own layout. */
class SofaAnswer
{
public:
    /** Writes the answer for a finished load; the set is sent only when the result is ok.
        False if the stream could not take it all. Reader program side. */
    [[nodiscard]] static bool write(int fd, SofaLoadResult result, const HrirSet& set);

    /** Reads and checks an answer until the end of the stream or the deadline, whichever
        comes first. A read set has the sizes its header gives, at most SofaReader::maxSamples
        samples, finite samples within [-1, 1] and no negative delay; anything else, a
        truncated stream or bytes after the end is malformedAnswer. readerTimedOut when the
        deadline passes first. On any failure the set is left empty. Loading side. */
    [[nodiscard]] static SofaLoadResult read(int fd, std::chrono::steady_clock::time_point deadline, HrirSet& set);
};
} // namespace vorlan
