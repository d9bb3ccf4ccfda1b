#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** The files that a run creates before they are complete: removed if the run is
    interrupted by SIGINT or SIGTERM, so that no partial output is ever left behind.
    Register and release from any thread; the signal handler only unlinks. */
class TemporaryFiles
{
public:
    /** Installs the handlers of SIGINT, SIGTERM and SIGHUP and ignores SIGPIPE (a closed pipe
        is then a write error, which cleans up); once, on the main thread, before any file is created. */
    static void prepare();

    /** Where files that have no folder of their own go: $TMPDIR, or /tmp. */
    static juce::File folder();

    /** Creates an empty file with a fresh name in `folder`, starting with `prefix`, and
        registers it. Returns an empty File and sets `reason` when that is impossible. */
    static juce::File create(const juce::File& folder, const juce::String& prefix, juce::String& reason);

    /** Forgets the file (it was renamed into place or deleted) and deletes it if it is still there. */
    static void release(const juce::File& file);
};

/** A registered temporary file that is deleted when the owner goes out of scope, unless
    it was renamed into place. */
class ScopedTemporaryFile
{
public:
    ScopedTemporaryFile(const juce::File& folder, const juce::String& prefix);
    ~ScopedTemporaryFile();
    ScopedTemporaryFile(const ScopedTemporaryFile&) = delete;
    ScopedTemporaryFile& operator=(const ScopedTemporaryFile&) = delete;

    bool isValid() const { return file != juce::File(); }
    const juce::File& getFile() const { return file; }
    const juce::String& getError() const { return error; }

    /** Renames the file onto `target` (same file system). False with the reason on failure. */
    bool renameOnto(const juce::File& target, juce::String& reason);

private:
    juce::String error;  // before file: creating the file fills it
    juce::File file;
};
} // namespace vorlan
