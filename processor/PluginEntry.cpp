#include "LumethAudioProcessor.h"

// The entry every plug-in wrapper calls to create an instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vorlan::LumethAudioProcessor();
}
