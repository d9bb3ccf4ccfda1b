// vorlan-render: renders a first-order B-format file, or the built-in demo scene, to binaural
// stereo through the same processor that the plug-ins use.

#include "AutomationFile.h"
#include "DemoScene.h"
#include "MidiControllerFile.h"
#include "OfflineRenderer.h"
#include "RenderOptions.h"
#include "processor/HrtfStatusText.h"

#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace vorlan;

namespace
{
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr double progressAfterSeconds = 5.0;
constexpr int progressWidth = 40;
// Automated settings reach the processor at least this often, as under a host's automation.
constexpr int automationStepSamples = 64;

struct RenderError
{
    juce::String message;
    int exitCode;
};

void printError(const juce::String& message)
{
    std::fprintf(stderr, "vorlan-render: %s\n", message.toRawUTF8());
}

juce::File resolve(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

/** The four-channel source, from the demo scene or an audio file. */
class Source
{
public:
    static Source demo()
    {
        Source s;
        s.scene = DemoScene::render();
        s.sampleRate = DemoScene::sampleRate;
        s.length = s.scene.getNumSamples();
        return s;
    }

    static Source open(const juce::File& file, juce::AudioFormatManager& formats)
    {
        Source s;
        if (!file.existsAsFile())
            throw RenderError { "cannot read '" + file.getFullPathName() + "': no such file", exitFailure };
        s.reader.reset(formats.createReaderFor(file));
        // .amb files (WAV with the B-format sub-format) are found by content, not by name.
        if (s.reader == nullptr)
            s.reader.reset(formats.createReaderFor(file.createInputStream()));
        if (s.reader == nullptr)
            throw RenderError { "cannot read '" + file.getFullPathName() + "': not a WAV, AIFF, FLAC or Ogg audio file", exitFailure };
        if (s.reader->numChannels != 4)
            throw RenderError { "'" + file.getFullPathName() + "' has " + juce::String(s.reader->numChannels)
                                    + " channels; first-order B-format needs 4",
                                exitFailure };
        s.sampleRate = s.reader->sampleRate;
        s.length = s.reader->lengthInSamples;
        return s;
    }

    void read(juce::AudioBuffer<float>& block, juce::int64 position, int numSamples) const
    {
        if (reader != nullptr)
            reader->read(&block, 0, numSamples, position, true, true);
        else
            for (int c = 0; c < 4; ++c)
                block.copyFrom(c, 0, scene, c, static_cast<int>(position), numSamples);
    }

    double sampleRate = 0.0;
    juce::int64 length = 0;

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> scene;
};

juce::File outputFileFor(const RenderOptions& options)
{
    if (options.outputPath.isNotEmpty())
        return resolve(options.outputPath);
    if (options.rendersDemo())
        return resolve("vorlan-demo-binaural.wav");
    const auto input = resolve(options.inputPath);
    return input.getSiblingFile(input.getFileNameWithoutExtension() + "-binaural.wav");
}

void loadState(LumethAudioProcessor& processor, const juce::String& path)
{
    juce::MemoryBlock block;
    if (!resolve(path).loadFileAsData(block))
        throw RenderError { "cannot read the state file '" + resolve(path).getFullPathName() + "'", exitFailure };
    processor.takeParametersChanged();
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    if (!processor.takeParametersChanged())
        throw RenderError { "'" + resolve(path).getFullPathName() + "' is not a saved plug-in state", exitFailure };
}

void saveState(LumethAudioProcessor& processor, const juce::String& path)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    if (!resolve(path).replaceWithData(block.getData(), block.getSize()))
        throw RenderError { "cannot write the state file '" + resolve(path).getFullPathName() + "'", exitFailure };
}

/** Loads the SOFA file and says on stderr what is used, in the window's words. */
void loadSofa(LumethAudioProcessor& processor, const juce::String& path)
{
    processor.loadSofa(resolve(path).getFullPathName());
    if (processor.getSofaLoadResult() == SofaLoadResult::readerMissing)
        throw RenderError { "cannot read SOFA files: the reader program " + juce::String(SofaReaderProcess::helperName)
                                + " is missing or cannot run; it belongs beside vorlan-render, at '"
                                + juce::String(processor.getSofaReader().helperPath()) + "'",
                            exitFailure };
    processor.setHrirType(1);
    auto lines = juce::StringArray::fromLines(hrtfStatusText(processor).value_or(""));
    lines.trim();
    lines.removeEmptyStrings();
    lines.remove(0);  // the drop zone's heading
    std::fprintf(stderr, "%s\n", lines.joinIntoString("; ").trim().toRawUTF8());
}

void applySettings(LumethAudioProcessor& processor, const RenderOptions& options, const juce::File& input)
{
    if (options.statePath.isNotEmpty())
        loadState(processor, options.statePath);
    if (options.sofaPath.isNotEmpty())
        loadSofa(processor, options.sofaPath);

    const auto angle = [](double degrees) { return static_cast<float>(0.5 + degrees / 360.0); };
    if (options.yawDeg)
        processor.setParameter(yawIndex, angle(*options.yawDeg));
    if (options.pitchDeg)
        processor.setParameter(pitchIndex, angle(*options.pitchDeg));
    if (options.rollDeg)
        processor.setParameter(rollIndex, angle(*options.rollDeg));
    if (options.widthPercent)
        processor.setParameter(widthIndex, static_cast<float>(*options.widthPercent / 100.0));
    if (options.gainDb)
        processor.setParameter(gainIndex, static_cast<float>((*options.gainDb + 90.0) / 100.0));
    if (options.bassBoost)
        processor.setBassBoost(*options.bassBoost);
    if (options.preset)
        processor.setDefaultFilterType(*options.preset);

    const bool ambFile = input.hasFileExtension("amb");
    const auto format = options.format.value_or(ambFile ? InputFormat::fuma : InputFormat::ambix);
    if (options.format || options.statePath.isEmpty())
        processor.setInputConfig(format == InputFormat::fuma ? 0 : 1);
}

/** Reads the movement files named on the command line, before any output is made. */
OfflineRenderer::Automation loadAutomation(LumethAudioProcessor& processor, const RenderOptions& options, double sampleRate)
{
    std::shared_ptr<AutomationFile> csv;
    std::shared_ptr<MidiControllerFile> midi;
    juce::String error;
    if (options.automationPath.isNotEmpty())
    {
        const auto file = resolve(options.automationPath);
        juce::String text;
        if (!file.existsAsFile() || (text = file.loadFileAsString()).isEmpty())
            throw RenderError { "cannot read the automation file '" + file.getFullPathName() + "'", exitFailure };
        auto parsed = AutomationFile::parse(text, error);
        if (!parsed)
            throw RenderError { "'" + file.getFullPathName() + "', " + error, exitFailure };
        csv = std::make_shared<AutomationFile>(std::move(*parsed));
    }
    if (options.midiPath.isNotEmpty())
    {
        auto parsed = MidiControllerFile::read(resolve(options.midiPath), sampleRate, error);
        if (!parsed)
            throw RenderError { error, exitFailure };
        midi = std::make_shared<MidiControllerFile>(std::move(*parsed));
    }
    if (csv == nullptr && midi == nullptr)
        return {};
    return [&processor, csv, midi, sampleRate](juce::int64 position, int numSamples, juce::MidiBuffer& events) {
        if (csv != nullptr)
            csv->applyAt(processor, static_cast<double>(position) / sampleRate);
        if (midi != nullptr)
            midi->addEventsBefore(position + std::max(numSamples, 1), position, events);
    };
}

class ProgressBar
{
public:
    explicit ProgressBar(bool shown) : visible(shown) {}

    ~ProgressBar()
    {
        if (visible && lastDrawn >= 0)
            std::fprintf(stderr, "\n");
    }

    void update(double fraction)
    {
        const int filled = static_cast<int>(fraction * progressWidth);
        if (!visible || filled == lastDrawn)
            return;
        lastDrawn = filled;
        std::fprintf(stderr, "\rRendering [%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(progressWidth - filled), ' ').c_str(),
                     static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
    }

private:
    bool visible;
    int lastDrawn = -1;
};

void render(const RenderOptions& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto input = options.rendersDemo() ? juce::File() : resolve(options.inputPath);
    Source source = options.rendersDemo() ? Source::demo() : Source::open(input, formats);
    const auto output = outputFileFor(options);
    if (!options.rendersDemo() && output == input)
        throw RenderError { "the output would overwrite the input '" + input.getFullPathName() + "'", exitUsage };

    auto processor = std::make_unique<LumethAudioProcessor>();
    applySettings(*processor, options, input);
    const auto automation = loadAutomation(*processor, options, source.sampleRate);

    juce::TemporaryFile temporary(output);
    auto stream = temporary.getFile().createOutputStream();
    const int bits = options.sampleFormat == SampleFormat::float32 ? 32 : 24;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream != nullptr)
        writer.reset(juce::WavAudioFormat().createWriterFor(stream.get(), source.sampleRate, 2,
                                                            bits, {}, 0));
    if (writer == nullptr)
        throw RenderError { "cannot write '" + output.getFullPathName() + "'", exitFailure };
    stream.release();  // the writer owns it now

    OfflineRenderer renderer(*processor, source.sampleRate, options.blockSize);
    if (automation)
        renderer.setAutomation(automation, automationStepSamples);
    juce::int64 clippedSamples = 0;
    const auto countClipped = [&](const juce::AudioBuffer<float>& stereo, int n) {
        for (int c = 0; c < stereo.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                clippedSamples += std::abs(stereo.getSample(c, i)) > 1.0f ? 1 : 0;
    };
    bool written = false;
    {
        // Only a person watching a terminal wants the bar; logs and pipes do not.
        ProgressBar progress(isatty(fileno(stderr)) != 0
                             && static_cast<double>(source.length) > progressAfterSeconds * source.sampleRate);
        written = renderer.render(
            source.length,
            [&](juce::AudioBuffer<float>& block, juce::int64 position, int n) { source.read(block, position, n); },
            [&](const juce::AudioBuffer<float>& stereo, int n) {
                countClipped(stereo, n);
                return writer->writeFromAudioSampleBuffer(stereo, 0, n);
            },
            [&](double fraction) { progress.update(fraction); });
    }
    writer.reset();

    if (!written || !temporary.overwriteTargetFileWithTemporary())
        throw RenderError { "cannot write '" + output.getFullPathName() + "'", exitFailure };
    if (options.saveStatePath.isNotEmpty())
        saveState(*processor, options.saveStatePath);
    if (clippedSamples > 0 && bits != 32)
        std::fprintf(stderr, "vorlan-render: warning: %lld samples exceed full scale and were clipped; "
                             "lower --gain or write --float\n",
                     static_cast<long long>(clippedSamples));

    std::printf("%s\n", output.getFullPathName().toRawUTF8());
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    const auto parsed = parseRenderOptions(arguments);
    if (!parsed.options)
    {
        printError(parsed.error);
        return exitUsage;
    }
    if (parsed.options->showHelp)
    {
        std::printf("%s", renderUsage().toRawUTF8());
        return 0;
    }

    try
    {
        render(*parsed.options);
    }
    catch (const RenderError& error)
    {
        printError(error.message);
        return error.exitCode;
    }
    return 0;
}
