// Restores arbitrary bytes as a saved state, then saves again: hosts hand plug-ins whatever
// a project file holds.
#include "processor/LumethAudioProcessor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One instance for the whole run: a state restored over an earlier one is what hosts do
    // when switching presets, and building the renderer per input would dominate the run.
    static vorlan::LumethAudioProcessor processor;

    processor.setStateInformation(data, static_cast<int>(size));
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);

    // Whatever was restored, the saved block keeps the layout hosts rely on: "VC2!", the
    // text's length, the text, one zero byte.
    const auto* bytes = static_cast<const std::uint8_t*>(saved.getData());
    if (saved.getSize() < 9 || std::memcmp(bytes, "VC2!", 4) != 0)
        std::abort();
    const std::uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<std::uint32_t>(bytes[7]) << 24);
    if (saved.getSize() != 8 + static_cast<std::size_t>(length) + 1 || bytes[saved.getSize() - 1] != 0)
        std::abort();
    return 0;
}
