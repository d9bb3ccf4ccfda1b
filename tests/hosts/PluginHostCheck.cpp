// Loads a built Vorlan bundle (VST3 or LV2) through JUCE's plug-in hosting and checks what a
// host sees: identity, parameters, layouts, rendering against the command-line renderer,
// bypass, MIDI control, the saved state and the switch between rendering modes. Prints
// "PASS name" / "FAIL name: details" lines and exits non-zero when any check failed. With --sofa, the rendering uses a SOFA file that a
// restored state names, which the plug-in reads with the reader program in its bundle. The
// bundle is loaded by its own path (and, for LV2, the URI given): whatever other plug-ins, or
// other copies of this one, are installed, the checks run the build's binary.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include <link.h>

namespace
{
constexpr int blockSamples = 512;        // the renderer's protocol block
constexpr int latencySamples = 512;      // what the plug-in must report
constexpr int settleSamples = 16384;     // silence that lets every smoothed value arrive
constexpr float renderTolerance = 1.0e-6f;
constexpr float valueTolerance = 1.0e-6f;

/** A rate the rendering modes are switched at, and the latency the host must be told while the
    parametric rendering plays: its transform's frame, about 11 ms, as long as the linear
    renderer's latency at 48 kHz and longer at 96 kHz, where the switch must move the latency. */
struct ModeRate
{
    double sampleRate;
    int parametricLatency;
};
constexpr ModeRate modeRates[] = { { 48000.0, 512 }, { 96000.0, 1024 } };
constexpr double steadySeconds = 0.25;  // a stretch of steady sound in each mode
// How long the output must have left the linear rendering to count as switched: the fades (two
// of 30 ms) and the renderer's settling end well within it.
constexpr double switchSeconds = 0.5;
constexpr float switchStepMargin = 1.1f;
constexpr float minParametricStepRatio = 0.2f;  // of the linear rendering's: the parametric one plays

// Waiting for a plug-in's asynchronous parameter reports: it flushes them from its own timer,
// so a change reaches the host only after some message-loop time and, for LV2, another run.
constexpr int notificationPollMs = 10;
constexpr int maxNotificationPolls = 300;
// Preparing the parametric renderer of the densest built-in set takes seconds on a loaded machine.
constexpr int maxRendererPolls = 6000;
constexpr int quietPolls = 20;           // how long "nothing changes" is watched for

struct ExpectedParameter
{
    const char* name;
    float defaultValue;
    const char* defaultText;   // as a VST3 host shows it
    const char* plainText;     // as an LV2 host shows it: the plain value
    const char* typedText;     // what a user types into a VST3 host
    float typedValue;          // and the value that gives
};

constexpr ExpectedParameter expectedParameters[] = {
    { "Yaw", 0.5f, "0.0\u00b0", "0.5", "45", 0.625f },
    { "Width", 1.0f, "100 %", "1", "80 %", 0.8f },
    { "Gain", 0.9f, "0.0 dB", "0.9", "+3 dB", 0.93f },
    { "Pitch", 0.5f, "0.0\u00b0", "0.5", "-36\u00b0", 0.4f },
    { "Roll", 0.5f, "0.0\u00b0", "0.5", "180", 1.0f },
};

struct Options
{
    juce::File plugin, input, reference;
    double yawDeg = 0.0, widthPercent = 100.0, gainDb = 0.0;
    juce::File sofa;  // when given, the state restored before rendering chooses this SOFA file
    juce::String lv2Uri;  // the plug-in's URI, which an LV2 bundle is searched for
};

std::optional<Options> parseOptions(const juce::StringArray& args, juce::String& error)
{
    Options options;
    int found = 0;
    for (int i = 1; i + 1 < args.size(); i += 2)
    {
        const auto& key = args[i];
        const auto& value = args[i + 1];
        if (key == "--plugin") options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (key == "--input") options.input = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (key == "--reference") options.reference = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (key == "--yaw") options.yawDeg = value.getDoubleValue();
        else if (key == "--width") options.widthPercent = value.getDoubleValue();
        else if (key == "--gain") options.gainDb = value.getDoubleValue();
        else if (key == "--sofa") options.sofa = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (key == "--lv2-uri") options.lv2Uri = value;
        else { error = "unknown option " + key; return std::nullopt; }
        ++found;
    }
    const int expected = 6 + (options.sofa == juce::File() ? 0 : 1) + (options.lv2Uri.isEmpty() ? 0 : 1);
    if (found != expected || args.size() != 1 + 2 * expected || options.plugin.hasFileExtension("lv2") == options.lv2Uri.isEmpty())
    {
        error = "usage: vorlan-host-check --plugin BUNDLE [--lv2-uri URI, for an LV2 bundle] --input FILE --reference WAV "
                "--yaw DEG --width PCT --gain DB [--sofa FILE]";
        return std::nullopt;
    }
    return options;
}

class Report
{
public:
    void pass(const juce::String& name) { std::cout << "PASS " << name << std::endl; }
    void fail(const juce::String& name, const juce::String& details)
    {
        ++failures;
        std::cout << "FAIL " << name << ": " << details << std::endl;
    }
    void note(const juce::String& line) { std::cout << line << std::endl; }
    /** Collects the problems of one check and reports them as one line. */
    void check(const juce::String& name, const juce::StringArray& problems)
    {
        if (problems.isEmpty()) pass(name);
        else fail(name, problems.joinIntoString("; "));
    }
    int getNumFailures() const { return failures; }

private:
    int failures = 0;
};

juce::String describe(const juce::AudioChannelSet& set)
{
    return set.getDescription() + " (" + juce::String(set.size()) + ")";
}

juce::String describe(const juce::AudioProcessor::BusesLayout& layout)
{
    juce::StringArray in, out;
    for (const auto& bus : layout.inputBuses) in.add(describe(bus));
    for (const auto& bus : layout.outputBuses) out.add(describe(bus));
    return "[" + in.joinIntoString(", ") + "] -> [" + out.joinIntoString(", ") + "]";
}

juce::AudioProcessor::BusesLayout makeLayout(const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(input);
    layout.outputBuses.add(output);
    return layout;
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

//==============================================================================
/** JUCE's LV2 host reads the user's LV2 folder and then the system's (~/.lv2, /usr/lib/lv2,
    /usr/local/lib/lv2) when it starts, and of two bundles that declare one URI it keeps the one
    read first, unless a later one has a newer version. A home of this run's own, whose LV2
    folder holds the bundle under test, makes that bundle the first read, so an installed copy
    of the plug-in cannot stand in for it. */
class PrivateLv2Home
{
public:
    PrivateLv2Home() = default;
    ~PrivateLv2Home()
    {
        if (home != juce::File())
            home.deleteRecursively();
    }

    bool holdFirst(const juce::File& bundle, juce::String& error)
    {
        home = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlan-host-check-home", "");
        const auto lv2Folder = home.getChildFile(".lv2");
        if (!lv2Folder.createDirectory() || !bundle.createSymbolicLink(lv2Folder.getChildFile(bundle.getFileName()), false))
        {
            error = "cannot link " + bundle.getFullPathName() + " into " + lv2Folder.getFullPathName();
            return false;
        }
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        return true;
    }

private:
    juce::File home;

    JUCE_DECLARE_NON_COPYABLE(PrivateLv2Home)
};

/** Finds the bundle's plug-in and makes instances of it. */
class PluginLoader
{
public:
    bool locate(const juce::File& bundle, const juce::String& lv2Uri, juce::String& error)
    {
        if (!bundle.isDirectory())
        {
            error = "no bundle at " + bundle.getFullPathName();
            return false;
        }

        juce::OwnedArray<juce::PluginDescription> found;
        isLv2 = bundle.hasFileExtension("lv2");
        if (isLv2)
        {
            if (!lv2Home.holdFirst(bundle, error))
                return false;
            formats.addFormat(new juce::LV2PluginFormat());
            // The host knows every plug-in it has read by its URI: ours is asked for by its own.
            formats.getFormat(0)->findAllTypesForFile(found, lv2Uri);
        }
        else
        {
            // A VST3 bundle is loaded from its path; no folder is scanned.
            formats.addFormat(new juce::VST3PluginFormat());
            formats.getFormat(0)->findAllTypesForFile(found, bundle.getFullPathName());
        }

        if (found.size() != 1)
        {
            juce::StringArray names;
            for (auto* d : found) names.add(d->name + " <" + d->fileOrIdentifier + ">");
            error = "expected one plug-in, found " + juce::String(found.size()) + ": " + names.joinIntoString(", ");
            return false;
        }
        description = *found[0];
        return true;
    }

    std::unique_ptr<juce::AudioPluginInstance> create(double sampleRate, juce::String& error)
    {
        return formats.createPluginInstance(description, sampleRate, blockSamples, error);
    }

    const juce::PluginDescription& getDescription() const { return description; }
    bool lv2() const { return isLv2; }

private:
    PrivateLv2Home lv2Home;  // outlives the formats, which read from it
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    bool isLv2 = false;
};

//==============================================================================
/** The plug-in's own parameters: what the wrapper adds (its bypass switch, the VST3
    wrapper's MIDI controller stand-ins) is left out. */
std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* parameter : instance.getParameters())
    {
        if (parameter == instance.getBypassParameter() || parameter->getName(64).startsWith("MIDI CC "))
            continue;
        result.push_back(parameter);
    }
    return result;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : ownParameters(instance))
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}

float valueOf(juce::AudioPluginInstance& instance, const juce::String& name)
{
    auto* parameter = findParameter(instance, name);
    return parameter != nullptr ? parameter->getValue() : std::nanf("");
}

void setValue(juce::AudioProcessorParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(value);
    parameter.endChangeGesture();
}

bool setValue(juce::AudioPluginInstance& instance, const juce::String& name, float value)
{
    auto* parameter = findParameter(instance, name);
    if (parameter == nullptr)
        return false;
    setValue(*parameter, value);
    return true;
}

int numBufferChannels(const juce::AudioProcessor& processor)
{
    return std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
}

void processSilence(juce::AudioPluginInstance& instance, int numSamples)
{
    juce::AudioBuffer<float> buffer(numBufferChannels(instance), blockSamples);
    juce::MidiBuffer midi;
    for (int done = 0; done < numSamples; done += blockSamples)
    {
        buffer.clear();
        midi.clear();
        instance.processBlock(buffer, midi);
    }
}

/** Runs the message loop and silent blocks until the condition holds; false if it never does. */
template <typename Condition>
bool waitUntil(juce::AudioPluginInstance& instance, Condition&& condition, int maxPolls = maxNotificationPolls)
{
    for (int poll = 0; poll < maxPolls; ++poll)
    {
        if (condition())
            return true;
        pumpMessages(notificationPollMs);
        processSilence(instance, blockSamples);
    }
    return condition();
}

/** Builds an instance with 4 inputs and 2 outputs where the format allows it, prepared at the rate. */
std::unique_ptr<juce::AudioPluginInstance> makePrepared(PluginLoader& loader, double sampleRate, juce::String& error)
{
    auto instance = loader.create(sampleRate, error);
    if (instance == nullptr)
        return nullptr;
    const auto binaural = makeLayout(juce::AudioChannelSet::ambisonic(1), juce::AudioChannelSet::stereo());
    if (!instance->setBusesLayout(binaural) && !loader.lv2())
    {
        error = "4 in, 2 out refused";
        return nullptr;
    }
    instance->prepareToPlay(sampleRate, blockSamples);
    return instance;
}

//==============================================================================
juce::String realPath(const char* path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return resolved != nullptr ? juce::String::fromUTF8(resolved.get()) : juce::String();
}

/** The real paths of the shared libraries this process has loaded. */
juce::StringArray loadedLibraries()
{
    juce::StringArray paths;
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* data)
    {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
            static_cast<juce::StringArray*>(data)->add(realPath(info->dlpi_name));
        return 0;
    }, &paths);
    paths.removeEmptyStrings();
    return paths;
}

/** An instance runs the binary inside the bundle under test, not an installed plug-in that
    answers to the same identity. */
void checkOrigin(PluginLoader& loader, const juce::File& bundle, double sampleRate, Report& report)
{
    juce::String error;
    auto instance = loader.create(sampleRate, error);
    if (instance == nullptr)
    {
        report.fail("origin", "cannot create an instance: " + error);
        return;
    }
    const juce::File bundleFolder(realPath(bundle.getFullPathName().toRawUTF8()));
    juce::StringArray fromBundle, fromOtherBundles;
    for (const auto& library : loadedLibraries())
    {
        if (juce::File(library).isAChildOf(bundleFolder))
            fromBundle.add(library);
        else if (library.contains(".lv2/") || library.contains(".vst3/"))
            fromOtherBundles.add(library);
    }
    if (fromBundle.isEmpty())
        report.fail("origin", "nothing from " + bundleFolder.getFullPathName() + " is loaded; plug-in binaries loaded: "
                                  + (fromOtherBundles.isEmpty() ? juce::String("none") : fromOtherBundles.joinIntoString(", ")));
    else
        report.pass("origin");
}

void checkIdentity(PluginLoader& loader, double sampleRate, Report& report)
{
    juce::StringArray problems;
    juce::String error;
    const auto& description = loader.getDescription();
    if (description.name != "Vorlan") problems.add("name \"" + description.name + "\"");
    if (description.manufacturerName != "Quendal") problems.add("manufacturer \"" + description.manufacturerName + "\"");

    auto instance = loader.create(sampleRate, error);
    if (instance == nullptr)
    {
        report.fail("identity", "cannot create an instance: " + error);
        return;
    }
    if (!instance->acceptsMidi()) problems.add("does not accept MIDI");
    if (instance->producesMidi()) problems.add("produces MIDI");
    report.check("identity", problems);

    instance->setBusesLayout(makeLayout(juce::AudioChannelSet::ambisonic(1), juce::AudioChannelSet::stereo()));
    instance->prepareToPlay(sampleRate, blockSamples);
    const int beforeFirstBlock = instance->getLatencySamples();
    if (beforeFirstBlock == latencySamples)
    {
        report.pass("latency");
        return;
    }
    processSilence(*instance, blockSamples);
    const int afterFirstBlock = instance->getLatencySamples();
    if (loader.lv2() && afterFirstBlock == latencySamples)
    {
        // JUCE's LV2 host reads the latency port only after a run.
        report.note("SKIP-LV2 latency before the first block: the host shows " + juce::String(beforeFirstBlock));
        report.pass("latency");
        return;
    }
    report.fail("latency", "reported " + juce::String(beforeFirstBlock) + " after prepareToPlay and "
                               + juce::String(afterFirstBlock) + " after a block, expected " + juce::String(latencySamples));
}

void checkParameters(PluginLoader& loader, double sampleRate, Report& report)
{
    juce::String error;
    auto instance = loader.create(sampleRate, error);
    if (instance == nullptr)
    {
        report.fail("parameters", "cannot create an instance: " + error);
        return;
    }

    juce::StringArray problems;
    auto parameters = ownParameters(*instance);
    constexpr auto numExpected = std::size(expectedParameters);
    if (parameters.size() != numExpected)
        problems.add(juce::String(parameters.size()) + " parameters, expected " + juce::String(numExpected));

    if (loader.lv2())
    {
        // LV2 declares parameters as an unordered set and JUCE's host sorts them by URI, so
        // the order is not the plug-in's to give; each one is found by name instead.
        juce::StringArray shown;
        for (auto* parameter : parameters)
            shown.add(parameter->getName(64));
        report.note("SKIP-LV2 parameter order: the host lists " + shown.joinIntoString(", "));
        std::vector<juce::AudioProcessorParameter*> byName;
        for (const auto& expected : expectedParameters)
            if (auto* parameter = findParameter(*instance, expected.name))
                byName.push_back(parameter);
            else
                problems.add("no parameter \"" + juce::String(expected.name) + "\"");
        if (byName.size() != numExpected)
        {
            report.check("parameters", problems);
            return;
        }
        parameters = byName;
    }

    for (std::size_t i = 0; i < std::min(parameters.size(), numExpected); ++i)
    {
        auto& parameter = *parameters[i];
        const auto& expected = expectedParameters[i];
        const auto name = parameter.getName(64);
        const auto where = "parameter " + juce::String(i) + " \"" + name + "\"";
        if (name != expected.name)
            problems.add(where + " should be \"" + expected.name + "\"");
        if (std::abs(parameter.getDefaultValue() - expected.defaultValue) > valueTolerance)
            problems.add(where + " default " + juce::String(parameter.getDefaultValue()) + ", expected " + juce::String(expected.defaultValue));
        if (std::abs(parameter.getValue() - expected.defaultValue) > valueTolerance)
            problems.add(where + " starts at " + juce::String(parameter.getValue()) + ", expected " + juce::String(expected.defaultValue));
        const auto defaultText = juce::String::fromUTF8(loader.lv2() ? expected.plainText : expected.defaultText);
        if (parameter.getCurrentValueAsText() != defaultText)
            problems.add(where + " text \"" + parameter.getCurrentValueAsText() + "\", expected \"" + defaultText + "\"");
        if (loader.lv2())
            continue;
        const float typed = parameter.getValueForText(juce::String::fromUTF8(expected.typedText));
        if (std::abs(typed - expected.typedValue) > valueTolerance)
            problems.add(where + " reads \"" + juce::String::fromUTF8(expected.typedText) + "\" as " + juce::String(typed)
                         + ", expected " + juce::String(expected.typedValue));
    }
    report.check("parameters", problems);
}

void checkLayouts(PluginLoader& loader, double sampleRate, Report& report)
{
    juce::String error;
    auto instance = loader.create(sampleRate, error);
    if (instance == nullptr)
    {
        report.fail("layouts", "cannot create an instance: " + error);
        return;
    }

    juce::StringArray problems;
    const auto tryLayout = [&](const juce::AudioProcessor::BusesLayout& layout, bool shouldAccept)
    {
        const auto before = instance->getBusesLayout();
        const bool accepted = instance->setBusesLayout(layout);
        const auto after = instance->getBusesLayout();
        if (accepted != shouldAccept)
            problems.add(describe(layout) + (accepted ? " accepted" : " refused"));
        else if (accepted && after != layout)
            problems.add(describe(layout) + " accepted but the instance has " + describe(after));
        else if (!accepted && after != before)
            problems.add(describe(layout) + " refused but the layout changed from " + describe(before) + " to " + describe(after));
    };

    const auto ambisonic = juce::AudioChannelSet::ambisonic(1);
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto refused = makeLayout(stereo, stereo);

    if (loader.lv2() && !instance->checkBusesLayoutSupported(makeLayout(ambisonic, stereo)))
    {
        // JUCE's LV2 host offers only the ports the bundle declares.
        if (instance->getTotalNumInputChannels() != 4 || instance->getTotalNumOutputChannels() != 4)
            problems.add("ports " + juce::String(instance->getTotalNumInputChannels()) + " in, "
                         + juce::String(instance->getTotalNumOutputChannels()) + " out, expected 4 in, 4 out");
        tryLayout(refused, false);
        report.note("SKIP-LV2 layout: the LV2 host cannot change the declared ports (" + describe(instance->getBusesLayout())
                    + "), so 4 in, 2 out and 4 in, 4 out are not tried");
        report.check("layouts", problems);
        return;
    }

    for (const auto& input : { ambisonic, juce::AudioChannelSet::quadraphonic() })
        tryLayout(makeLayout(input, stereo), true);
    // JUCE's VST3 host has no speaker arrangement for discrete channels beyond the first, so
    // a refusal there says nothing about the plug-in.
    const auto discrete = makeLayout(juce::AudioChannelSet::discreteChannels(4), stereo);
    if (!loader.lv2() && !instance->checkBusesLayoutSupported(discrete))
        report.note("SKIP-VST3 layout " + describe(discrete) + ": not expressible as a VST3 speaker arrangement");
    else
        tryLayout(discrete, true);
    tryLayout(makeLayout(ambisonic, juce::AudioChannelSet::quadraphonic()), true);
    tryLayout(makeLayout(ambisonic, stereo), true);
    tryLayout(refused, false);
    report.check("layouts", problems);
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> openAudio(juce::AudioFormatManager& manager, const juce::File& file)
{
    if (auto reader = std::unique_ptr<juce::AudioFormatReader>(manager.createReaderFor(file)))
        return reader;
    // Extensions the manager does not know (.amb) still carry a format it can read.
    return std::unique_ptr<juce::AudioFormatReader>(manager.createReaderFor(std::make_unique<juce::FileInputStream>(file)));
}

std::optional<juce::AudioBuffer<float>> readAudio(juce::AudioFormatManager& manager, const juce::File& file,
                                                  double& sampleRate, juce::String& error)
{
    auto reader = openAudio(manager, file);
    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName();
        return std::nullopt;
    }
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    sampleRate = reader->sampleRate;
    return audio;
}

/** Renders like vorlan-render: settle on silence, then the input in blocks and zero blocks,
    without the first latency's worth of output. Returns the two binaural channels. */
juce::AudioBuffer<float> renderThrough(juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input)
{
    const int length = input.getNumSamples();
    processSilence(instance, settleSamples);

    juce::AudioBuffer<float> output(2, length);
    output.clear();
    juce::AudioBuffer<float> block(numBufferChannels(instance), blockSamples);
    juce::MidiBuffer midi;
    for (int position = 0; position < length + latencySamples; position += blockSamples)
    {
        block.clear();
        midi.clear();
        const int available = juce::jlimit(0, blockSamples, length - position);
        for (int c = 0; c < std::min(4, input.getNumChannels()); ++c)
            if (available > 0)
                block.copyFrom(c, 0, input, c, position, available);
        instance.processBlock(block, midi);

        // Output sample n of this block is input sample position + n - latency.
        for (int n = 0; n < blockSamples; ++n)
        {
            const int target = position + n - latencySamples;
            if (target < 0 || target >= length)
                continue;
            for (int c = 0; c < 2; ++c)
                output.setSample(c, target, block.getSample(c, n));
        }
    }
    return output;
}

/** A change to the plug-in's own XML block; false if the block is not as expected. */
using BlockEdit = std::function<bool(juce::XmlElement& root)>;

bool chooseSofa(juce::XmlElement& root, const juce::File& sofa)
{
    const std::pair<const char*, juce::String> changes[] = { { "SofaPresetName", sofa.getFullPathName() }, { "idxHrirType", "1" } };
    for (const auto& [tag, text] : changes)
    {
        auto* element = root.getChildByName(tag);
        if (element == nullptr)
            return false;
        element->deleteAllTextElements();
        element->addTextElement(text);
    }
    return true;
}

/** The plug-in writes the element only for parametric rendering; a block without it renders linearly. */
bool chooseParametric(juce::XmlElement& root)
{
    root.createNewChildElement("Rendering")->addTextElement("parametric");
    return true;
}

/** The plug-in's own state block (a binary XML block, maybe followed by a wrapper's private
    data) edited; nullopt if the block is not the plug-in's. */
std::optional<juce::MemoryBlock> withBlockEdited(const juce::MemoryBlock& block, const BlockEdit& edit)
{
    const auto root = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    if (root == nullptr || !root->hasTagName("Root") || !edit(*root))
        return std::nullopt;
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*root, changed);
    // The block is a marker, the text's length, the text and a terminating zero.
    const auto length = static_cast<size_t>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(block.getData()) + 4));
    const size_t ownSize = 8 + length + 1;
    if (ownSize < block.getSize())
        changed.append(static_cast<const char*>(block.getData()) + ownSize, block.getSize() - ownSize);
    return changed;
}

/** The instance's whole state with the plug-in's block edited, as a host restoring a project
    would hand it over. Each format wraps the plug-in's block in a text of its own: the VST3 host
    in an XML element, the LV2 host in a Turtle literal; both hold it in JUCE's base-64 form. */
std::optional<juce::MemoryBlock> stateWithBlockEdited(juce::AudioPluginInstance& instance, const BlockEdit& edit)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    const auto rewrite = [&edit](const juce::String& encoded) -> std::optional<juce::String> {
        juce::MemoryBlock block;
        if (!block.fromBase64Encoding(encoded))
            return std::nullopt;
        const auto changed = withBlockEdited(block, edit);
        return changed ? std::optional<juce::String>(changed->toBase64Encoding()) : std::nullopt;
    };

    if (const auto vst3 = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize())))
    {
        auto* component = vst3->getChildByName("IComponent");
        const auto encoded = component != nullptr ? rewrite(component->getAllSubText()) : std::nullopt;
        if (!encoded)
            return std::nullopt;
        component->deleteAllTextElements();
        component->addTextElement(*encoded);
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary(*vst3, changed);
        return changed;
    }

    const auto turtle = state.toString();
    for (int open = turtle.indexOfChar('"'); open >= 0; open = turtle.indexOfChar(open + 1, '"'))
    {
        const int close = turtle.indexOfChar(open + 1, '"');
        if (close < 0)
            break;
        if (const auto encoded = rewrite(turtle.substring(open + 1, close)))
        {
            const auto changed = turtle.substring(0, open + 1) + *encoded + turtle.substring(close);
            return juce::MemoryBlock(changed.toRawUTF8(), changed.getNumBytesAsUTF8() + 1);
        }
        open = close;
    }
    return std::nullopt;
}

void checkRendering(PluginLoader& loader, const Options& options, const juce::AudioBuffer<float>& input,
                    double sampleRate, Report& report)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    juce::String error;
    double referenceRate = 0.0;
    const auto reference = readAudio(manager, options.reference, referenceRate, error);
    if (!reference)
    {
        report.fail("rendering", error);
        return;
    }

    auto instance = makePrepared(loader, sampleRate, error);
    if (instance == nullptr)
    {
        report.fail("rendering", "cannot prepare an instance: " + error);
        return;
    }
    if (options.sofa != juce::File())
    {
        const auto state = stateWithBlockEdited(*instance, [&options](juce::XmlElement& root) { return chooseSofa(root, options.sofa); });
        if (!state)
        {
            report.fail("rendering", "the plug-in's state block was not found in the host's state");
            return;
        }
        instance->setStateInformation(state->getData(), static_cast<int>(state->getSize()));
    }
    const bool allSet = setValue(*instance, "Yaw", static_cast<float>(0.5 + options.yawDeg / 360.0))
                     && setValue(*instance, "Width", static_cast<float>(options.widthPercent / 100.0))
                     && setValue(*instance, "Gain", static_cast<float>((options.gainDb + 90.0) / 100.0));
    if (!allSet)
    {
        report.fail("rendering", "Yaw, Width or Gain not found");
        return;
    }
    const auto output = renderThrough(*instance, input);

    juce::StringArray problems;
    if (reference->getNumChannels() != 2 || reference->getNumSamples() != input.getNumSamples() || referenceRate != sampleRate)
        problems.add("reference has " + juce::String(reference->getNumChannels()) + " channels, "
                     + juce::String(reference->getNumSamples()) + " samples at " + juce::String(referenceRate) + " Hz; the input "
                     + juce::String(input.getNumSamples()) + " samples at " + juce::String(sampleRate) + " Hz");

    float peak = 0.0f, worst = 0.0f;
    int worstChannel = 0, worstSample = 0, firstNonFinite = -1;
    const int comparable = std::min(output.getNumSamples(), reference->getNumSamples());
    for (int c = 0; c < 2; ++c)
    {
        for (int n = 0; n < output.getNumSamples(); ++n)
        {
            const float value = output.getSample(c, n);
            if (!std::isfinite(value))
            {
                if (firstNonFinite < 0) firstNonFinite = n;
                continue;
            }
            peak = std::max(peak, std::abs(value));
            if (n < comparable && c < reference->getNumChannels())
            {
                const float difference = std::abs(value - reference->getSample(c, n));
                if (!(difference <= worst))
                {
                    worst = difference;
                    worstChannel = c;
                    worstSample = n;
                }
            }
        }
    }
    if (firstNonFinite >= 0) problems.add("non-finite output at sample " + juce::String(firstNonFinite));
    if (peak <= 1.0e-5f) problems.add("output is silent (peak " + juce::String(peak) + ")");
    if (worst > renderTolerance)
        problems.add("max |plug-in - reference| = " + juce::String(worst, 9) + " at channel " + juce::String(worstChannel)
                     + ", sample " + juce::String(worstSample) + " (plug-in " + juce::String(output.getSample(worstChannel, worstSample), 9)
                     + ", reference " + juce::String(reference->getSample(worstChannel, worstSample), 9) + ")");
    report.check("rendering", problems);
}

//==============================================================================
void checkBypass(PluginLoader& loader, double sampleRate, Report& report)
{
    juce::String error;
    auto instance = makePrepared(loader, sampleRate, error);
    if (instance == nullptr)
    {
        report.fail("bypass", "cannot prepare an instance: " + error);
        return;
    }
    auto* bypass = instance->getBypassParameter();
    if (bypass == nullptr)
    {
        report.fail("bypass", "the hosted instance has no bypass parameter");
        return;
    }
    setValue(*bypass, 1.0f);

    juce::Random random(20240607);
    juce::AudioBuffer<float> signal(4, blockSamples);
    for (int c = 0; c < 4; ++c)
        for (int n = 0; n < blockSamples; ++n)
            signal.setSample(c, n, random.nextFloat() * 2.0f - 1.0f);

    juce::AudioBuffer<float> block(numBufferChannels(*instance), blockSamples);
    juce::MidiBuffer midi;
    // The switch reaches some formats only with the next block, so the second block is checked.
    for (int pass = 0; pass < 2; ++pass)
    {
        block.clear();
        for (int c = 0; c < 4; ++c)
            block.copyFrom(c, 0, signal, c, 0, blockSamples);
        midi.clear();
        instance->processBlock(block, midi);
    }

    juce::StringArray problems;
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < blockSamples; ++n)
            if (block.getSample(c, n) != signal.getSample(c, n))
            {
                problems.add("channel " + juce::String(c) + " sample " + juce::String(n) + " is "
                             + juce::String(block.getSample(c, n), 9) + ", input " + juce::String(signal.getSample(c, n), 9));
                break;
            }
    report.check("bypass", problems);
}

void checkMidi(PluginLoader& loader, double sampleRate, Report& report)
{
    juce::String error;
    auto instance = makePrepared(loader, sampleRate, error);
    if (instance == nullptr)
    {
        report.fail("midi", "cannot prepare an instance: " + error);
        return;
    }
    processSilence(*instance, blockSamples);

    const auto sendBlock = [&](const juce::MidiMessage& message)
    {
        juce::AudioBuffer<float> block(numBufferChannels(*instance), blockSamples);
        block.clear();
        juce::MidiBuffer midi;
        midi.addEvent(message, 0);
        instance->processBlock(block, midi);
    };
    const auto snapshot = [&]
    {
        std::vector<float> values;
        for (const auto& expected : expectedParameters)
            values.push_back(valueOf(*instance, expected.name));
        return values;
    };

    juce::StringArray problems;
    const auto beforeNote = snapshot();
    sendBlock(juce::MidiMessage::noteOn(10, 60, 0.8f));
    waitUntil(*instance, [] { return false; }, quietPolls);
    const auto afterNote = snapshot();
    for (std::size_t i = 0; i < afterNote.size(); ++i)
        if (!(afterNote[i] == beforeNote[i]))
            problems.add("note-on moved " + juce::String(expectedParameters[i].name) + " from "
                         + juce::String(beforeNote[i]) + " to " + juce::String(afterNote[i]));

    sendBlock(juce::MidiMessage::controllerEvent(10, 16, 127));
    if (!waitUntil(*instance, [&] { return std::abs(valueOf(*instance, "Yaw") - 1.0f) <= valueTolerance; }))
        problems.add("control change 16 = 127 on channel 10 left Yaw at " + juce::String(valueOf(*instance, "Yaw")));
    report.check("midi", problems);
}

void checkState(PluginLoader& loader, double sampleRate, Report& report)
{
    juce::String error;
    auto source = makePrepared(loader, sampleRate, error);
    auto target = source != nullptr ? makePrepared(loader, sampleRate, error) : nullptr;
    if (target == nullptr)
    {
        report.fail("state", "cannot prepare an instance: " + error);
        return;
    }

    setValue(*source, "Yaw", 0.75f);
    setValue(*source, "Gain", 0.5f);
    processSilence(*source, blockSamples);  // delivers the changes in every format
    juce::MemoryBlock saved;
    source->getStateInformation(saved);

    target->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    const auto restored = [&]
    {
        return std::abs(valueOf(*target, "Yaw") - 0.75f) <= valueTolerance
            && std::abs(valueOf(*target, "Gain") - 0.5f) <= valueTolerance;
    };
    juce::StringArray problems;
    if (!waitUntil(*target, restored))
        problems.add("restored Yaw " + juce::String(valueOf(*target, "Yaw")) + ", Gain " + juce::String(valueOf(*target, "Gain"))
                     + ", expected 0.75, 0.5 (saved " + juce::String(saved.getSize()) + " bytes)");

    juce::MemoryBlock resaved;
    target->getStateInformation(resaved);
    if (resaved != saved)
        problems.add("state saved again differs: " + juce::String(saved.getSize()) + " vs " + juce::String(resaved.getSize()) + " bytes");
    report.check("state", problems);
}

/** A tone from the front-left as a first-order field (ambiX: W, Y, Z, X), block after block: its
    own sample-to-sample steps are small, so a cut in the output stands far above them. */
class SteadyTone
{
public:
    explicit SteadyTone(double sampleRate) : phaseStep(juce::MathConstants<double>::twoPi * toneHz / sampleRate) {}

    void fill(juce::AudioBuffer<float>& block)
    {
        block.clear();
        for (int n = 0; n < block.getNumSamples(); ++n, phase += phaseStep)
        {
            const auto sample = static_cast<float>(toneLevel * std::sin(phase));
            block.setSample(0, n, sample);
            block.setSample(1, n, sample * std::sin(azimuthRad));
            block.setSample(3, n, sample * std::cos(azimuthRad));
        }
    }

private:
    static constexpr double toneHz = 150.0;
    static constexpr double toneLevel = 0.5;
    static constexpr float azimuthRad = 0.5f;
    double phaseStep;
    double phase = 0.0;
};

/** Plays a steady tone, block by block with the message loop running between blocks, through an
    instance whose rendering is switched and through a twin left linear, and keeps the switched
    one's ears. The twin tells when the switch reaches the output, at every rate. */
class SwitchRecording
{
public:
    SwitchRecording(juce::AudioPluginInstance& switchedInstance, juce::AudioPluginInstance& linearTwin, double sampleRate)
        : switched(switchedInstance), twin(linearTwin), tone(sampleRate),
          input(4, blockSamples), switchedBlock(numBufferChannels(switched), blockSamples), twinBlock(numBufferChannels(twin), blockSamples)
    {
    }

    /** Plays at least numSamples. */
    void play(int numSamples)
    {
        for (int done = 0; done < numSamples; done += blockSamples)
            playBlock();
    }

    /** Plays blocks until the condition holds; false if it never does within maxBlocks. */
    template <typename Condition>
    bool playUntil(Condition&& condition, int maxBlocks)
    {
        for (int block = 0; block < maxBlocks && !condition(); ++block)
            playBlock();
        return condition();
    }

    /** Whether the output has differed from the twin's, or matched it, for the last numSamples. */
    bool hasDifferedFor(int numSamples) const { return differs && streakSamples >= numSamples; }
    bool hasMatchedFor(int numSamples) const { return !differs && streakSamples >= numSamples; }
    int position() const { return static_cast<int>(ears[0].size()); }

    /** The largest sample-to-sample step of either ear in [from, to). */
    float largestStep(int from, int to) const
    {
        float step = 0.0f;
        for (const auto& ear : ears)
            for (int n = std::max(from, 1); n < to; ++n)
                step = std::max(step, std::abs(ear[static_cast<size_t>(n)] - ear[static_cast<size_t>(n - 1)]));
        return step;
    }

private:
    void playBlock()
    {
        tone.fill(input);
        for (auto* block : { &switchedBlock, &twinBlock })
        {
            block->clear();
            for (int c = 0; c < input.getNumChannels(); ++c)
                block->copyFrom(c, 0, input, c, 0, blockSamples);
        }
        midi.clear();
        switched.processBlock(switchedBlock, midi);
        midi.clear();
        twin.processBlock(twinBlock, midi);

        bool blockDiffers = false;
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSamples; ++n)
            {
                const float sample = switchedBlock.getSample(c, n);
                blockDiffers = blockDiffers || !(std::abs(sample - twinBlock.getSample(c, n)) <= renderTolerance);
                ears[static_cast<size_t>(c)].push_back(sample);
            }
        streakSamples = blockDiffers == differs ? streakSamples + blockSamples : blockSamples;
        differs = blockDiffers;
        pumpMessages(notificationPollMs);
    }

    juce::AudioPluginInstance& switched;
    juce::AudioPluginInstance& twin;
    SteadyTone tone;
    juce::AudioBuffer<float> input, switchedBlock, twinBlock;
    juce::MidiBuffer midi;
    std::array<std::vector<float>, 2> ears;
    bool differs = false;
    int streakSamples = 0;  // since the output last began or stopped differing from the twin's
};

/** The state's rendering choice switches the rendering in a host: the output moves to the
    parametric rendering and back without a step larger than the steady sound's own, the host is
    told the latency of the rendering heard, and back in linear rendering the output is the linear
    one again, sample for sample. */
void checkRenderingMode(PluginLoader& loader, const ModeRate& rate, Report& report)
{
    const auto name = "rendering mode at " + juce::String(juce::roundToInt(rate.sampleRate)) + " Hz";
    juce::String error;
    auto switched = makePrepared(loader, rate.sampleRate, error);
    auto twin = switched != nullptr ? makePrepared(loader, rate.sampleRate, error) : nullptr;
    if (twin == nullptr)
    {
        report.fail(name, "cannot prepare an instance: " + error);
        return;
    }
    juce::MemoryBlock linearState;
    switched->getStateInformation(linearState);
    const auto parametricState = stateWithBlockEdited(*switched, chooseParametric);
    if (!parametricState)
    {
        report.fail(name, "the plug-in's state block was not found in the host's state");
        return;
    }

    const auto samplesOf = [&rate](double seconds) { return static_cast<int>(seconds * rate.sampleRate); };
    SwitchRecording recording(*switched, *twin, rate.sampleRate);
    recording.play(settleSamples);
    const int linearFrom = recording.position();
    recording.play(samplesOf(steadySeconds));

    juce::StringArray problems;
    const int linearLatency = switched->getLatencySamples();
    if (linearLatency != latencySamples)
        problems.add("rendering linearly, the host is told " + juce::String(linearLatency));
    const int toParametric = recording.position();
    switched->setStateInformation(parametricState->getData(), static_cast<int>(parametricState->getSize()));
    // The renderer is prepared on the plug-in's own thread: the output moves when it is ready.
    if (!recording.playUntil([&] { return recording.hasDifferedFor(samplesOf(switchSeconds)); }, maxRendererPolls))
        problems.add("the output did not move to the parametric rendering");
    const int parametricLatency = switched->getLatencySamples();
    if (parametricLatency != rate.parametricLatency)
        problems.add("rendering parametrically, the host is told " + juce::String(parametricLatency) + ", expected "
                     + juce::String(rate.parametricLatency));
    const int parametricFrom = recording.position();
    recording.play(samplesOf(steadySeconds));

    const int toLinear = recording.position();
    switched->setStateInformation(linearState.getData(), static_cast<int>(linearState.getSize()));
    if (!recording.playUntil([&] { return recording.hasMatchedFor(samplesOf(steadySeconds)); }, maxNotificationPolls))
        problems.add("back to linear, the output is not the linear rendering");
    const int end = recording.position();
    if (switched->getLatencySamples() != latencySamples)
        problems.add("back to linear, the host is told " + juce::String(switched->getLatencySamples()));

    // Each switch fades between two steady sounds, so it steps no further than the larger of
    // their own steps; a cut from one to the other steps by up to their sum.
    const float linearStep = recording.largestStep(linearFrom, toParametric);
    const float parametricStep = recording.largestStep(parametricFrom, toLinear);
    const float switchStep = std::max(recording.largestStep(toParametric, parametricFrom), recording.largestStep(toLinear, end));
    const float allowedStep = switchStepMargin * std::max(linearStep, parametricStep);
    if (!(parametricStep > minParametricStepRatio * linearStep))
        problems.add("the parametric rendering is nearly silent: largest step " + juce::String(parametricStep) + ", linear "
                     + juce::String(linearStep));
    if (!(switchStep <= allowedStep))
        problems.add("a step of " + juce::String(switchStep) + " in the switches, above " + juce::String(allowedStep));
    report.note(name + ": latency linear " + juce::String(linearLatency) + ", parametric " + juce::String(parametricLatency)
                + "; largest step linear " + juce::String(linearStep, 5) + ", parametric " + juce::String(parametricStep, 5)
                + ", in the switches " + juce::String(switchStep, 5));
    report.check(name, problems);
}

int runChecks(const Options& options)
{
    Report report;
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    juce::String error;
    double sampleRate = 0.0;
    const auto input = readAudio(manager, options.input, sampleRate, error);
    if (!input || input->getNumChannels() != 4)
    {
        report.fail("input", input ? "expected 4 channels, got " + juce::String(input->getNumChannels()) : error);
        return 1;
    }

    PluginLoader loader;
    if (!loader.locate(options.plugin, options.lv2Uri, error))
    {
        report.fail("load", error);
        return 1;
    }
    report.note("hosting " + loader.getDescription().pluginFormatName + " " + loader.getDescription().fileOrIdentifier);

    checkOrigin(loader, options.plugin, sampleRate, report);
    checkIdentity(loader, sampleRate, report);
    checkParameters(loader, sampleRate, report);
    checkLayouts(loader, sampleRate, report);
    checkRendering(loader, options, *input, sampleRate, report);
    checkBypass(loader, sampleRate, report);
    checkMidi(loader, sampleRate, report);
    checkState(loader, sampleRate, report);
    for (const auto& rate : modeRates)
        checkRenderingMode(loader, rate, report);
    return report.getNumFailures() == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char* argv[])
{
    // Plug-ins may need a message thread while they are created and when they report changes;
    // this thread becomes it, and every check runs on it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    juce::String error;
    const auto options = parseOptions(args, error);
    if (!options)
    {
        std::cerr << error << std::endl;
        return 2;
    }
    return runChecks(*options);
}
