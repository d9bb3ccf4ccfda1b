#pragma once

namespace vorlan
{
/** What vorlan-render's exit status tells a script. A signal ends it as the signal does. */
enum ExitCode
{
    exitSuccess = 0,
    exitFailure = 1,       // the file (or every file of a batch) could not be rendered
    exitUsage = 2,         // the command line is wrong; nothing was rendered
    exitSomeFailed = 3     // a batch rendered some files and failed others
};
} // namespace vorlan
