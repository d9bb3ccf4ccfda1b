// The SOFA reader program: reads one file with the in-process reader and sends the set, or
// why it could not be read, to its standard output (SofaAnswer). It runs in a process of
// its own so that faults of netCDF and HDF5 on damaged files never reach the host.
//
//   vorlan-sofa-reader <time limit in ms> <path>

#include "SofaAnswer.h"
#include "SofaReader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#ifdef VORLAN_SANITIZED_BUILD
// The process ends right after its answer, so what it leaks costs nothing; netCDF's and
// HDF5's own leaks would otherwise turn every answer into a failed exit.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv)
{
    if (argc != 3)
        return EXIT_FAILURE;

    // The loading side stops the reader at the limit; this covers a loading side that died.
    const long limitMs = std::strtol(argv[1], nullptr, 10);
    if (limitMs <= 0)
        return EXIT_FAILURE;
    constexpr long longestAlarmSeconds = 24 * 3600;
    alarm(static_cast<unsigned>(std::min(limitMs / 1000 + 1, longestAlarmSeconds)));

    vorlan::HrirSet set;
    const auto result = vorlan::SofaReader::load(argv[2], set);
    return vorlan::SofaAnswer::write(STDOUT_FILENO, result, set) ? EXIT_SUCCESS : EXIT_FAILURE;
}
