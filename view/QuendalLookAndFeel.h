#pragma once

#include "AltLookAndFeel.h"

namespace vorlan
{
/** The plug-in's default look for every control that has no look of its own. One exists per
    process while any window does (held through juce::SharedResourcePointer); it installs
    itself as the desktop's default and removes itself when the last window goes. */
class QuendalLookAndFeel final : public AltLookAndFeel
{
public:
    QuendalLookAndFeel();
    ~QuendalLookAndFeel() override;
};
} // namespace vorlan
