// The SOFA reader run as a separate program: the same sets as the in-process reader, and
// every way the program can fail (crash, hang, garbage, missing) ends as a refused file.

#include "hrtf/SofaAnswer.h"
#include "hrtf/SofaReaderProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vorlan;
namespace fs = std::filesystem;

namespace
{
// A file kept because reading it crashes the netCDF/HDF5 libraries, and a real set that loads.
const fs::path damagedFile = fs::path(VORLAN_DAMAGED_SOFA_DIR) / "hdf5-segfault-reading-attribute.sofa";
const fs::path realFile = fs::path(VORLAN_TEST_DATA_DIR) / "LISTEN_1002_IRC_1002_C_HRIR.sofa";

std::string realHelper()
{
    // The helper program's expected place: beside the module that holds the loading code. The
    // default SofaReaderProcess looks for it there too.
    return SofaReaderProcess::moduleFolder() + "/" + SofaReaderProcess::helperName;
}

/** A folder of stand-in reader programs, removed with the fixture. */
class FakeReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer. std::string::data()
        // is non-const from C++17 on.
        std::string pattern = (fs::temp_directory_path() / "vorlan-fake-readers-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string script(const std::string& name, const std::string& body)
    {
        const fs::path path = folder / name;
        // The temporary stream is flushed and closed at the end of the statement, before the
        // permissions are set.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // owner_all gives the owner read, write and execute, so the shell line runs the script.
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    fs::path folder;
};

/** Whether reading the file kills the reader: a signal, or a sanitizer's report and exit
    (the reader's own refusals end with an answer and status 0). */
bool crashesInProcess(const fs::path& file)
{
    // The child runs the helper program directly on the file and the parent waits for it. The
    // arguments are "10000" and the file, as the reader passes them.
    const pid_t child = fork();
    if (child == 0)
    {
        // Keeps the answer bytes the helper writes to stdout out of the test's output.
        freopen("/dev/null", "w", stdout);
        // The reader program is the in-process reader with nothing around it: how it ends
        // run on its own is what the file would do to a host that read it itself.
        execl(realHelper().c_str(), realHelper().c_str(), "10000", file.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the forked copy without running the parent's
        // exit handlers or flushing its streams.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

/** Running, not a zombie waiting to be reaped. */
bool isRunning(int pid)
{
    // The command name in /proc/<pid>/stat sits in parentheses and may itself hold spaces or ')'.
    // So the last ')' is searched for, and the state letter is the character after the following
    // space. A reaped process has no file, and false is returned.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

void expectSameSet(const HrirSet& a, const HrirSet& b)
{
    EXPECT_EQ(a.loaded, b.loaded);
    EXPECT_EQ(a.irLength, b.irLength);
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_EQ(a.measurementCount, b.measurementCount);
    EXPECT_EQ(a.delays, b.delays);
    EXPECT_EQ(a.azimuth, b.azimuth);
    EXPECT_EQ(a.elevation, b.elevation);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(a.ir, b.ir);
}
} // namespace

TEST(SofaReaderProcess, FindsTheReaderBesideTheProgramThatHoldsTheCode)
{
    // Zeroed and one byte longer than PATH_MAX, because readlink adds no terminating NUL.
    char self[PATH_MAX + 1] {};
    ASSERT_GT(readlink("/proc/self/exe", self, PATH_MAX), 0);
    // In a test program the module holding the loading code is the program itself, so its folder
    // is the executable's folder.
    EXPECT_EQ(SofaReaderProcess::moduleFolder(), fs::path(self).parent_path().string());
    EXPECT_EQ(SofaReaderProcess().helperPath(), realHelper());
}

TEST(SofaReaderProcess, FindsTheFolderOfALibraryOpenedByARelativePath)
{
    const fs::path library(VORLAN_MODULE_PROBE_PATH);
    const fs::path before = fs::current_path();
    // The working folder changes so that "./name" finds the library when dlopen resolves it.
    fs::current_path(library.parent_path());
    void* handle = dlopen(("./" + library.filename().string()).c_str(), RTLD_NOW | RTLD_LOCAL);
    // After the change to "/", a folder worked out from the relative path at call time would point
    // into the root. The probe must still answer the library's real folder.
    fs::current_path("/");  // hosts may change their working folder after loading a plug-in
    ASSERT_NE(handle, nullptr) << dlerror();
    using Probe = const char* (*)();
    // dlsym gives a plain pointer, which is cast to the probe's function type.
    const auto probe = reinterpret_cast<Probe>(dlsym(handle, "vorlanProbeModuleFolder"));
    ASSERT_NE(probe, nullptr);
    // The answer is compared in canonical form: an absolute path with no "." and no symbolic
    // links.
    EXPECT_EQ(std::string(probe()), fs::canonical(library.parent_path()).string());
    EXPECT_NE(std::string(probe()), SofaReaderProcess::moduleFolder()) << "the library's folder, not the program's";
    dlclose(handle);
    // The working folder is put back, so that later tests' relative paths resolve as before.
    fs::current_path(before);
}

TEST(SofaReaderProcess, ReadsEveryRealFileAsTheInProcessReaderDoes)
{
    const SofaReaderProcess reader;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(VORLAN_TEST_DATA_DIR))
    {
        if (entry.path().extension() != ".sofa")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        HrirSet isolated, direct;
        // The same file is read through the separate program and in this process. expectSameSet
        // then compares every field, the float samples exactly.
        ASSERT_EQ(reader.load(entry.path().c_str(), isolated), SofaLoadResult::ok);
        ASSERT_EQ(SofaReader::load(entry.path().c_str(), direct), SofaLoadResult::ok);
        expectSameSet(isolated, direct);
        ++files;
    }
    // Guards against a data folder with no SOFA files, where the loop would pass without checking
    // anything.
    EXPECT_GE(files, 3) << "the real sets kept in the test data";
}

TEST(SofaReaderProcess, PassesOnTheReadersOwnReasons)
{
    const SofaReaderProcess reader;
    HrirSet set;
    // A text file and an empty path come back as cannotOpen. This is the helper's own result,
    // passed on, not a failure of the program.
    EXPECT_EQ(reader.load((fs::path(VORLAN_TEST_DATA_DIR) / "README.md").c_str(), set), SofaLoadResult::cannotOpen);
    EXPECT_EQ(reader.load("", set), SofaLoadResult::cannotOpen);
    const fs::path regressions = fs::path(VORLAN_FUZZ_REGRESSIONS_DIR) / "sofa";
    // A fuzzer file with non-finite samples gives the helper's specific reason and leaves the set
    // unloaded.
    EXPECT_EQ(reader.load((regressions / "infinite-and-nan-samples.sofa").c_str(), set), SofaLoadResult::badImpulseResponses);
    EXPECT_FALSE(set.loaded);
}

TEST(SofaReaderProcess, AFileThatCrashesTheLibrariesIsRefusedWithoutHarm)
{
    // Precondition: if the kept file stopped crashing the libraries, the rest of this test would
    // prove nothing.
    ASSERT_TRUE(crashesInProcess(damagedFile)) << "the kept file no longer crashes netCDF/HDF5: keep another one";

    HrirSet set;
    // A good load first shows that the helper runs. A refusal of the damaged file then comes from
    // the file, not from a missing or broken program.
    ASSERT_EQ(SofaReaderProcess().load(realFile.c_str(), set), SofaLoadResult::ok);
    // Under ThreadSanitizer the reader's own crash handling hangs, and the reader is stopped.
    const auto result = SofaReaderProcess().load(damagedFile.c_str(), set);
    EXPECT_TRUE(result == SofaLoadResult::readerFailed || result == SofaLoadResult::readerTimedOut) << static_cast<int>(result);
    EXPECT_FALSE(set.loaded);
    EXPECT_TRUE(set.ir.empty());
}

TEST_F(FakeReaders, EveryFailureOfTheReaderIsARefusal)
{
    // An answer with a sample above 1 and a negative delay: well formed, but not a checked set.
    HrirSet unchecked;
    // A set that is well formed as an answer but breaks the loader's rules: a sample of 2.0 above
    // 1, and a delay of -1. It is written as an ok answer, so the reader has to check the set it
    // receives and not just trust the status.
    unchecked.irLength = 2;
    unchecked.sampleRate = 48000;
    unchecked.measurementCount = 1;
    unchecked.delays = { 0, -1 };
    unchecked.azimuth = unchecked.elevation = unchecked.radius = { 0.0f };
    unchecked.ir = { 0.5f, 2.0f, 0.1f, 0.1f };
    const fs::path uncheckedAnswer = folder / "unchecked.answer";
    {
        std::FILE* file = std::fopen(uncheckedAnswer.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(SofaAnswer::write(fileno(file), SofaLoadResult::ok, unchecked));
        std::fclose(file);
    }

    const std::string real = "'" + realHelper() + "' \"$@\"";
    struct Case
    {
        const char* name;
        std::string body;
        SofaLoadResult expected;
    };
    const std::vector<Case> cases {
        { "crashes", "kill -SEGV $$", SofaLoadResult::readerFailed },
        { "crashes-mid-answer", real + " | head -c 5000; kill -SEGV $$", SofaLoadResult::readerFailed },
        { "exits-with-an-error-after-answering", real + "; exit 3", SofaLoadResult::readerFailed },
        { "hangs", "exec sleep 30", SofaLoadResult::readerTimedOut },
        { "hangs-mid-answer", real + " | head -c 5000; exec sleep 30", SofaLoadResult::readerTimedOut },
        { "answers-garbage", "printf 'not an answer at all'", SofaLoadResult::malformedAnswer },
        { "cuts-the-answer", real + " | head -c 5000", SofaLoadResult::malformedAnswer },
        { "adds-to-the-answer", real + "; printf x", SofaLoadResult::malformedAnswer },
        { "answers-an-unchecked-set", "cat '" + uncheckedAnswer.string() + "'", SofaLoadResult::malformedAnswer },
        { "answers-and-stays", real + "; exec sleep 30", SofaLoadResult::readerTimedOut },
    };
    for (const auto& c : cases)
    {
        const SofaReaderProcess reader(script(c.name, c.body), 1500);
        HrirSet set;
        // Starting from a loaded set shows that a refusal clears the set, not only that it leaves
        // a fresh set empty.
        set.loaded = true;  // a failed load must empty the set it was given
        EXPECT_EQ(reader.load(realFile.c_str(), set), c.expected) << c.name;
        EXPECT_FALSE(set.loaded) << c.name;
        EXPECT_TRUE(set.ir.empty()) << c.name;
    }

    const SofaReaderProcess honest(script("passes-through", "exec " + real), 10000);
    HrirSet set;
    EXPECT_EQ(honest.load(realFile.c_str(), set), SofaLoadResult::ok) << "the stand-ins run the real reader faithfully";
}

TEST_F(FakeReaders, AHungReaderIsStoppedWithWhatItStarted)
{
    const fs::path pids = folder / "pids";
    // The script starts a sleep in the background and writes its process id, then its own id, to
    // the file. It then waits, so the reader's limit of 500 runs out.
    const SofaReaderProcess reader(script("hangs-with-a-child", "sleep 30 & echo $! > '" + pids.string() + "'; echo $$ >> '"
                                                                    + pids.string() + "'; wait"),
                                   500);
    HrirSet set;
    EXPECT_EQ(reader.load(realFile.c_str(), set), SofaLoadResult::readerTimedOut);
    std::ifstream list(pids);
    int pid = 0;
    int count = 0;
    // Both listed processes must be gone. This means stopping the reader also stops the child the
    // script started, not only the script.
    while (list >> pid)
    {
        // A kill is delivered asynchronously; the bound only keeps a failing run finite.
        for (int tries = 0; tries < 500 && isRunning(pid); ++tries)
            usleep(10000);
        EXPECT_FALSE(isRunning(pid)) << "process " << pid << " still runs";
        ++count;
    }
    // Two ids show the script wrote both lines before it was stopped. Otherwise a process could go
    // unchecked.
    EXPECT_EQ(count, 2);
}

TEST_F(FakeReaders, AMissingReaderIsSaidSo)
{
    HrirSet set;
    // A path that does not exist is reported as readerMissing rather than readerFailed.
    EXPECT_EQ(SofaReaderProcess((folder / "absent").string(), 1000).load(realFile.c_str(), set), SofaLoadResult::readerMissing);
    const fs::path notExecutable = folder / "not-executable";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    // A file written by ofstream has no execute permission, and counts as missing.
    EXPECT_EQ(SofaReaderProcess(notExecutable.string(), 1000).load(realFile.c_str(), set), SofaLoadResult::readerMissing);
    // An empty program path is missing as well.
    EXPECT_EQ(SofaReaderProcess("", 1000).load(realFile.c_str(), set), SofaLoadResult::readerMissing);
}
