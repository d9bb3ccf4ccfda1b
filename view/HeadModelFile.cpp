/*
 * Parses Wavefront OBJ text into named meshes. Each line is trimmed and dispatched on its leading
 * keyword. v, vn and vt values go into source arrays that are kept for the whole text, because OBJ
 * references are file-wide, while f lines collect corner lists for the current group. When a g or
 * o line arrives, or the text ends, the collected faces are fanned into triangles by buildMesh and
 * stored as one shape. Corners are merged through an ordered map keyed on CornerRef, which is why
 * CornerRef needs a strict ordering.
 */
#include "HeadModelFile.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

namespace vorlan
{
bool CornerRef::operator<(const CornerRef& other) const noexcept
{
    // Compares lexicographically: vertex first, then texture, then normal, so the map treats two
    // corners as the same only when all three indices match.
    return std::tie(vertexIndex, textureIndex, normalIndex)
         < std::tie(other.vertexIndex, other.textureIndex, other.normalIndex);
}

namespace
{
using Face = std::vector<CornerRef>;

bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipBlanks(const char* p) noexcept
{
    // Stops at the terminating '\0', since that is not a blank.
    while (isBlank(*p))
        ++p;
    return p;
}

/** If the line starts with the keyword as a whole word, returns the text after it. */
const char* afterKeyword(const char* line, const char* keyword) noexcept
{
    const auto length = std::strlen(keyword);
    if (std::strncmp(line, keyword, length) != 0)
        return nullptr;
    const char next = line[length];
    // Requires a whole word, so keyword "v" rejects "vn 0 1 0" because the next character is 'n';
    // this makes the order of the checks in load irrelevant.
    if (next != '\0' && !isBlank(next))
        return nullptr;
    return skipBlanks(line + length);
}

// Locale-independent, as a host running with a decimal comma must not change the model, and
// safe on absurd exponents; where no number stands, 0 is read.
float readNumber(const char*& p) noexcept
{
    p = skipBlanks(p);
    // from_chars does not accept a leading '+', so it is stepped over here.
    const char* start = *p == '+' ? p + 1 : p;
    double value = 0.0;
    const auto [end, error] = std::from_chars(start, start + std::strlen(start), value);
    // With no number at p, p stays where it was, so later reads on the same line also give 0: "v 1
    // x 3" becomes (1, 0, 0).
    if (error == std::errc::invalid_argument)
        return 0.0f;
    p = end;
    // Out of range, p has still moved past the digits, so "1e999 2" reads 0 and then 2.
    return error == std::errc() ? static_cast<float>(value) : 0.0f;
}

/** A one-based reference as a zero-based index; like atoi, anything unreadable gives -1.
    Values beyond the int range read as absent rather than overflowing. */
int readReference(const char* p) noexcept
{
    // strtol stops at the first non-digit, so "12/3" reads 12. Nothing readable, or "0", gives 0
    // and then -1, and a relative "-1" gives -2, which appendIfPresent later rejects.
    const long value = std::strtol(p, nullptr, 10);
    // INT_MIN is excluded because subtracting one from it would overflow.
    if (value <= std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value) - 1;
}

const char* nextSeparator(const char* p) noexcept
{
    while (*p != '\0' && *p != '/' && *p != ' ' && *p != '\t')
        ++p;
    return p;
}

/** Reads the corners of an "f" line: v, v/t, v//n or v/t/n, one-based. */
Face readFace(const char* p)
{
    Face face;
    // After a field: true when a "/" follows, so the corner has a further field.
    const auto fieldFollows = [&p] {
        p = nextSeparator(p);
        const bool slash = *p == '/';
        if (*p != '\0')
            ++p;
        return slash;
    };
    for (;;)
    {
        p = skipBlanks(p);
        if (*p == '\0')
            return face;

        CornerRef corner;
        corner.vertexIndex = readReference(p);
        // Trace of "1/2/3 4//6": the first corner reads vertex 0, texture 1, normal 2. For the
        // second, the '/' found straight after the slash skips the texture, giving vertex 3 and
        // normal 5.
        if (fieldFollows())
        {
            bool normalFollows = true;
            if (*p == '/')
                ++p;
            else
            {
                corner.textureIndex = readReference(p);
                normalFollows = fieldFollows();
            }
            if (normalFollows)
            {
                corner.normalIndex = readReference(p);
                p = nextSeparator(p);
            }
        }
        face.push_back(corner);
    }
}

struct SourceArrays
{
    std::vector<float> positions, normals, texCoords;
};

template <int Width>
bool appendIfPresent(std::vector<float>& to, const std::vector<float>& from, int index)
{
    // size / Width counts whole entries only, so a trailing partial entry is ignored; absent
    // references (-1) fail here as well.
    if (index < 0 || static_cast<std::size_t>(index) >= from.size() / Width)
        return false;
    const auto first = from.begin() + static_cast<std::ptrdiff_t>(index) * Width;
    to.insert(to.end(), first, first + Width);
    return true;
}

ModelMesh buildMesh(const std::vector<Face>& faces, const SourceArrays& source)
{
    ModelMesh mesh;
    // Maps each distinct corner to its output vertex, so a corner shared by several triangles is
    // emitted once.
    std::map<CornerRef, std::uint32_t> outputIndexOf;
    const auto outputIndex = [&](const CornerRef& corner) -> std::optional<std::uint32_t> {
        if (const auto known = outputIndexOf.find(corner); known != outputIndexOf.end())
            return known->second;
        // The new vertex's index is the vertex count before its position is appended.
        const auto index = static_cast<std::uint32_t>(mesh.numVertices());
        // A corner without a position would point past the vertices: its triangle is skipped.
        if (!appendIfPresent<3>(mesh.positions, source.positions, corner.vertexIndex))
            return std::nullopt;
        // Normals and texture coordinates are appended only when their reference resolves. A
        // corner's vertex can also be emitted even when its triangle is later dropped because
        // another corner failed.
        appendIfPresent<3>(mesh.normals, source.normals, corner.normalIndex);
        appendIfPresent<2>(mesh.texCoords, source.texCoords, corner.textureIndex);
        outputIndexOf.emplace(corner, index);
        return index;
    };

    for (const auto& face : faces)
        for (std::size_t k = 2; k < face.size(); ++k)
        {
            const auto a = outputIndex(face[0]);
            const auto b = outputIndex(face[k - 1]);
            const auto c = outputIndex(face[k]);
            if (a && b && c)
                mesh.indices.insert(mesh.indices.end(), { *a, *b, *c });
        }
    return mesh;
}

const char* groupKeyword(const char* line) noexcept
{
    const char* g = afterKeyword(line, "g");
    return g != nullptr ? g : afterKeyword(line, "o");
}

juce::String firstWord(const char* p)
{
    const char* end = p;
    // The name ends at the first space or tab, so "g head left" yields "head".
    while (*end != '\0' && *end != ' ' && *end != '\t')
        ++end;
    return juce::String::fromUTF8(p, static_cast<int>(end - p));
}
} // namespace

juce::Result HeadModelFile::load(const juce::String& text)
{
    // Clearing first makes each load replace the previous shapes rather than add to them.
    shapes.clear();
    SourceArrays source;
    std::vector<Face> faces;
    juce::String groupName;

    // A group with no faces adds no shape. Faces that come before any g or o line form a shape
    // with an empty name.
    const auto closeGroup = [&] {
        if (faces.empty())
            return;
        shapes.push_back({ groupName, buildMesh(faces, source) });
    };

    for (const auto& lineText : juce::StringArray::fromLines(text))
    {
        // Leading blanks are skipped so that indented keywords still match. Lines with unknown
        // keywords, or comments, fall through every branch.
        const char* line = skipBlanks(lineText.toRawUTF8());
        if (const char* p = afterKeyword(line, "v"))
        {
            for (int i = 0; i < 3; ++i)
                source.positions.push_back(readNumber(p));
        }
        else if (const char* n = afterKeyword(line, "vn"))
        {
            for (int i = 0; i < 3; ++i)
                source.normals.push_back(readNumber(n));
        }
        else if (const char* t = afterKeyword(line, "vt"))
        {
            for (int i = 0; i < 2; ++i)
                source.texCoords.push_back(readNumber(t));
        }
        else if (const char* f = afterKeyword(line, "f"))
        {
            faces.push_back(readFace(f));
        }
        else if (afterKeyword(line, "usemtl") != nullptr || afterKeyword(line, "mtllib") != nullptr)
        {
        }
        else if (const char* g = groupKeyword(line))
        {
            closeGroup();
            faces.clear();
            groupName = firstWord(g);
        }
    }
    closeGroup();
    return juce::Result::ok();
}
} // namespace vorlan
