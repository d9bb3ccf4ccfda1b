#include "HostParameter.h"

#include "LumethAudioProcessor.h"
#include "ParameterTable.h"

namespace vorlan
{
namespace
{
constexpr int parameterVersionHint = 1;
}

HostParameter::HostParameter(LumethAudioProcessor& owner, int tableIndex)
    : juce::AudioProcessorParameterWithID(juce::ParameterID { parameterTable[tableIndex].id, parameterVersionHint },
                                          parameterTable[tableIndex].name),
      processor(owner),
      index(tableIndex)
{
}

float HostParameter::getValue() const
{
    return processor.getParameter(index);
}

void HostParameter::setValue(float newValue)
{
    processor.setParameter(index, newValue);
}

float HostParameter::getDefaultValue() const
{
    return parameterTable[index].defaultValue;
}

juce::String HostParameter::getText(float value, int maximumStringLength) const
{
    return LumethAudioProcessor::formatParameterValue(value).substring(0, maximumStringLength);
}

float HostParameter::getValueForText(const juce::String& text) const
{
    return text.getFloatValue();
}
} // namespace vorlan
