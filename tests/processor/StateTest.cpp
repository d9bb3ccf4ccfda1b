/*
 * Tests how the processor saves and restores its state block. The block is a header holding a
 * magic value and a stored length, then XML text and a zero byte. Helpers build such blocks by
 * hand, with a stored length that can be shifted, so the tests can feed exact, unusual or broken
 * blocks to setStateInformation or restoreState. Most tests compare getStateInformation output
 * before and after a restore, or read the getters. takeParametersChanged is drained before a
 * restore so that its later result reflects only the restore. The last test checks StateBlock's
 * decimal reader on its own.
 */
#include "ProcessorHarness.h"
#include "processor/StateBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
// Wraps getStateInformation so a test can compare whole saved blocks with EXPECT_EQ in one
// expression.
juce::MemoryBlock stateOf(LumethAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Frames xml the way the processor's blocks are laid out: a four-byte magic, a 32-bit stored
// length, the UTF-8 text without its terminator, then one zero byte. storedLengthChange is added
// only to the stored length, never to the bytes written, so a caller can make the header claim
// more or less text than follows.
juce::MemoryBlock blockWithText(const juce::String& xml, int storedLengthChange = 0)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    const auto utf8 = xml.toUTF8();
    // sizeInBytes counts the terminating zero, hence the minus one. For example,
    // "<Root><Width>0.5</Width></Root>" has 31 bytes, so a change of 1000 stores 1031.
    out.writeInt(static_cast<int>(utf8.sizeInBytes() - 1) + storedLengthChange);
    out.write(utf8.getAddress(), utf8.sizeInBytes() - 1);
    // The terminator is written separately, so it lies outside the stored length, as in the block
    // the fresh-instance test expects.
    out.writeByte(0);
    return out.getMemoryBlock();
}

void restore(LumethAudioProcessor& processor, const juce::MemoryBlock& block)
{
    // Goes through the host's entry point, which returns nothing, so these tests judge a restore
    // only by the state and getters afterwards.
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// The macro is a string literal, so adjacent-literal concatenation joins it to the file name at
// compile time.
const juce::String sofaFile = VORLAN_TEST_DATA_DIR "/LISTEN_1002_IRC_1002_C_HRIR.sofa";
} // namespace

TEST(SavedState, FreshInstanceWritesTheExactBlock)
{
    LumethAudioProcessor processor;
    const juce::String text = "<Root><Width>1</Width><RotX>0.5</RotX><RotY>0.5</RotY><RotZ>0.5</RotZ><Gain>0.9</Gain>"
                              "<idxBassBoost>0</idxBassBoost><SofaPresetName></SofaPresetName><idxHrirType>0</idxHrirType>"
                              "<idxInputConfig>1</idxInputConfig><idxGUI>0</idxGUI><idxDefaultFilterType>0</idxDefaultFilterType></Root>";
    juce::MemoryBlock expected;
    const auto length = static_cast<unsigned>(text.length());
    // The length goes in little-endian order over four bytes, and only the low two bytes are taken
    // from it, so the text is assumed shorter than 65536 bytes. A 300-byte text would give 44,
    // then 1, then 0 and 0.
    const char header[] = { 'V', 'C', '2', '!', static_cast<char>(length & 0xff), static_cast<char>(length >> 8), 0, 0 };
    expected.append(header, sizeof(header));
    expected.append(text.toRawUTF8(), length);
    // One zero byte follows the text, outside the stored length.
    expected.append("", 1);
    EXPECT_EQ(stateOf(processor), expected) << stateOf(processor).toString();
}

TEST(SavedState, RoundTripGivesTheSameBytes)
{
    LumethAudioProcessor first;
    first.parameterModel().set(yawIndex, 0.75f);
    first.parameterModel().set(gainIndex, 0.123f);
    first.setBassBoost(3);
    first.setInputConfig(0);
    first.setGuiIndex(1);
    first.setDefaultFilterType(2);
    // loadSofa reports success as 0; the restore below depends on this file path being readable
    // again.
    ASSERT_EQ(first.loadSofa(sofaFile), 0);
    first.setHrirType(1);
    // The saved block now carries changed parameters, the four settings set above, the SOFA path
    // and the HRIR type, so the round trip covers each kind of field.
    const auto saved = stateOf(first);

    LumethAudioProcessor second;
    restore(second, saved);
    // Byte equality of the re-saved block shows that nothing read from the block is altered or
    // lost on restore.
    EXPECT_EQ(stateOf(second), saved);
    EXPECT_EQ(second.parameterModel().get(yawIndex), 0.75f);
    EXPECT_EQ(second.getInputConfig(), 0);
    EXPECT_EQ(second.getBassBoost(), 3);
    EXPECT_TRUE(second.isSofaLoaded()) << "the SOFA file is read during the restore";
    EXPECT_TRUE(second.isHrtfRebuildPending()) << "the filters follow at the next block";
}

TEST(SavedState, RestoreRulesForUnusualDocuments)
{
    struct Case
    {
        const char* name;
        juce::String xml;
        std::function<void(LumethAudioProcessor&)> check;
    };
    // Each case restores one document into a fresh processor, then runs its own checks.
    const std::vector<Case> cases {
        { "another root name and letter case in tags", "<Settings><wIDTH>0.25</wIDTH></Settings>",
          [](auto& p) { EXPECT_EQ(p.parameterModel().get(widthIndex), 0.25f); } },
        { "idxGUI truncates toward zero", "<Root><idxGUI>1.9</idxGUI></Root>", [](auto& p) { EXPECT_EQ(p.getGuiIndex(), 1); } },
        { "idxBassBoost reads like atoi", "<Root><idxBassBoost>2.7</idxBassBoost></Root>",
          [](auto& p) {
              EXPECT_EQ(p.getBassBoost(), 2);
              EXPECT_EQ(p.getInputConfig(), 0) << "bass boost resets the input format to FuMa";
          } },
        { "a letter reads as 0", "<Root><idxBassBoost>x</idxBassBoost><idxDefaultFilterType> 1x</idxDefaultFilterType></Root>",
          [](auto& p) {
              EXPECT_EQ(p.getBassBoost(), 0);
              EXPECT_EQ(p.getDefaultFilterType(), 1);
          } },
        { "values beyond what the window can set are held to its ranges",
          "<Root><Gain>5.0</Gain><Width>7</Width><RotZ>-3</RotZ><idxBassBoost>9</idxBassBoost><idxHrirType>4</idxHrirType>"
          "<idxInputConfig>3</idxInputConfig><idxGUI>5</idxGUI><idxDefaultFilterType>-2</idxDefaultFilterType></Root>",
          [](auto& p) {
              EXPECT_EQ(p.parameterModel().get(gainIndex), 1.0f) << "+10 dB at most";
              EXPECT_EQ(p.parameterModel().get(widthIndex), 1.0f);
              EXPECT_EQ(p.parameterModel().get(yawIndex), 0.0f);
              EXPECT_EQ(p.getBassBoost(), 3);
              EXPECT_EQ(p.getHrirType(), 1);
              EXPECT_EQ(p.getInputConfig(), 1);
              EXPECT_EQ(p.getGuiIndex(), 1);
              EXPECT_EQ(p.getDefaultFilterType(), 0);
          } },
        { "a value that is no number keeps the setting", "<Root><Gain>nan</Gain><Width>inf</Width></Root>",
          [](auto& p) {
              EXPECT_EQ(p.parameterModel().get(gainIndex), 0.9f);
              EXPECT_EQ(p.parameterModel().get(widthIndex), 1.0f);
          } },
        { "gain alone", "<Root><Gain>1</Gain></Root>",
          [](auto& p) {
              EXPECT_EQ(p.parameterModel().get(gainIndex), 1.0f);
              EXPECT_EQ(p.getInputConfig(), 1);
              EXPECT_EQ(p.parameterModel().get(widthIndex), 1.0f);
              EXPECT_FALSE(p.isHrtfRebuildPending());
          } },
        { "input format before bass boost ends FuMa",
          "<Root><idxInputConfig>1</idxInputConfig><idxBassBoost>1</idxBassBoost></Root>",
          [](auto& p) { EXPECT_EQ(p.getInputConfig(), 0); } },
        { "empty SOFA path fails to load", "<Root><SofaPresetName></SofaPresetName><idxHrirType>1</idxHrirType></Root>",
          [](auto& p) {
              EXPECT_FALSE(p.isSofaLoaded());
              EXPECT_EQ(p.getHrirType(), 1);
              EXPECT_EQ(p.getSofaPath(), "");
          } },
        { "an element twice: the later wins", "<Root><RotZ>0.1</RotZ><RotZ>0.2</RotZ><Unknown>5</Unknown></Root>",
          [](auto& p) { EXPECT_EQ(p.parameterModel().get(yawIndex), 0.2f); } },
        { "a stored length beyond the data reads what is there", "",
          [](auto& p) { EXPECT_EQ(p.parameterModel().get(widthIndex), 0.5f); } },
    };
    for (const auto& c : cases)
    {
        LumethAudioProcessor processor;
        processor.takeParametersChanged();
        // An empty xml marks the case whose header claims 1000 bytes more than the 31 of text
        // present; the restore must still apply Width 0.5.
        const auto block = c.xml.isEmpty() ? blockWithText("<Root><Width>0.5</Width></Root>", 1000) : blockWithText(c.xml);
        restore(processor, block);
        // Labels every failure from the checks below with the case name, since all cases share one
        // loop body.
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(processor.takeParametersChanged());
        c.check(processor);
    }
}

// The command line and the window report from this, without guessing from side effects.
TEST(SavedState, RestoreSaysWhatItAppliedAndWhatItDropped)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        bool isState;
        juce::StringArray applied, dropped;
    };
    const std::vector<Case> cases {
        { "a whole state", blockWithText("<Root><Width>0.5</Width><idxGUI>1</idxGUI></Root>"), true, { "Width", "idxGUI" }, {} },
        { "an element of a later version and a value that is no number",
          blockWithText("<Root><Gain>nan</Gain><RoomModel>x</RoomModel><RotZ>0.2</RotZ></Root>"), true, { "RotZ" },
          { "Gain", "RoomModel" } },
        { "a SOFA file that cannot be read", blockWithText("<Root><SofaPresetName>/nonexistent.sofa</SofaPresetName></Root>"),
          true, {}, { "SofaPresetName" } },
        { "no SOFA file at all is nothing dropped", blockWithText("<Root><SofaPresetName></SofaPresetName></Root>"), true,
          { "SofaPresetName" }, {} },
        { "a headphone EQ file that cannot be read",
          blockWithText("<Root><HeadphoneEq enabled=\"1\">/nonexistent-eq.txt</HeadphoneEq></Root>"), true, {}, { "HeadphoneEq" } },
        { "an OSC endpoint that is not one", blockWithText("<Root><OscPort>90a0</OscPort></Root>"), true, {}, { "OscPort" } },
        { "not a state", blockWithText("Width = 0.25"), false, {}, {} },
    };
    for (const auto& c : cases)
    {
        LumethAudioProcessor processor;
        const auto result = processor.restoreState(c.block.getData(), static_cast<int>(c.block.getSize()));
        EXPECT_EQ(result.isState, c.isState) << c.name;
        EXPECT_EQ(result.applied, c.applied) << c.name;
        EXPECT_EQ(result.dropped, c.dropped) << c.name;
        // The result is also kept on the processor, so it can be read after the call without the
        // return value.
        EXPECT_EQ(processor.getLastRestoreResult().dropped, c.dropped) << c.name << ": kept for the window";
    }
}

TEST(SavedState, BadBlocksChangeNothing)
{
    auto good = blockWithText("<Root><Width>0.25</Width></Root>");
    auto badMagic = good;
    // Spoiling only the first byte leaves a valid length and text, so the magic check alone must
    // reject it.
    static_cast<char*>(badMagic.getData())[0] = 'X';
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "wrong magic", badMagic },
        { "zero stored length", blockWithText("<Root><Width>0.25</Width></Root>", -31) },
        { "eight bytes only", juce::MemoryBlock(good.getData(), 8) },
        { "not XML", blockWithText("Width = 0.25") },
    };
    for (const auto& [name, block] : cases)
    {
        LumethAudioProcessor processor;
        // The fresh state is saved first so that any change by the refused block shows up as a
        // byte difference.
        const auto before = stateOf(processor);
        processor.takeParametersChanged();
        restore(processor, block);
        EXPECT_EQ(stateOf(processor), before) << name;
        EXPECT_FALSE(processor.takeParametersChanged()) << name;
    }
}

TEST(SavedState, HostileBlocksFoundByFuzzingAreHandled)
{
    // Each file in this folder is a block that once broke the reader. They are loaded by name, so
    // the list below must match the file names.
    const juce::File folder = juce::File(VORLAN_FUZZ_REGRESSIONS_DIR).getChildFile("state");
    const auto load = [&](const char* name) {
        juce::MemoryBlock block;
        EXPECT_TRUE(folder.getChildFile(name).loadFileAsData(block)) << name;
        return block;
    };
    for (const auto* name : { "invalid-utf8-in-closing-tag", "invalid-utf8-parser-hang",
                              "unterminated-hex-reference-over-read", "malformed-reference-parser-hang",
                              "zero-bytes-in-text-parser-hang", "long-number-overflows-reader",
                              "processing-instruction-in-text-parser-hang" })
    {
        LumethAudioProcessor processor;
        const auto before = stateOf(processor);
        processor.takeParametersChanged();
        restore(processor, load(name));
        // Whole-block refusal means that even elements before the malformed part are not applied.
        EXPECT_EQ(stateOf(processor), before) << name << ": malformed text is refused whole";
        EXPECT_FALSE(processor.takeParametersChanged()) << name;
    }
    LumethAudioProcessor processor;
    restore(processor, load("gui-index-out-of-int-range"));
    // This block is well formed, so it is applied, and its index is clamped to 1 instead of
    // wrapping.
    EXPECT_EQ(processor.getGuiIndex(), 1) << "a huge view index is limited to the last view, not overflowed";

    // Complete character references still read as the characters they stand for.
    LumethAudioProcessor withReferences;
    restore(withReferences, blockWithText("<Root><SofaPresetName>a&#x26;b&#38;c&amp;d</SofaPresetName></Root>"));
    // A hex reference, a decimal reference and a named entity all decode to the same character.
    EXPECT_EQ(withReferences.getSofaPath(), "a&b&c&d");

    // So does a document that starts with an XML declaration.
    LumethAudioProcessor withDeclaration;
    restore(withDeclaration, blockWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><Width>0.25</Width></Root>"));
    EXPECT_EQ(withDeclaration.parameterModel().get(widthIndex), 0.25f);
}

// Numbers in a state are read as C reads them, whatever the host's locale, and a run of digits
// too long for a double becomes infinity (held to the range later), never a counter overflow.
TEST(SavedState, DecimalValuesAreReadWithoutOverflow)
{
    // Four hundred nines is beyond the largest double (about 1.8e308), so the result must be
    // infinity rather than a wrapped value.
    const std::string longDigits(400, '9');
    const std::vector<std::pair<juce::String, double>> cases {
        { "0.5", 0.5 },          { "  0.75abc", 0.75 }, { "+0.25", 0.25 },   { "-1e3", -1000.0 },
        { "abc", 0.0 },          { "", 0.0 },           { ".5", 0.5 },       { "1e-400", 0.0 },
        { "1e400", HUGE_VAL },   { "-1e400", -HUGE_VAL }, { juce::String(longDigits), HUGE_VAL },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(StateBlock::parseDecimal(text), expected) << '"' << text << '"';
    // NaN never compares equal to itself, so it is checked with isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(StateBlock::parseDecimal("nan")));
}
