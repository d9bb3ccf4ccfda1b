/*
 * Makes the look the desktop default on construction and clears that default on destruction.
 */
#include "QuendalLookAndFeel.h"

namespace vorlan
{
QuendalLookAndFeel::QuendalLookAndFeel()
{
    juce::Desktop::getInstance().setDefaultLookAndFeel(this);
}

QuendalLookAndFeel::~QuendalLookAndFeel()
{
    juce::Desktop::getInstance().setDefaultLookAndFeel(nullptr);
}
} // namespace vorlan
