// A plug-in stand-in: a shared library holding the loading code, so that a test can ask it
// where it thinks its module lies after a host opened it.

#include "hrtf/SofaReaderProcess.h"

#include <string>

extern "C" __attribute__((visibility("default"))) const char* vorlanProbeModuleFolder()
{
    static const std::string folder = vorlan::SofaReaderProcess::moduleFolder();
    return folder.c_str();
}
