#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
enum class DroppedFileKind
{
    sofa,         // an HRTF set for the SOFA reader
    headphoneEq,  // anything else that can be read: the EQ loader accepts or refuses it
    none          // nothing that can be read, and not named as a SOFA file
};

/** What a file dropped on the window is, by its first bytes: SOFA files are netCDF, whose
    files begin with the HDF5 signature (at 0, or after a user block of 512, 1024 or 2048
    bytes) or the classic "CDF" one. A file that cannot be read counts as a SOFA file if its
    name says so, so that the drop zone can say it could not be loaded. Message thread. */
DroppedFileKind kindOfDroppedFile(const juce::String& path);
} // namespace vorlan
