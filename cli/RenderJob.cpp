/*
 * Runs one command-line render from a four-channel source to a stereo output file, and fills a
 * RenderReport with notes for people, warnings and a JSON summary for --json. RenderJob::run opens
 * the Source (an input file or the demo scene). It then builds and configures a processor in
 * setUp, reads the movement files, and hands everything to renderWith, which streams blocks
 * through OfflineRenderer into an OutputFile. The order is required: the processor is prepared at
 * the input's rate before the state, SOFA and EQ files are loaded, and command-line options are
 * applied after the state so they override it. The output is created only once the automation has
 * parsed. Any step can throw RenderFailure; run catches it once, records the message and exit
 * code, and always tears the processor down under the same lock that guards its construction.
 */
#include "RenderJob.h"

#include "DemoScene.h"
#include "ExitCode.h"
#include "InputFile.h"
#include "AutomationFile.h"
#include "MidiControllerFile.h"
#include "OfflineRenderer.h"
#include "OutputFile.h"
#include "engine/RenderConstants.h"
#include "hrtf/BuiltinHrtfBank.h"
#include "pipeline/BassBoostSettings.h"
#include "processor/LumethAudioProcessor.h"
#include "processor/StateBlock.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace vorlan
{
namespace
{
// First-order B-format has four channels; the demo scene is copied into the block channel by
// channel up to this count.
constexpr int bFormatChannels = 4;
// Floor for the reported peak. Silence also reports it, so the summary never holds the result of
// log10 of zero.
constexpr double minimumPeakDb = -200.0;
// The progress bar is shown only for sources longer than this. For example, at 48000 Hz that means
// more than 240000 samples.
constexpr double progressAfterSeconds = 5.0;
// Automated settings reach the processor at least this often, as under a host's automation.
constexpr int automationStepSamples = 64;
// The parametric renderer of the densest sets takes seconds to prepare; far beyond that,
// something is wrong.
constexpr int renderingPreparationTimeoutMs = 120000;

/** Building and tearing down a processor, and reading SOFA files through netCDF, are not
    safe on several threads at once; rendering is. */
std::mutex setUpLock;

// Thrown by any step to abandon the render. run copies message and exitCode into the report, and
// exitCode stays exitFailure unless a thrower sets another.
struct RenderFailure
{
    juce::String message;
    int exitCode = exitFailure;
};

// Relative names are taken from the current working directory; an absolute name passes through
// getChildFile as it is.
juce::File resolve(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

/** The four-channel source: the demo scene or an input file. */
class Source
{
public:
    // An empty path selects the demo scene, rendered whole into memory. Otherwise the file is
    // opened, and its reason for failing becomes the RenderFailure message.
    explicit Source(const juce::String& path)
    {
        if (path.isEmpty())
        {
            scene = DemoScene::render();
            sampleRate = DemoScene::sampleRate;
            length = scene.getNumSamples();
            return;
        }
        juce::String error;
        file = InputFile::open(path, error);
        if (file == nullptr)
            throw RenderFailure { error };
        sampleRate = file->getSampleRate();
        length = file->getLength();
    }

    // A file is read sequentially, so position is ignored for it and calls must come in order. The
    // scene is indexed by position, which must stay within length.
    void read(juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
    {
        if (file != nullptr)
            file->readNext(block, numSamples);
        else
            for (int c = 0; c < bFormatChannels; ++c)
                block.copyFrom(c, 0, scene, c, static_cast<int>(position), numSamples);
    }

    // Only an opened file can carry the AMB marking or a warning; the demo scene gives false and
    // an empty string.
    bool isMarkedAsAmb() const { return file != nullptr && file->isMarkedAsAmb(); }
    juce::String getWarning() const { return file != nullptr ? file->getWarning() : juce::String(); }

    double sampleRate = 0.0;
    juce::int64 length = 0;

private:
    std::unique_ptr<InputFile> file;
    juce::AudioBuffer<float> scene;
};

/** Applies the state file; true when it names a headphone EQ. */
bool loadState(LumethAudioProcessor& processor, const juce::String& path, RenderReport& report)
{
    // The whole file is read into memory for restoreState. A false isState means the bytes were
    // not recognised as a state at all, which differs from single settings being dropped.
    juce::MemoryBlock block;
    if (!resolve(path).loadFileAsData(block))
        throw RenderFailure { "cannot read the state file '" + resolve(path).getFullPathName() + "'" };
    auto restored = processor.restoreState(block.getData(), static_cast<int>(block.getSize()));
    if (!restored.isState)
        throw RenderFailure { "'" + resolve(path).getFullPathName() + "' is not a saved plug-in state" };
    // The EQ counts as named whether it was applied or dropped. This lets checkHeadphoneEq refuse
    // a state whose EQ could not be loaded.
    const bool namesEq = restored.applied.contains(StateBlock::headphoneEqTag) || restored.dropped.contains(StateBlock::headphoneEqTag);
    // The SOFA and headphone EQ files get their own words from checkSofa and checkHeadphoneEq.
    restored.dropped.removeString("SofaPresetName", true);
    // Removed only after namesEq is computed, so the warning below lists just the other dropped
    // settings.
    restored.dropped.removeString(StateBlock::headphoneEqTag, true);
    if (!restored.dropped.isEmpty())
        report.warnings.add("the state file '" + resolve(path).getFullPathName() + "' has settings that were not applied: "
                            + restored.dropped.joinIntoString(", "));
    // These two cases only warn; the render goes on with the copy embedded in the state.
    if (processor.isSofaSetFromProject())
        report.warnings.add("the state's SOFA file '" + processor.getSofaPath()
                            + "' is missing or has changed: rendering with the copy kept in the state");
    if (processor.headphoneEq().isFromProject())
        report.warnings.add("the state's headphone EQ file '" + processor.headphoneEq().getPath()
                            + "' is missing or has changed: rendering with the copy kept in the state");
    return namesEq;
}

// Called only after the output is finished, so it stores the processor's settings as they stand
// after the render. A failed write stops the job with an error even though the audio is already in
// place.
void saveState(LumethAudioProcessor& processor, const juce::String& path, RenderReport& report)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    if (!resolve(path).replaceWithData(block.getData(), block.getSize()))
        throw RenderFailure { "cannot write the state file '" + resolve(path).getFullPathName() + "'" };
    // Not an error: the state is written, but reloading it needs the SOFA file at its saved path.
    if (processor.isSofaLoaded() && processor.isSofaSetTooLargeToKeep())
        report.warnings.add("the SOFA set is too large to keep in the state file: only its path is saved");
}

/** The reader's code in the command line's words. */
juce::String whySofaFails(const juce::String& path, SofaLoadResult result)
{
    // The path checks come before the reader's code, so a missing file is reported as missing
    // whatever code came back.
    if (path.isEmpty())
        return "no file named";
    if (!resolve(path).existsAsFile())
        return "no such file";
    switch (result)
    {
        case SofaLoadResult::cannotOpen:           return "not a netCDF-4 file that can be opened";
        case SofaLoadResult::missingDimensions:    return "its M or N dimension is missing or empty";
        case SofaLoadResult::notSofa:              return "not a SOFA file (no SOFA Conventions attribute)";
        case SofaLoadResult::wrongConvention:      return "its convention is not SimpleFreeFieldHRIR";
        case SofaLoadResult::badSamplingRate:      return "Data.SamplingRate is missing or not a single value";
        case SofaLoadResult::badImpulseResponses:  return "Data.IR is missing or not M x 2 x N";
        case SofaLoadResult::badPositions:         return "SourcePosition is missing, not M x 3, or a cartesian point at the centre";
        case SofaLoadResult::unknownPositionType:  return "SourcePosition's Type is neither spherical nor cartesian";
        case SofaLoadResult::unknownPositionUnits: return "SourcePosition's Units are unknown, or not the angles and lengths its Type needs";
        case SofaLoadResult::badDelays:            return "Data.Delay is not I x 2 or M x 2, or negative";
        case SofaLoadResult::tooLarge:             return "it holds more samples than can be read";
        case SofaLoadResult::outOfMemory:          return "there is not enough memory to read it";
        case SofaLoadResult::readerMissing:        return "the SOFA reader program (vorlan-sofa-reader) is not beside vorlan-render";
        case SofaLoadResult::readerFailed:         return "the file is damaged: reading it crashed the SOFA reader program";
        case SofaLoadResult::readerTimedOut:       return "the file is damaged: reading it did not finish in time";
        case SofaLoadResult::malformedAnswer:      return "the SOFA reader program gave an unusable answer";
        case SofaLoadResult::ok:                   break;
    }
    // Reached for ok and for any value outside the listed cases.
    return "it could not be read";
}

/** A SOFA set that was asked for (by --sofa or by the state) but cannot be used stops the
    render, unless the built-in HRTF is explicitly allowed instead. */
void checkSofa(const LumethAudioProcessor& processor, const RenderOptions& options, RenderReport& report)
{
    // There is nothing to refuse unless the HRIR type is 1, the type --sofa selects below, and no
    // set is loaded. A loaded set always passes.
    if (processor.getHrirType() != 1 || processor.isSofaLoaded())
        return;
    const auto path = processor.getSofaPath();
    // The wording depends on whether the set came from --sofa or from the state file.
    const auto origin = options.sofaPath.isNotEmpty() ? juce::String("the SOFA file") : juce::String("the state's SOFA file");
    const auto problem = "cannot use " + origin + " '" + path + "': " + whySofaFails(path, processor.getSofaLoadResult());
    // Without the fallback option the render stops. With it, the processor is left as it is and
    // renders with the built-in HRTF, and only a warning records this.
    if (!options.allowBuiltinFallback)
        throw RenderFailure { problem + " (--allow-builtin-fallback renders with the built-in HRTF instead)" };
    report.warnings.add(problem + "; rendering with the built-in HRTF instead");
}

/** Why the decoder design could not use a set. */
juce::String whyNotDesigned(DesignStatus status)
{
    switch (status)
    {
        case DesignStatus::tooFewDirections:     return "it has too few directions";
        case DesignStatus::tooLittleOfTheSphere: return "its directions cover less than half of the sphere";
        case DesignStatus::silent:               return "its responses are silent";
        case DesignStatus::designed:             break;
    }
    return "it cannot be designed from";
}

/** A set too sparse for the decoder design plays through the five-loudspeaker decoding: say so. */
void warnOfLoudspeakerFallback(const LumethAudioProcessor& processor, RenderReport& report)
{
    // Warns only for a loaded SOFA set whose decoder design fell back to loudspeakers. A set
    // decoded through loudspeakers by choice says nothing.
    if (processor.getHrirType() != 1 || !processor.isSofaLoaded() || processor.getSofaDecoding() != SofaDecoding::designFellBack)
        return;
    report.warnings.add("the SOFA set '" + processor.getSofaPath() + "' is decoded through five virtual loudspeakers: "
                        + whyNotDesigned(processor.getSofaDesignStatus()) + " for the decoder design");
}

/** The words --json uses for how a SOFA set's filters were made. */
const char* decodingName(SofaDecoding decoding)
{
    switch (decoding)
    {
        case SofaDecoding::designed:       return "design";
        case SofaDecoding::loudspeakers:   return "loudspeakers";
        case SofaDecoding::designFellBack: return "loudspeakers-fallback";
        case SofaDecoding::channelFilters: return "channel-filters";
    }
    // Fallback for a value outside the enum, so the JSON always gets a name.
    return "design";
}

/** The headphone EQ loader's code in the command line's words. */
juce::String whyHeadphoneEqFails(const EqLoadStatus& status)
{
    // Built for every error, but prefixed only to the messages about a particular line of the
    // file.
    const auto onLine = "line " + juce::String(status.line) + ": ";
    switch (status.error)
    {
        case EqLoadError::cannotRead:            return "no such file, or it cannot be read";
        case EqLoadError::tooLarge:              return "it is far too large for an EQ file";
        case EqLoadError::notText:               return "neither a WAV file nor a text file";
        case EqLoadError::notAnEqLine:           return onLine + "not a Preamp or Filter line this EQ understands";
        case EqLoadError::unknownFilterType:     return onLine + "unknown filter type (PK, LS, LSC, HS, HSC, LP and HP are known)";
        case EqLoadError::missingField:          return onLine + "a field is missing (ON or OFF, the type, Fc, and Gain and Q as the type needs)";
        case EqLoadError::badNumber:             return onLine + "a value is not a number";
        case EqLoadError::nonPositiveQ:          return onLine + "Q must be above 0";
        case EqLoadError::nonPositiveFrequency:  return onLine + "Fc must be above 0 Hz";
        case EqLoadError::frequencyAboveNyquist: return onLine + "Fc lies at or above half the sample rate";
        case EqLoadError::gainOutOfRange:        return onLine + "a gain beyond " + juce::String(maxEqGainDb, 0) + " dB";
        case EqLoadError::tooManyFilters:        return onLine + "more than " + juce::String(maxEqFilters) + " filters";
        case EqLoadError::noEq:                  return "it holds no Preamp or Filter line";
        case EqLoadError::unreadableAudio:       return "a WAV file that cannot be decoded";
        case EqLoadError::tooManyChannels:       return "an impulse response has one or two channels";
        case EqLoadError::emptyAudio:            return "the WAV file holds no samples";
        case EqLoadError::tooLong:               return "longer than " + juce::String(maxEqImpulseTaps) + " samples";
        case EqLoadError::cannotResample:        return "it cannot be resampled to the input's rate";
        case EqLoadError::unreadableKeptCopy:    return "the state's copy of it is damaged";
        case EqLoadError::none:                  break;
    }
    return "it could not be read";
}

/** A headphone EQ that was asked for (by --headphone-eq or by the state) but cannot be used
    stops the render: the output would sound other than asked. */
void checkHeadphoneEq(LumethAudioProcessor& processor, const RenderOptions& options, bool stateNamesEq, RenderReport& report)
{
    auto& eq = processor.headphoneEq();
    // --headphone-eq takes precedence over the state. Loading it also switches the EQ on, even if
    // the state had it off.
    if (options.headphoneEqPath.isNotEmpty())
    {
        const auto path = resolve(options.headphoneEqPath).getFullPathName();
        const auto status = eq.load(path);
        if (!status.ok())
            throw RenderFailure { "cannot use the headphone EQ '" + path + "': " + whyHeadphoneEqFails(status) };
        eq.setEnabled(true);
    }
    else if (stateNamesEq && eq.getInfo() == nullptr)
    {
        // The state named an EQ but nothing was loaded, so the message uses the path and status of
        // that last attempt.
        throw RenderFailure { "cannot use the state's headphone EQ '" + eq.getLastLoadPath() + "': "
                              + whyHeadphoneEqFails(eq.getLastLoadStatus()) };
    }
    // The clipping check below applies to an EQ from either source, and only while it is switched
    // on.
    const auto info = eq.getInfo();
    if (info == nullptr || !eq.isEnabled())
        return;
    if (info->response.clipsFullScaleSine())
        report.warnings.add("the headphone EQ's gains reach " + juce::String(info->response.peakGainDb, 1) + " dB at "
                            + juce::String(info->response.peakFrequencyHz, 0)
                            + " Hz: a full-scale sine there would clip (its preamp is applied as written)");
}

/** The headphone EQ in use, for people and for --json. */
juce::String describeHeadphoneEq(const LumethAudioProcessor& processor, juce::DynamicObject& json)
{
    const auto info = processor.headphoneEq().getInfo();
    const bool enabled = processor.headphoneEq().isEnabled();
    // With no EQ, path is a void var and enabled is false, so --json always has both keys.
    json.setProperty("path", info != nullptr ? juce::var(info->path) : juce::var());
    json.setProperty("enabled", info != nullptr && enabled);
    if (info == nullptr)
        return "none";
    if (info->kind == HeadphoneEqInfo::Kind::parametric)
    {
        json.setProperty("kind", "parametric");
        json.setProperty("filters", info->numFilters);
        json.setProperty("preampDb", info->preampDb);
    }
    else
    {
        json.setProperty("kind", "impulseResponse");
        json.setProperty("sampleRate", info->fileRateHz);
        json.setProperty("taps", info->taps);
    }
    json.setProperty("peakGainDb", info->response.peakGainDb);
    // Gives text such as "3 filters, preamp -6.0 dB" or "stereo impulse response, 512 taps at
    // 48000 Hz".
    const auto what = info->kind == HeadphoneEqInfo::Kind::parametric
                        ? juce::String(info->numFilters) + (info->numFilters == 1 ? " filter" : " filters") + ", preamp " + juce::String(info->preampDb, 1) + " dB"
                        : juce::String(info->numChannels == 1 ? "mono" : "stereo") + " impulse response, "
                              + juce::String(info->taps) + " taps at " + juce::String(info->fileRateHz) + " Hz";
    // A loaded but disabled EQ is still described, with ", switched off" added.
    return "'" + info->path + "' (" + what + ")" + (enabled ? "" : ", switched off");
}

struct Convention
{
    InputFormat format;
    juce::String reason;
};

Convention chooseConvention(const RenderOptions& options, const juce::String& inputPath, const Source& source,
                            const LumethAudioProcessor& processor)
{
    if (options.format)
        return { *options.format, "as --format says" };
    if (options.statePath.isNotEmpty())
        return { processor.getInputConfig() == 0 ? InputFormat::fuma : InputFormat::ambix, "as the saved state says" };
    if (inputPath.isEmpty())
        return { InputFormat::ambix, "the demo scene is ambiX" };
    if (source.isMarkedAsAmb())
        return { InputFormat::fuma, "the file's format is the AMB B-format GUID" };
    if (inputPath != "-" && resolve(inputPath).hasFileExtension("amb"))
        return { InputFormat::fuma, "a .amb file" };
    return { InputFormat::ambix, "assumed, as nothing in the file says FuMa; use --format fuma for FuMa material" };
}

void applyOptions(LumethAudioProcessor& processor, const RenderOptions& options)
{
    // Only the options given on the command line are set, so the others keep the state's or the
    // processor's values. Each is converted from user units to the normalised value the parameter
    // model holds.
    const std::pair<ParameterIndex, std::optional<double>> values[] = {
        { yawIndex, options.yawDeg },         { pitchIndex, options.pitchDeg }, { rollIndex, options.rollDeg },
        { widthIndex, options.widthPercent }, { gainIndex, options.gainDb },
    };
    for (const auto& [index, value] : values)
        if (value)
            processor.parameterModel().set(index, static_cast<float>(toNormalisedValue(index, *value)));
    // Bass boost, preset and rendering mode are overridden in the same way, each only when given.
    if (options.bassBoost)
        processor.setBassBoost(*options.bassBoost);
    if (options.preset)
        processor.setDefaultFilterType(*options.preset);
    if (options.rendering)
        processor.setRendering(*options.rendering);
}

/** Parametric rendering plays once its renderer is ready: wait for it, and say when it cannot be
    made, in which case the output is rendered linearly. */
void checkRendering(LumethAudioProcessor& processor, RenderReport& report)
{
    if (processor.getRendering() != Rendering::parametric)
        return;
    // Waits up to 120 s for the renderer to be prepared. A timeout and a renderer that could not
    // be built both end in the same warning and linear output.
    if (!processor.waitForRendering(renderingPreparationTimeoutMs) || !processor.hasParametricRenderer())
        report.warnings.add("the parametric renderer could not be prepared for this HRTF; rendering linearly");
}

bool rendersWithSofa(const LumethAudioProcessor& processor)
{
    // Both conditions must hold: a SOFA type without a loaded set renders with the built-in HRTF.
    return processor.getHrirType() == 1 && processor.isSofaLoaded();
}

/** The HRTF in use, for people and for --json. */
juce::String describeHrtf(const LumethAudioProcessor& processor, juce::DynamicObject& json)
{
    if (rendersWithSofa(processor))
    {
        json.setProperty("kind", "sofa");
        json.setProperty("path", processor.getSofaPath());
        json.setProperty("sampleRate", processor.getSofaSampleRate());
        json.setProperty("playbackRate", processor.getSofaPlaybackRate());
        json.setProperty("taps", processor.getSofaIrLength());
        json.setProperty("decoding", decodingName(processor.getSofaDecoding()));
        // Resampling is mentioned only when the playback rate differs from the set's own rate.
        const bool resampled = processor.getSofaPlaybackRate() != processor.getSofaSampleRate();
        return "SOFA set '" + processor.getSofaPath() + "', " + juce::String(processor.getSofaSampleRate()) + " Hz"
             + (resampled ? ", resampled to " + juce::String(processor.getSofaPlaybackRate()) + " Hz" : juce::String())
             + ", " + juce::String(processor.getSofaIrLength()) + " taps";
    }
    const int preset = processor.getDefaultFilterType();
    json.setProperty("kind", "builtin");
    json.setProperty("preset", preset);
    json.setProperty("name", builtinPresetLabel(preset));
    json.setProperty("sampleRate", processor.getSampleRateHz());
    return "built-in preset " + juce::String(preset) + " (" + builtinPresetLabel(preset) + ")";
}

int tailSamples(const LumethAudioProcessor& processor, bool keepTail)
{
    if (!keepTail)
        return 0;
    // The tail covers the filter length of whichever HRTF is active, plus the EQ's tail while it
    // is on. With keepTail false it is zero, and the output has exactly the source's length.
    const int hrtfTail = rendersWithSofa(processor) ? processor.getSofaFilterTaps() : processor.getBuiltinFilterTaps();
    const auto& eq = processor.headphoneEq();
    return hrtfTail + (eq.isEnabled() ? eq.tailSamples() : 0);
}

juce::var settingsOf(LumethAudioProcessor& processor, const Convention& convention, const RenderOptions& options)
{
    // Handed back inside a juce::var, which holds the object by reference count from then on.
    auto* settings = new juce::DynamicObject();
    // To the precision the parameters hold, without float noise such as -2.4e-6 dB.
    const auto user = [&processor](ParameterIndex index) {
        // Converts back to user units and rounds to three decimals. For example, -2.4e-6 dB
        // becomes -0.0024 before rounding and so rounds to zero.
        return std::round(toDisplayValue(index, processor.parameterModel().get(index)) * 1000.0) / 1000.0;
    };
    settings->setProperty("format", convention.format == InputFormat::fuma ? "fuma" : "ambix");
    settings->setProperty("formatReason", convention.reason);
    settings->setProperty("yawDeg", user(yawIndex));
    settings->setProperty("pitchDeg", user(pitchIndex));
    settings->setProperty("rollDeg", user(rollIndex));
    settings->setProperty("widthPercent", user(widthIndex));
    settings->setProperty("gainDb", user(gainIndex));
    settings->setProperty("bass", bassBoostOptionValue(processor.getBassBoost()));
    settings->setProperty("rendering", processor.getRendering() == Rendering::parametric ? "parametric" : "linear");
    // 32 bits is the float format, reported as "32f" to match how the option is written; other
    // depths stay numbers.
    settings->setProperty("bits", options.bits == 32 ? juce::var("32f") : juce::var(options.bits));
    settings->setProperty("blockSize", options.blockSize);
    settings->setProperty("tail", options.keepTail);
    return settings;
}

class ProgressBar
{
public:
    explicit ProgressBar(bool shown) : visible(shown) {}

    ~ProgressBar()
    {
        // Ends the bar's line only if something was drawn, so later messages on stderr start on a
        // fresh line.
        if (visible && lastDrawn >= 0)
            std::fprintf(stderr, "\n");
    }

    void update(double fraction)
    {
        constexpr int width = 40;
        // For example, a fraction of 0.5 gives 20 '#' characters, 20 spaces and "50%".
        const int filled = static_cast<int>(fraction * width);
        // Draws only when the filled count changes, so for fractions from 0 to 1 the bar is
        // written at most 41 times, however many blocks there are.
        if (!visible || filled == lastDrawn)
            return;
        lastDrawn = filled;
        // The leading carriage return sends the cursor back to the start of the line, so each draw
        // overwrites the last one.
        std::fprintf(stderr, "\rRendering [%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
    }

private:
    bool visible;
    int lastDrawn = -1;
};

double peakDb(float peak)
{
    // For example, a peak of 0.5 gives about -6.02 dBFS. Zero or a negative value gives the -200
    // floor.
    return peak > 0.0f ? std::max(minimumPeakDb, 20.0 * std::log10(static_cast<double>(peak))) : minimumPeakDb;
}
Convention setUp(std::unique_ptr<LumethAudioProcessor>& processor, const Source& source, const RenderOptions& options,
                 const juce::String& inputPath, RenderReport& report)
{
    // Held for the whole setup, because building the processor and reading SOFA files happen here.
    // Rendering later runs without the lock.
    const std::lock_guard<std::mutex> lock(setUpLock);
    processor = std::make_unique<LumethAudioProcessor>();
    // Prepared for the input's rate first, so that the files below are made ready for it
    // (and a headphone EQ's frequencies checked against its Nyquist limit) once.
    processor->prepareToPlay(source.sampleRate, options.blockSize);
    bool stateNamesEq = false;
    if (options.statePath.isNotEmpty())
        stateNamesEq = loadState(*processor, options.statePath, report);
    // The decoder choice is set before loadSofa, so a set loaded below is made with it.
    if (options.sofaDecoder)
        processor->setSofaDecoder(*options.sofaDecoder);
    if (options.sofaPath.isNotEmpty())
    {
        // A failed load does not throw here; checkSofa looks at the load result afterwards and
        // decides.
        processor->loadSofa(resolve(options.sofaPath).getFullPathName());
        processor->setHrirType(1);
    }
    checkSofa(*processor, options, report);
    warnOfLoudspeakerFallback(*processor, report);
    checkHeadphoneEq(*processor, options, stateNamesEq, report);
    // Applied after the state, so command-line values override saved ones.
    applyOptions(*processor, options);
    checkRendering(*processor, report);
    // Chosen after the state is loaded, because a state's input config decides the convention when
    // no --format is given.
    const auto convention = chooseConvention(options, inputPath, source, *processor);
    processor->setInputConfig(convention.format == InputFormat::fuma ? 0 : 1);
    report.notes.add("input: " + juce::String(convention.format == InputFormat::fuma ? "FuMa" : "ambiX") + " ("
                     + convention.reason + ")");
    return convention;
}

void summarise(LumethAudioProcessor& processor, const Convention& convention, const RenderOptions& options,
               const OutputFile& output, double durationSeconds, double sampleRate, double renderSeconds, RenderReport& report)
{
    const auto overFullScale = output.getSamplesOverFullScale();
    const bool floatOutput = options.bits == 32;
    // Float output keeps samples above full scale, so it reports none clipped; integer output
    // clips every one of them.
    const auto clipped = static_cast<juce::int64>(floatOutput ? 0 : overFullScale);
    // Keeps the division finite. For example, 60 s of audio rendered in 2 s gives 30x real time.
    const double realtimeFactor = durationSeconds / std::max(renderSeconds, 1e-9);
    auto* summary = report.summary.getDynamicObject();
    summary->setProperty("output", report.outputPath);
    summary->setProperty("settings", settingsOf(processor, convention, options));
    summary->setProperty("sampleRate", sampleRate);
    summary->setProperty("durationSeconds", durationSeconds);
    summary->setProperty("peakDbfs", peakDb(output.getPeak()));
    summary->setProperty("clippedSamples", clipped);
    summary->setProperty("samplesOverFullScale", static_cast<juce::int64>(overFullScale));
    summary->setProperty("realtimeFactor", realtimeFactor);
    report.notes.add("output: " + juce::String(durationSeconds, 3) + " s at " + juce::String(sampleRate, 0) + " Hz, peak "
                     + juce::String(peakDb(output.getPeak()), 1) + " dBFS, " + juce::String(clipped) + " samples clipped, "
                     + juce::String(realtimeFactor, 1) + "x real time");
    if (overFullScale > 0)
        report.warnings.add(juce::String(overFullScale)
                            + (floatOutput ? " samples exceed full scale (kept in the float output)"
                                           : " samples exceed full scale and were clipped; lower --gain or write --bits 32f"));
}

/** Reads the movement files named on the command line, before any output is made. */
OfflineRenderer::Automation loadAutomation(LumethAudioProcessor& processor, const RenderOptions& options, double sampleRate)
{
    // Shared pointers let the returned lambda, copied into the renderer, keep both files alive.
    std::shared_ptr<AutomationFile> csv;
    std::shared_ptr<MidiControllerFile> midi;
    juce::String error;
    if (options.automationPath.isNotEmpty())
    {
        const auto file = resolve(options.automationPath);
        // A missing file and an empty file are both reported as unreadable.
        const auto text = file.existsAsFile() ? file.loadFileAsString() : juce::String();
        if (text.isEmpty())
            throw RenderFailure { "cannot read the automation file '" + file.getFullPathName() + "'" };
        auto parsed = AutomationFile::parse(text, error);
        if (!parsed)
            throw RenderFailure { "'" + file.getFullPathName() + "', " + error };
        csv = std::make_shared<AutomationFile>(std::move(*parsed));
    }
    if (options.midiPath.isNotEmpty())
    {
        auto parsed = MidiControllerFile::read(resolve(options.midiPath), sampleRate, error);
        if (!parsed)
            throw RenderFailure { error };
        midi = std::make_shared<MidiControllerFile>(std::move(*parsed));
    }
    // An empty function; renderWith tests it and sets no automation.
    if (csv == nullptr && midi == nullptr)
        return {};
    // Captures the processor by reference. The processor outlives the renderer's use because run
    // destroys it only after renderWith returns.
    return [&processor, csv, midi, sampleRate](juce::int64 position, int numSamples, juce::MidiBuffer& events) {
        if (csv != nullptr)
            csv->applyAt(processor, static_cast<double>(position) / sampleRate);
        if (midi != nullptr)
            midi->addEventsBefore(position + std::max(numSamples, 1), position, events);
    };
}

void renderWith(LumethAudioProcessor& processor, Source& source, const Convention& convention, const RenderOptions& options,
                const OfflineRenderer::Automation& automation, const juce::String& outputPath, RenderReport& report)
{
    juce::String error;
    // Created only after the automation has parsed, so a bad movement file leaves no output
    // behind. A failure here stops the job before any rendering.
    auto output = OutputFile::create(outputPath, source.sampleRate, options.bits, error);
    if (output == nullptr)
        throw RenderFailure { error };

    OfflineRenderer renderer(processor, source.sampleRate, options.blockSize);
    if (automation)
        renderer.setAutomation(automation, automationStepSamples);
    // Filled by describeHrtf. The summary var owns the object from here on.
    auto* hrtf = new juce::DynamicObject();
    report.summary.getDynamicObject()->setProperty("hrtf", hrtf);
    report.notes.add("HRTF: " + describeHrtf(processor, *hrtf));
    auto* eq = new juce::DynamicObject();
    report.summary.getDynamicObject()->setProperty("headphoneEq", eq);
    report.notes.add("headphone EQ: " + describeHeadphoneEq(processor, *eq));
    const int tail = tailSamples(processor, options.keepTail);

    const auto started = std::chrono::steady_clock::now();
    // The inner scope destroys the bar, and so ends its line, before any error or summary text is
    // printed.
    bool written = false;
    {
        // Only a person watching a terminal wants the bar; logs, pipes and batches do not.
        ProgressBar progress(!options.quiet && !options.isBatch() && isatty(fileno(stderr)) != 0
                             && static_cast<double>(source.length) > progressAfterSeconds * source.sampleRate);
        // render returns false when a write fails, and the output's own write error then becomes
        // the message. Source blocks are requested in order, which the file reader relies on.
        written = renderer.render(
            source.length, tail,
            [&](juce::AudioBuffer<float>& block, juce::int64 position, int n) { source.read(block, position, n); },
            [&](const juce::AudioBuffer<float>& stereo, int n) { return output->write(stereo, n); },
            [&](double fraction) { progress.update(fraction); });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!written)
        throw RenderFailure { output->getWriteError() };
    // finish puts the file in place. The state is saved only after that succeeds.
    if (!output->finish(error))
        throw RenderFailure { error };
    if (options.saveStatePath.isNotEmpty())
        saveState(processor, options.saveStatePath, report);

    // "-" is reported as it is; any other name is made absolute.
    report.outputPath = outputPath == "-" ? outputPath : resolve(outputPath).getFullPathName();
    report.outputIsStream = output->isWrittenDirectly();
    // The duration includes the tail. For example, 480000 source samples plus a 512-sample tail at
    // 48000 Hz gives about 10.011 s.
    summarise(processor, convention, options, *output, static_cast<double>(source.length + tail) / source.sampleRate,
              source.sampleRate, seconds, report);
}
} // namespace

RenderJob::RenderJob(const RenderOptions& renderOptions, const juce::String& input, const juce::String& output)
    : options(renderOptions), inputPath(input), outputPath(output)
{
}

RenderReport RenderJob::run() const
{
    RenderReport report;
    // The summary is made before anything can fail, so even a failed job reports its input and
    // error in the JSON.
    auto* summary = new juce::DynamicObject();
    report.summary = summary;
    summary->setProperty("input", inputPath.isEmpty() ? juce::var("demo") : juce::var(inputPath));
    std::unique_ptr<LumethAudioProcessor> processor;
    try
    {
        // Built inside the try block, so failures to open the input reach the catch below.
        Source source(inputPath);
        if (const auto warning = source.getWarning(); warning.isNotEmpty())
            report.warnings.add(warning);
        const auto convention = setUp(processor, source, options, inputPath, report);
        const auto automation = loadAutomation(*processor, options, source.sampleRate);
        renderWith(*processor, source, convention, options, automation, outputPath, report);
    }
    catch (const RenderFailure& failure)
    {
        report.exitCode = failure.exitCode;
        report.error = failure.message;
        summary->setProperty("error", failure.message);
    }
    {
        // Runs on success and on failure, under the setup lock, because tearing a processor down
        // is not safe alongside another job's setup.
        const std::lock_guard<std::mutex> lock(setUpLock);
        processor.reset();
    }
    // Added last, so the JSON also holds the warnings collected before a failure.
    summary->setProperty("warnings", report.warnings);
    return report;
}

} // namespace vorlan
