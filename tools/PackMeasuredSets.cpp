// Build-time tool: reads the SOFA files the built-in presets come from and writes them, packed
// by MeasuredSetCodec, as byte arrays in one C++ source that the build compiles.
// Usage: vorlan-pack-measured-sets OUTPUT.cpp SOFA...

#include "hrtf/MeasuredSetCodec.h"
#include "hrtf/SofaReader.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// A newline goes before byte 0, 24, 48 and so on of each array.
constexpr int bytesPerLine = 24;

// Set s becomes packed<s>, and packedMeasuredSet(s) returns its pointer and size. A set's number
// is therefore its place among the SOFA arguments, starting at 0, and any other number gives an
// empty result.
bool writeSource(const char* path, const std::vector<std::vector<std::uint8_t>>& sets)
{
    std::ofstream out(path);
    out << "// Made by vorlan-pack-measured-sets at build time from the SOFA files in data/hrir.\n"
           "#include \"hrtf/BuiltinMeasuredSets.h\"\n\nnamespace vorlan\n{\nnamespace\n{\n";
    for (std::size_t s = 0; s < sets.size(); ++s)
    {
        out << "const unsigned char packed" << s << "[] = {";
        for (std::size_t i = 0; i < sets[s].size(); ++i)
            out << (i % bytesPerLine == 0 ? "\n" : "") << static_cast<int>(sets[s][i]) << ',';
        out << "\n};\n";
    }
    out << "} // namespace\n\nPackedMeasuredSet packedMeasuredSet(int source) noexcept\n{\n    switch (source)\n    {\n";
    for (std::size_t s = 0; s < sets.size(); ++s)
        out << "        case " << s << ": return { packed" << s << ", sizeof packed" << s << " };\n";
    out << "        default: return {};\n    }\n}\n} // namespace vorlan\n";
    // True only if no write to the stream failed.
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    // Needs the output path and at least one SOFA file.
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp SOFA...\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<std::uint8_t>> sets;
    // Any unreadable file stops the run before the output is written.
    for (int i = 2; i < argc; ++i)
    {
        vorlan::HrirSet set;
        if (vorlan::SofaReader::load(argv[i], set) != vorlan::SofaLoadResult::ok)
        {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        sets.push_back(vorlan::MeasuredSetCodec::encode(set));
        // Reports each set's direction count and packed size.
        std::fprintf(stderr, "%s: %d directions, %zu bytes\n", argv[i], set.measurementCount, sets.back().size());
    }
    return writeSource(argv[1], sets) ? 0 : 1;
}
