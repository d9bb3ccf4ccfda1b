// Several inputs in one call: written into one folder, rendered side by side, and one bad
// file does not stop the others.

#include "RenderFixture.h"

namespace vorlan::test
{
namespace
{
using BatchRender = RenderFixture;
} // namespace

TEST_F(BatchRender, GoodFilesAreRenderedWhenOthersFailAndTheExitCodeSaysSo)
{
    const auto good1 = frontSource();
    const auto good2 = data("HOA3_rec2_foa_ambix.wav");
    const auto bad = work("notes.wav");
    ASSERT_TRUE(bad.replaceWithText("not audio"));
    const auto folder = work("rendered");

    // The bad input sits between two good ones, and two jobs render in parallel.
    const auto result = render({ good1.getFullPathName(), bad.getFullPathName(), good2.getFullPathName(), "--jobs", "2",
                                 "--bits", "32f", "--json", "-o", folder.getFullPathName() });
    // Exit code 3 means some files failed but not all. The next test checks 1 for all failed, 0
    // for none and 2 for a refused batch.
    EXPECT_EQ(result.exitCode, 3) << result.stdErr;
    EXPECT_TRUE(result.stdErr.contains("vorlan-render: " + bad.getFullPathName() + ": cannot read")) << result.stdErr;
    EXPECT_TRUE(result.stdErr.contains("1 of 3 files failed")) << result.stdErr;

    // Each output is named after its input's stem with "-binaural.wav" added.
    const auto first = folder.getChildFile("3oa_example_foa_ambix-binaural.wav");
    const auto second = folder.getChildFile("HOA3_rec2_foa_ambix-binaural.wav");
    // Each output from the batch must match a render of that file on its own, so rendering side by
    // side changes no sample.
    EXPECT_TRUE(sameSamples(AudioFile::read(first).samples, renderFloat(good1, {}, "single1.wav")));
    EXPECT_TRUE(sameSamples(AudioFile::read(second).samples, renderFloat(good2, {}, "single2.wav")));
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2) << "nothing for the bad file";

    // The JSON holds one entry per input, in the order given: index 1 is the bad file and index 2
    // the second good one.
    const auto json = juce::JSON::parse(result.outText());
    ASSERT_TRUE(json.isArray()) << result.outText();
    ASSERT_EQ(json.size(), 3);
    EXPECT_EQ(json[1]["input"].toString(), bad.getFullPathName());
    EXPECT_TRUE(json[1]["error"].toString().contains("not a WAV"));
    EXPECT_EQ(json[2]["output"].toString(), second.getFullPathName());
}

TEST_F(BatchRender, ExitCodesOfAWholeBatch)
{
    const auto bad = work("bad.wav");
    ASSERT_TRUE(bad.replaceWithText("not audio"));
    const auto alsoBad = work("also-bad.wav");
    ASSERT_TRUE(alsoBad.replaceWithText("nor this"));
    const auto copy = work("copy.wav");
    ASSERT_TRUE(frontSource().copyFileTo(copy));

    // The output folder is shared by both calls. The second call's count of 2 shows that the
    // failed call left nothing in it.
    const auto allFailed = render({ bad.getFullPathName(), alsoBad.getFullPathName(), "-o", work("out").getFullPathName() });
    EXPECT_EQ(allFailed.exitCode, 1) << allFailed.stdErr;
    EXPECT_TRUE(allFailed.stdErr.contains("2 of 2 files failed")) << allFailed.stdErr;

    const auto allGood = render({ frontSource().getFullPathName(), copy.getFullPathName(), "-q", "-o", work("out").getFullPathName() });
    EXPECT_EQ(allGood.exitCode, 0) << allGood.stdErr;
    EXPECT_EQ(work("out").getNumberOfChildFiles(juce::File::findFiles), 2);

    // Two inputs of the same name would write one output: refused before anything is rendered.
    ASSERT_TRUE(work("other").createDirectory());
    // The same file name in another folder would map to the same output name inside one -o folder.
    const auto sameName = work("other").getChildFile("copy.wav");
    ASSERT_TRUE(frontSource().copyFileTo(sameName));
    const auto clash = render({ copy.getFullPathName(), sameName.getFullPathName(), "-o", work("clash").getFullPathName() });
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_TRUE(clash.stdErr.contains("two inputs would both be written to")) << clash.stdErr;
    // The refusal comes before the output folder is created.
    EXPECT_FALSE(work("clash").exists());

    // Without -o each result lands beside its input.
    const auto besideInputs = render({ copy.getFullPathName(), sameName.getFullPathName(), "-q" });
    EXPECT_EQ(besideInputs.exitCode, 0) << besideInputs.stdErr;
    EXPECT_TRUE(work("copy-binaural.wav").existsAsFile());
    EXPECT_TRUE(work("other").getChildFile("copy-binaural.wav").existsAsFile());
}
} // namespace vorlan::test
