#include "HostParameter.h"

#include "ParameterTable.h"
#include "StateBlock.h"

namespace vorlan
{
namespace
{
// Hosts match saved automation by these IDs: they must never change.
constexpr int parameterVersionHint = 1;
}

HostParameter::HostParameter(int tableIndex, std::atomic<bool>& changed)
    : juce::AudioProcessorParameterWithID(juce::ParameterID { parameterTable[tableIndex].id, parameterVersionHint },
                                          parameterTable[tableIndex].name),
      index(tableIndex),
      value(parameterTable[tableIndex].defaultValue),
      changedFlag(changed)
{
}

void HostParameter::setValue(float newValue)
{
    value.store(newValue, std::memory_order_relaxed);
    changedFlag.store(true, std::memory_order_release);
}

float HostParameter::getDefaultValue() const
{
    return parameterTable[index].defaultValue;
}

juce::String HostParameter::getText(float normalised, int maximumStringLength) const
{
    const auto& p = parameterTable[index];
    const double shown = toDisplayValue(index, static_cast<double>(normalised));
    // Whatever rounds to zero shows as zero: a "-0.0" would look like another value.
    const auto numberText = [&p](double v) {
        return p.hostDecimals > 0 ? juce::String(v, p.hostDecimals) : juce::String(juce::roundToInt(v));
    };
    auto number = numberText(shown);
    if (number.getDoubleValue() == 0.0)
        number = numberText(0.0);
    else if (index == gainIndex && shown > 0.0)
        number = "+" + number;
    return (number + juce::String::fromUTF8(p.hostSuffix)).substring(0, maximumStringLength);
}

float HostParameter::getValueForText(const juce::String& text) const
{
    // A number in the shown unit; the unit itself may be typed or not.
    const double shown = StateBlock::parseDecimal(text);
    if (!std::isfinite(shown))
        return getValue();
    return static_cast<float>(juce::jlimit(0.0, 1.0, toNormalisedValue(index, shown)));
}
} // namespace vorlan
