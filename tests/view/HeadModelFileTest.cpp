/*
 * Tests the parser for the subset of OBJ that HeadModelFile reads. A table of small texts is
 * loaded one at a time, each into a file that already holds another model, and a check runs on the
 * shapes that result. The embedded head models are checked for one shape, triangle indices in
 * range, a normal for every position and their size and centring. Fuzzing regression files and
 * references past the int range must leave every index inside its shape's vertex count.
 */
#include "view/HeadMeshSet.h"
#include "view/HeadModelFile.h"

#include <gtest/gtest.h>

using namespace vorlan;

namespace
{
// Uses at() so that asking for a shape that does not exist throws std::out_of_range and fails the
// test instead of reading past the end.
std::vector<std::uint32_t> indicesOf(const HeadModelFile& file, std::size_t shape = 0)
{
    return file.getShapes().at(shape).mesh.indices;
}

// The corners of a unit square in the z = 0 plane; faces refer to them from 1, so "f 1 2 3 4"
// names all four.
const char* const fourPositions = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
} // namespace

TEST(HeadModelFile, ParsesTheSubsetOfObjItReads)
{
    struct Case
    {
        const char* name;
        juce::String text;
        std::function<void(const HeadModelFile&)> check;
    };
    // Each case pairs a text with its check. In the quad case the fan is anchored at the first
    // corner, so (1,2,3,4) becomes triangles (1,2,3) and (1,3,4), which is 0,1,2,0,2,3. In the
    // out-of-range case "f 1 2 9" points past four positions and "f -1 2 3" is relative, so only
    // "f 1 2 3" survives. In the unreadable case "v 1" reads as 1,0,0 and "v x 1 2" reads as
    // 0,0,0.
    const std::vector<Case> cases {
        { "a quad becomes a fan of two triangles", juce::String(fourPositions) + "f 1 2 3 4\n",
          [](const auto& f) { EXPECT_EQ(indicesOf(f), (std::vector<std::uint32_t> { 0, 1, 2, 0, 2, 3 })); } },
        { "v/t/n, v//n and v/t corners", juce::String(fourPositions) + "vn 0 0 1\nvn 0 1 0\nvn 1 0 0\nvt 0.25 0.75\nvt 1 1\n"
                                              "f 1/2/3 2//1 3/1\n",
          [](const auto& f) {
              const auto& m = f.getShapes()[0].mesh;
              EXPECT_EQ(m.numVertices(), 3);
              // Normals and texture coordinates are packed only for corners that name one. Here
              // corners 1 and 2 give 6 normal floats for 3 vertices, and corners 1 and 3 give 4
              // texture floats, in corner order.
              EXPECT_EQ(m.normals, (std::vector<float> { 1, 0, 0, 0, 0, 1 })) << "the third corner has no normal";
              EXPECT_EQ(m.texCoords, (std::vector<float> { 1, 1, 0.25f, 0.75f }));
          } },
        { "a repeated corner reuses its index; another normal makes a new vertex",
          juce::String(fourPositions) + "vn 0 0 1\nvn 0 1 0\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\nf 1//2 2//1 3//1\n",
          [](const auto& f) {
              // The second face reuses vertices 0 and 2 for its repeated corners. The third face's
              // corner 1//2 differs from 1//1 only in its normal, so it becomes new vertex 4,
              // while 2//1 and 3//1 reuse 1 and 2.
              EXPECT_EQ(indicesOf(f), (std::vector<std::uint32_t> { 0, 1, 2, 0, 2, 3, 4, 1, 2 }));
          } },
        { "trailing blanks add no corner", juce::String(fourPositions) + "f 1//1 2//2 3//3   \t\n",
          [](const auto& f) { EXPECT_EQ(indicesOf(f).size(), 3u); } },
        { "groups: faces before the first g have no name; an empty group makes no shape",
          juce::String(fourPositions) + "f 1 2 3\ng first extra words\ng second\nf 2 3 4\no third\nf 1 3 4\n",
          [](const auto& f) {
              // Three shapes: the unnamed faces before any g, then "second", then "third" from the
              // o line. The "first" group has no faces and so makes no shape.
              ASSERT_EQ(f.getShapes().size(), 3u);
              EXPECT_EQ(f.getShapes()[0].name, "");
              EXPECT_EQ(f.getShapes()[1].name, "second");
              EXPECT_EQ(f.getShapes()[2].name, "third");
              // The second shape uses positions 2, 3 and 4, yet its indices start again at 0
              // because vertices are numbered within each shape.
              EXPECT_EQ(indicesOf(f, 1), (std::vector<std::uint32_t> { 0, 1, 2 })) << "each shape numbers from 0";
          } },
        { "vn is never read as v; unknown lines are skipped",
          "# comment\nvn 1 2 3\nvnx 5 5 5\ns 1\nusemtl skin\nmtllib a.mtl\n  v 1 2 3 0.7 0.7 0.7\nv 4 5 6\nv 7 8 9\nf 1 2 3\n",
          [](const auto& f) {
              // The vn, vnx, s, usemtl and mtllib lines add no positions. Leading blanks before v
              // are accepted, and the three extra values after x, y and z are ignored.
              EXPECT_EQ(f.getShapes()[0].mesh.positions, (std::vector<float> { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
          } },
        { "out-of-range or relative references add nothing and skip their triangle",
          juce::String(fourPositions) + "f 1 2 9\nf -1 2 3\nf 1 2 3\n",
          [](const auto& f) { EXPECT_EQ(indicesOf(f), (std::vector<std::uint32_t> { 0, 1, 2 })); } },
        { "unreadable numbers read as 0", "v x 1 2\nv 1\nv 1 1 1\nf 1 2 3\n",
          [](const auto& f) { EXPECT_EQ(f.getShapes()[0].mesh.positions, (std::vector<float> { 0, 0, 0, 1, 0, 0, 1, 1, 1 })); } },
        { "an empty text yields no shapes", "", [](const auto& f) { EXPECT_TRUE(f.getShapes().empty()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeadModelFile file;
        // Loading another model first means a case passes only if load replaces what was there.
        // The empty-text case, for example, expects no shapes even though this text made one.
        file.load("v 9 9 9\nv 9 9 9\nv 9 9 9\nf 1 2 3\n");
        // Every case, malformed ones included, expects load to report success; bad input is
        // skipped, not rejected.
        EXPECT_TRUE(file.load(c.text).wasOk());
        c.check(file);
    }
}

TEST(HeadModelFile, EmbeddedModelsParseIntoOneShapeWithPairedNormals)
{
    struct Expected
    {
        int model;
        const char* name;
        int minVertices;
    };
    for (const auto& e : { Expected { HeadMeshSet::defaultModel, "", 2000 }, Expected { HeadMeshSet::partnerModel, "mmGroup0", 15000 } })
    {
        HeadModelFile file;
        file.load(HeadMeshSet::modelText(e.model));
        ASSERT_EQ(file.getShapes().size(), 1u) << e.model;
        const auto& shape = file.getShapes()[0];
        EXPECT_EQ(shape.name, e.name);
        EXPECT_GE(shape.mesh.numVertices(), e.minVertices);
        // Positions and normals are both 3 floats per vertex, so equal sizes mean each vertex has
        // a normal.
        EXPECT_EQ(shape.mesh.normals.size(), shape.mesh.positions.size()) << "every position has its normal";
        EXPECT_TRUE(shape.mesh.texCoords.empty());
        EXPECT_EQ(shape.mesh.indices.size() % 3, 0u);
        for (const auto index : shape.mesh.indices)
            ASSERT_LT(index, static_cast<std::uint32_t>(shape.mesh.numVertices()));

        // Centred near the origin, about 0.55 x 0.74 x 0.6 units.
        const std::array<float, 3> extent { 0.55f, 0.74f, 0.6f };
        for (std::size_t axis = 0; axis < 3; ++axis)
        {
            float low = 1e9f, high = -1e9f;
            // Positions are interleaved x, y, z, so starting at axis and stepping by 3 visits one
            // coordinate of every vertex.
            for (std::size_t k = axis; k < shape.mesh.positions.size(); k += 3)
            {
                low = std::min(low, shape.mesh.positions[k]);
                high = std::max(high, shape.mesh.positions[k]);
            }
            // The span on each axis must lie within 0.12 of the expected size, and the midpoint
            // within 0.1 of the origin.
            EXPECT_NEAR(high - low, extent[axis], 0.12f) << "model " << e.model << " axis " << axis;
            EXPECT_LT(std::abs(high + low) / 2.0f, 0.1f) << "model " << e.model << " axis " << axis;
        }
    }
    EXPECT_TRUE(HeadMeshSet::modelText(1).isEmpty());
}

TEST(HeadModelFile, HostileTextsFoundByFuzzingKeepEveryIndexInRange)
{
    const auto folder = juce::File(VORLAN_FUZZ_REGRESSIONS_DIR).getChildFile("obj");
    const auto files = folder.findChildFiles(juce::File::findFiles, false);
    // An empty or missing folder fails here instead of letting the loop pass with nothing checked.
    ASSERT_FALSE(files.isEmpty());
    for (const auto& file : files)
    {
        HeadModelFile model;
        model.load(file.loadFileAsString());
        for (const auto& shape : model.getShapes())
            for (const auto index : shape.mesh.indices)
                ASSERT_LT(index, static_cast<std::uint32_t>(shape.mesh.numVertices())) << file.getFileName();
    }
    HeadModelFile model;
    // -2147483648 is the lowest int and 99999999999 is above the int range. Both faces must be
    // dropped, leaving only the 3 indices of the first face.
    model.load("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf -2147483648 1 2\nf 99999999999 1 2\n");
    EXPECT_EQ(model.getShapes().at(0).mesh.indices.size(), 3u) << "references beyond the int range are absent";
}
