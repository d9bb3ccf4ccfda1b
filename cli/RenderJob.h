#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

namespace vorlan
{
/** What one render tells the user: lines for stderr, a summary for --json, and an exit
    code (0, or the failure's). */
struct RenderReport
{
    int exitCode = 0;
    juce::String error;          // one line when the render failed
    juce::StringArray notes;     // what was assumed and done, for stderr unless --quiet
    juce::StringArray warnings;  // for stderr even with --quiet
    juce::var summary;           // the --json object
    juce::String outputPath;     // where the result went, as the user should see it
    bool outputIsStream = false; // written into a device, pipe or descriptor, maybe standard output
};

/** Renders one input (or the demo scene, for an empty input path) to one output through its
    own processor. Jobs may run side by side on several threads. */
class RenderJob
{
public:
    RenderJob(const RenderOptions& options, const juce::String& inputPath, const juce::String& outputPath);

    RenderReport run() const;

private:
    const RenderOptions& options;
    juce::String inputPath;
    juce::String outputPath;
};
} // namespace vorlan
