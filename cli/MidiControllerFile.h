#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace vorlan
{
/** Head movement recorded in a Standard MIDI File: the control changes that the plug-in
    follows (16 Yaw, 17 Pitch, 18 Roll, any channel, any track), at their times under the
    file's tempo map. They are handed to the processor's own MIDI input, so a take recorded
    from a MIDI head tracker renders as it played. */
class MidiControllerFile
{
public:
    /** Reads the file; nothing, with `error` set, when it is not a MIDI file or holds none of
        the controllers the plug-in follows. */
    static std::optional<MidiControllerFile> read(const juce::File& file, double sampleRate, juce::String& error);

    /** Adds the events due before `endSample` that were not handed out yet, at their offsets
        from `blockStart` (0 for events due earlier). Called with rising positions. */
    void addEventsBefore(juce::int64 endSample, juce::int64 blockStart, juce::MidiBuffer& midi);

    int numEvents() const noexcept { return static_cast<int>(events.size()); }

private:
    struct Event
    {
        juce::int64 sample;
        juce::MidiMessage message;
    };
    std::vector<Event> events;  // in time order
    std::size_t nextEvent = 0;
};
} // namespace vorlan
