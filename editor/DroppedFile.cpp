/*
 * Classifies a dropped file by its first bytes. isNetcdf probes the HDF5 signature at each allowed
 * user-block offset and then the two classic CDF signatures at the start, all through one open
 * stream that each probe seeks and reads.
 */
#include "DroppedFile.h"

#include <cstring>

namespace vorlan
{
namespace
{
constexpr char hdf5Signature[] = "\x89HDF\r\n\x1a\n";
constexpr int hdf5SignatureBytes = 8;
constexpr juce::int64 hdf5SignatureOffsets[] = { 0, 512, 1024, 2048 };

// Reads into a buffer of hdf5SignatureBytes, so `bytes` must not exceed it. A failed seek or a
// short read counts as no match.
bool startsWith(juce::FileInputStream& in, juce::int64 offset, const char* signature, int bytes)
{
    char read[hdf5SignatureBytes] {};
    return in.setPosition(offset) && in.read(read, bytes) == bytes && std::memcmp(read, signature, static_cast<std::size_t>(bytes)) == 0;
}

bool isNetcdf(juce::FileInputStream& in)
{
    for (const auto offset : hdf5SignatureOffsets)
        if (startsWith(in, offset, hdf5Signature, hdf5SignatureBytes))
            return true;
    return startsWith(in, 0, "CDF\x01", 4) || startsWith(in, 0, "CDF\x02", 4);
}
} // namespace

DroppedFileKind kindOfDroppedFile(const juce::String& path)
{
    const juce::File file(path);
    juce::FileInputStream in(file);
    // A readable file that is not netCDF goes to the EQ loader, which accepts or refuses it.
    if (path.isNotEmpty() && file.existsAsFile() && in.openedOk())
        return isNetcdf(in) ? DroppedFileKind::sofa : DroppedFileKind::headphoneEq;
    // The letter case must match, as the file is opened by this exact name.
    return path.endsWith(".sofa") ? DroppedFileKind::sofa : DroppedFileKind::none;
}
} // namespace vorlan
