// vorlan-render: renders first-order B-format files, or the built-in demo scene, to binaural
// stereo through the same processor that the plug-ins use.

#include "ExitCode.h"
#include "OutputFile.h"
#include "RenderJob.h"
#include "RenderOptions.h"
#include "TemporaryFiles.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace vorlan;

namespace
{
const juce::String demoOutputName = "vorlan-demo-binaural.wav";
const juce::String derivedSuffix = "-binaural.wav";

// One render: where the audio comes from and where the stereo result goes.
struct Job
{
    juce::String input;   // empty for the demo scene
    juce::String output;
};

struct UsageError
{
    juce::String message;
};

void printError(const juce::String& message)
{
    std::fprintf(stderr, "vorlan-render: %s\n", message.toRawUTF8());
}

juce::File resolve(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// "take.amb" gives "take-binaural.wav", and the demo, which has an empty input, gives
// demoOutputName.
juce::String derivedName(const juce::String& input)
{
    if (input.isEmpty())
        return demoOutputName;
    return resolve(input).getFileNameWithoutExtension() + derivedSuffix;
}

/** Where each input goes: the named file, into the named folder, or beside the input. */
juce::String outputFor(const RenderOptions& options, const juce::String& input)
{
    // In a batch, -o always names a folder. For a single input it is a folder only if one already
    // exists there, and otherwise it is used as given, "-" included. Without -o, the output goes
    // beside the input, and the demo goes to the working folder.
    const auto& named = options.outputPath;
    if (named.isNotEmpty() && (options.isBatch() || resolve(named).isDirectory()))
        return resolve(named).getChildFile(derivedName(input)).getFullPathName();
    if (named.isNotEmpty())
        return named;
    if (input.isEmpty())
        return resolve(demoOutputName).getFullPathName();
    return resolve(input).getSiblingFile(derivedName(input)).getFullPathName();
}

std::vector<Job> planJobs(const RenderOptions& options)
{
    std::vector<Job> jobs;
    // The demo is planned as a single job with an empty input, which the later checks skip as an
    // input file.
    const juce::StringArray inputs = options.demo ? juce::StringArray { juce::String() } : options.inputPaths;
    juce::StringArray outputs;
    for (const auto& input : inputs)
    {
        Job job { input, outputFor(options, input) };
        const auto type = OutputFile::typeFor(job.output);
        if (!type)
            throw UsageError { "cannot tell the output format of '" + job.output + "': name it .wav or .flac" };
        // isatty returns nonzero for a terminal.
        if (job.output == "-" && ::isatty(STDOUT_FILENO) != 0)
            throw UsageError { "standard output is a terminal, not a place for a WAV: redirect it, or give -o a file" };
        if (!OutputFile::supports(*type, options.bits))
            throw UsageError { "FLAC holds 16 or 24 bits, not --bits 32f ('" + job.output + "')" };
        // Resolved files are compared, so "in.wav -o ./in.wav" is caught even though the strings
        // differ.
        if (job.output != "-" && input.isNotEmpty() && input != "-" && resolve(job.output) == resolve(input))
            throw UsageError { "the output would overwrite the input '" + resolve(input).getFullPathName() + "'" };
        // Full paths are collected, so two inputs named a.wav in different folders, which both map
        // to a-binaural.wav in the -o folder, are rejected before anything renders.
        if (job.output != "-" && outputs.contains(resolve(job.output).getFullPathName()))
            throw UsageError { "two inputs would both be written to '" + resolve(job.output).getFullPathName() + "'" };
        outputs.add(resolve(job.output).getFullPathName());
        jobs.push_back(job);
    }
    return jobs;
}

void prepareOutputFolder(const RenderOptions& options)
{
    // Only a batch with -o needs a folder made. This runs after planJobs, so a usage error leaves
    // no new folder behind.
    if (!options.isBatch() || options.outputPath.isEmpty())
        return;
    const auto folder = resolve(options.outputPath);
    if (folder.existsAsFile())
        throw UsageError { "with several inputs, -o names a folder, and '" + folder.getFullPathName() + "' is a file" };
    if (!folder.isDirectory() && !folder.createDirectory())
        throw UsageError { "cannot create the output folder '" + folder.getFullPathName() + "'" };
}

/** Prints one job's lines together, so that those of parallel jobs do not mix. */
class Reporter
{
public:
    explicit Reporter(const RenderOptions& renderOptions) : options(renderOptions) {}

    void print(const Job& job, const RenderReport& report)
    {
        // The lock is held through both flushes, so each job's notes, warnings and result reach
        // the terminal as one group.
        const std::lock_guard<std::mutex> lock(printing);
        const juce::String prefix = options.isBatch() ? job.input + ": " : juce::String();
        if (!options.quiet)
            for (const auto& note : report.notes)
                std::fprintf(stderr, "%s%s\n", prefix.toRawUTF8(), note.toRawUTF8());
        for (const auto& warning : report.warnings)
            printError(prefix + "warning: " + warning);
        if (report.exitCode != exitSuccess)
            printError(prefix + report.error);
        else if (!options.json && !options.quiet && !report.outputIsStream)
            std::printf("%s\n", report.outputPath.toRawUTF8());
        std::fflush(stdout);
        std::fflush(stderr);
    }

private:
    const RenderOptions& options;
    std::mutex printing;
};

int renderAll(const RenderOptions& options)
{
    const auto jobs = planJobs(options);
    prepareOutputFolder(options);

    // Reports are indexed by job, so the summary and JSON keep input order whichever thread
    // finishes first.
    std::vector<RenderReport> reports(jobs.size());
    Reporter reporter(options);
    std::atomic<std::size_t> nextJob { 0 };
    const auto work = [&] {
        // The atomic post-increment gives each index to exactly one thread. A thread stops once
        // the index it takes is past the last job.
        for (auto i = nextJob++; i < jobs.size(); i = nextJob++)
        {
            reports[i] = RenderJob(options, jobs[i].input, jobs[i].output).run();
            reporter.print(jobs[i], reports[i]);
        }
    };
    // hardware_concurrency may return 0, which is raised to 1.
    const auto cores = static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()));
    const auto wanted = options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : cores;
    std::vector<std::thread> workers;
    // The calling thread also works, so one thread fewer is started. For example, 3 jobs on 8
    // cores start 2 workers.
    for (std::size_t i = 1; i < std::min(wanted, jobs.size()); ++i)
        workers.emplace_back(work);
    work();
    for (auto& worker : workers)
        worker.join();

    std::size_t failed = 0;
    juce::Array<juce::var> summaries;
    for (const auto& report : reports)
    {
        failed += report.exitCode != exitSuccess ? 1 : 0;
        summaries.add(report.summary);
    }
    if (options.json)
    {
        // A batch prints a JSON array of summaries, and a single render prints its one summary
        // object.
        const auto json = juce::JSON::toString(options.isBatch() ? juce::var(summaries) : summaries.getFirst());
        std::printf("%s\n", json.toRawUTF8());
    }
    if (failed == 0)
        return exitSuccess;
    // A single failed render passes its own exit code through.
    if (!options.isBatch())
        return reports.front().exitCode;
    if (!options.quiet)
        printError(juce::String(failed) + " of " + juce::String(jobs.size()) + " files failed");
    // Exit code 1 means every file failed, and 3 means only some did.
    return failed == jobs.size() ? exitFailure : exitSomeFailed;
}
} // namespace

int main(int argc, char* argv[])
{
    // Runs before any argument handling, so it comes before any spool or output temporary file is
    // made.
    TemporaryFiles::prepare();
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    // With no arguments at all, the usage text goes to stderr and the exit is a usage error.
    if (arguments.isEmpty())
    {
        std::fprintf(stderr, "%s", renderUsage().toRawUTF8());
        return exitUsage;
    }
    const auto parsed = parseRenderOptions(arguments);
    if (!parsed.options)
    {
        printError(parsed.error);
        return exitUsage;
    }
    const auto& options = *parsed.options;
    if (options.showHelp)
    {
        std::printf("%s", renderUsage().toRawUTF8());
        return exitSuccess;
    }
    if (options.showVersion)
    {
        std::printf("vorlan-render %s\n", VORLAN_VERSION);
        return exitSuccess;
    }
    if (options.inputPaths.isEmpty() && !options.demo)
    {
        printError("no input file (see --help; --demo renders the built-in demo scene)");
        return exitUsage;
    }

    // UsageError is thrown only while planning jobs and preparing the folder, before any worker
    // starts. A usage exit therefore means nothing was rendered.
    try
    {
        return renderAll(options);
    }
    catch (const UsageError& error)
    {
        printError(error.message);
        return exitUsage;
    }
}
