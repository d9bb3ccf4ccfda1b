/*
 * Reads a Standard MIDI File, keeps only the head-tracking control changes from every track, turns
 * their times into sample positions at the render rate and sorts them. addEventsBefore then hands
 * them to the processor block by block through a cursor that only moves forward.
 */
#include "MidiControllerFile.h"

#include "processor/MidiHeadControl.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
bool isFollowedController(const juce::MidiMessage& message)
{
    return message.isController() && MidiHeadControl::isHeadController(message.getControllerNumber());
}
} // namespace

std::optional<MidiControllerFile> MidiControllerFile::read(const juce::File& file, double sampleRate, juce::String& error)
{
    juce::FileInputStream stream(file);
    juce::MidiFile midi;
    if (!stream.openedOk())
    {
        error = "cannot read '" + file.getFullPathName() + "'";
        return std::nullopt;
    }
    if (!midi.readFrom(stream, true))
    {
        error = "'" + file.getFullPathName() + "' is not a Standard MIDI File";
        return std::nullopt;
    }
    // Ticks to seconds through every tempo change in the file.
    midi.convertTimestampTicksToSeconds();

    MidiControllerFile result;
    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* holder : *midi.getTrack(track))
            if (isFollowedController(holder->message))
                result.events.push_back({ static_cast<juce::int64>(std::llround(holder->message.getTimeStamp() * sampleRate)),
                                          holder->message });
    if (result.events.empty())
    {
        error = "'" + file.getFullPathName() + "' holds no control change 16, 17 or 18 (Yaw, Pitch, Roll), nor their fine partners 48, 49, 50";
        return std::nullopt;
    }
    // The stable sort keeps file and track order among events at the same sample, so a coarse and
    // fine controller pair stays in sequence.
    std::stable_sort(result.events.begin(), result.events.end(),
                     [](const Event& a, const Event& b) { return a.sample < b.sample; });
    return result;
}

void MidiControllerFile::addEventsBefore(juce::int64 endSample, juce::int64 blockStart, juce::MidiBuffer& midi)
{
    // nextEvent never goes back, so positions must rise between calls. An event due before
    // blockStart is placed at offset 0.
    for (; nextEvent < events.size() && events[nextEvent].sample < endSample; ++nextEvent)
        midi.addEvent(events[nextEvent].message, static_cast<int>(std::max<juce::int64>(0, events[nextEvent].sample - blockStart)));
}
} // namespace vorlan
