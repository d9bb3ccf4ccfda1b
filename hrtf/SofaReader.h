#pragma once

#include "engine/HrirSet.h"

namespace vorlan
{
/** Why a SOFA file was or was not read. */
enum class SofaLoadResult
{
    ok,
    cannotOpen,           // missing, unreadable, or not netCDF/HDF5
    missingDimensions,    // no "M" or "N", or one of them is 0
    notSofa,              // "Conventions" missing, too long or not starting with "SOFA"
    wrongConvention,      // "SOFAConventions" is not "SimpleFreeFieldHRIR"
    badSamplingRate,      // "Data.SamplingRate" missing, unreadable or not a single value
    badImpulseResponses,  // "Data.IR" missing, unreadable or not [M, 2, N]
    badPositions,         // "SourcePosition" missing, unreadable, not [M, 3], or a cartesian point at the centre
    unknownPositionType,  // its Type is neither "spherical" nor "cartesian"
    unknownPositionUnits, // its Units are not the angles and lengths that Type needs
    badDelays,            // "Data.Delay" not [I, 2] or [M, 2], unreadable, or negative
    tooLarge,             // more samples than the reader accepts
    outOfMemory,
    readerMissing,        // the reader program could not be started
    readerFailed,         // the reader program crashed or gave up without an answer
    readerTimedOut,       // the reader program took longer than its time limit and was stopped
    malformedAnswer       // the reader program answered something that is not a checked set
};

/** Reads SOFA files of the convention "SimpleFreeFieldHRIR" through netCDF. */
class SofaReader
{
public:
    /** The largest M x 2 x N the reader accepts: 2^28 samples, 1 GiB of floats. */
    static constexpr long long maxSamples = 1LL << 28;

    /** Fills `set` from the file (UTF-8 path). Receiver 0 is the left ear. Positions come out
        as azimuth and elevation in degrees and radius in metres, whatever the file's Type and
        Units (a position without them is spherical in degrees and metres). On any failure
        the set is left empty. Runs on the caller's thread; never the audio thread. Loads
        from several threads wait for each other, since netCDF is not thread-safe. */
    [[nodiscard]] static SofaLoadResult load(const char* path, HrirSet& set);
};
} // namespace vorlan
