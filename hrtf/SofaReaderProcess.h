#pragma once

#include "SofaReader.h"

#include <string>

namespace vorlan
{
/** Reads SOFA files in a process of their own: the reader program (helperName), shipped
    beside the plug-in library in its bundle and beside the programs. netCDF and HDF5 have
    faults of their own on damaged files; there they cost only that process, never the host.

    The program is started with the time limit and the path, and sends the set back through
    a pipe (SofaAnswer). If it crashes, runs out of time (it is then killed) or answers
    anything but a checked set, the file is refused. Blocks the calling thread for as long as
    the read takes: never the audio thread. Several threads may load at once. */
class SofaReaderProcess
{
public:
    static constexpr const char* helperName = "vorlan-sofa-reader";
    static constexpr int defaultTimeLimitMs = 10000;  // the largest sets read in well under a second

    /** Uses the reader program beside the module (plug-in library or program) that holds
        this code, found through the address of its own code: not through PATH or the
        working folder. */
    SofaReaderProcess();

    /** Uses the given reader program and time limit. */
    SofaReaderProcess(std::string helperPath, int timeLimitMs);

    /** Fills `set` from the file (UTF-8 path). On any failure the set is left empty. */
    [[nodiscard]] SofaLoadResult load(const char* path, HrirSet& set) const;

    /** The reader program this instance starts (empty if the module's folder is unknown). */
    const std::string& helperPath() const noexcept { return helper; }

    /** The folder of the module holding this code, without a trailing slash; empty if it
        cannot be told. */
    static std::string moduleFolder();

private:
    std::string helper;
    int timeLimitMs;
};
} // namespace vorlan
