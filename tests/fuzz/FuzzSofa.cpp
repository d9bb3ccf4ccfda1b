// Feeds arbitrary bytes to the SOFA reader. netCDF opens files only, so each input is
// written to one file per process, overwritten on every run.
//
// fuzz-sofa loads through the reader program, as the plug-in does: no input may crash or
// hang the loading side, whatever happens to netCDF and HDF5 in the reader. fuzz-sofa-reader
// (VORLAN_FUZZ_IN_PROCESS) runs the reader's own code in-process, so that its coverage guides
// the search and its faults are seen; there faults inside the libraries are expected.
#ifdef VORLAN_FUZZ_IN_PROCESS
#include "hrtf/SofaReader.h"
#else
#include "hrtf/SofaReaderProcess.h"
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
const std::string& scratchPath()
{
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/vorlan-fuzz-sofa-"
             + std::to_string(static_cast<long>(getpid())) + ".sofa";
    }();
    return path;
}

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void removeScratchFile()
{
    std::remove(scratchPath().c_str());
}

vorlan::SofaLoadResult load(const char* path, vorlan::HrirSet& set)
{
#ifdef VORLAN_FUZZ_IN_PROCESS
    return vorlan::SofaReader::load(path, set);
#else
    static const vorlan::SofaReaderProcess reader;
    const auto status = reader.load(path, set);
    if (status == vorlan::SofaLoadResult::readerMissing)
        std::abort();  // every input would read as harmless
    return status;
#endif
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::atexit(removeScratchFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!writeFile(scratchPath(), data, size))
        std::abort();  // a full /tmp would otherwise read as "every input is harmless"

    vorlan::HrirSet set;
    const auto status = load(scratchPath().c_str(), set);

    // The reader's contract: a set is either complete and consistent, or empty.
    if (status == vorlan::SofaLoadResult::ok)
    {
        const auto m = static_cast<std::size_t>(set.measurementCount);
        const auto n = static_cast<std::size_t>(set.irLength);
        if (!set.loaded || m == 0 || n == 0 || set.sampleRate <= 0 || set.ir.size() != 2 * m * n
            || set.delays.size() != 2 * m || set.azimuth.size() != m || set.elevation.size() != m
            || set.radius.size() != m)
            std::abort();
        // The set promises |sample| <= 1: a NaN or infinity would reach the headphones.
        for (const float sample : set.ir)
            if (!(std::fabs(sample) <= 1.0f))
                std::abort();
    }
    else if (set.loaded || !set.ir.empty() || set.measurementCount != 0)
    {
        std::abort();
    }
    return 0;
}
