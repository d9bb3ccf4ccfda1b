#include "SofaReader.h"

#include <netcdf.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

namespace vorlan
{
namespace
{
// Longer attribute texts are not SOFA headers; the bound also keeps the text on the stack.
constexpr std::size_t maxAttributeLength = 500;

// Closes the netCDF file on every return path.
class NcFile
{
public:
    NcFile() = default;
    ~NcFile()
    {
        if (isOpen)
            nc_close(id);
    }
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    int id = 0;
    bool isOpen = false;
};

enum class Attribute
{
    absent,
    read,
    unreadable // not text, or too long
};

// Reads a text attribute of a variable (or NC_GLOBAL). The text ends at its first NUL,
// because some writers count a terminating NUL in the length.
Attribute readText(int file, int variable, const char* name, char (&text)[maxAttributeLength + 1])
{
    nc_type type = NC_NAT;
    std::size_t length = 0;
    const int status = nc_inq_att(file, variable, name, &type, &length);
    if (status == NC_ENOTATT)
        return Attribute::absent;
    if (status != NC_NOERR || type != NC_CHAR || length > maxAttributeLength
        || nc_get_att_text(file, variable, name, text) != NC_NOERR)
        return Attribute::unreadable;
    text[length] = '\0';
    return Attribute::read;
}

bool readGlobalText(int file, const char* name, char (&text)[maxAttributeLength + 1])
{
    return readText(file, NC_GLOBAL, name, text) == Attribute::read;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A position column's unit: what it measures, and its factor to degrees or to metres.
struct Unit
{
    bool isAngle;
    double factor;
};

constexpr double degreesPerRadian = 180.0 / 3.14159265358979323846;
constexpr Unit degree { true, 1.0 };
constexpr Unit metre { false, 1.0 };

std::optional<Unit> unitNamed(std::string_view name)
{
    // Writers spell units in the singular or the plural, British or American.
    if (name.size() > 3 && (name.back() == 's' || name.back() == 'S'))
        name.remove_suffix(1);
    struct Known
    {
        std::string_view name;
        Unit unit;
    };
    constexpr Unit radian { true, degreesPerRadian };
    constexpr Unit centimetre { false, 0.01 };
    constexpr Unit millimetre { false, 0.001 };
    static constexpr Known known[] = {
        { "degree", degree },         { "deg", degree },
        { "radian", radian },         { "rad", radian },
        { "metre", metre },           { "meter", metre },           { "m", metre },
        { "centimetre", centimetre }, { "centimeter", centimetre }, { "cm", centimetre },
        { "millimetre", millimetre }, { "millimeter", millimetre }, { "mm", millimetre },
    };
    for (const auto& k : known)
        if (equalsIgnoringCase(name, k.name))
            return k.unit;
    return std::nullopt;
}

// How the three columns of "SourcePosition" are to be read.
struct PositionFrame
{
    bool cartesian = false;              // x front, y left, z up; otherwise azimuth, elevation, radius
    double factors[3] { 1.0, 1.0, 1.0 }; // each column to degrees or metres
};

// Units lists one unit per column, separated by commas (or, by some writers, spaces); a
// cartesian position may name one length for all three.
bool readUnits(std::string_view text, PositionFrame& frame)
{
    constexpr std::string_view separators = ", \t";
    const bool angles[3] = { !frame.cartesian, !frame.cartesian, false };
    Unit units[3] { degree, degree, metre };
    std::size_t count = 0;
    for (auto start = text.find_first_not_of(separators); start != std::string_view::npos;
         start = text.find_first_not_of(separators, start))
    {
        const auto end = std::min(text.find_first_of(separators, start), text.size());
        const auto unit = unitNamed(text.substr(start, end - start));
        if (!unit || count == 3)
            return false;
        units[count++] = *unit;
        start = end;
    }
    if (count == 1 && frame.cartesian)
        units[1] = units[2] = units[0];
    else if (count != 3)
        return false;
    for (std::size_t c = 0; c < 3; ++c)
    {
        if (units[c].isAngle != angles[c])
            return false;
        frame.factors[c] = units[c].factor;
    }
    return true;
}

// A position without Type is read as spherical, and one without Units in degrees and metres:
// the layout of every SOFA file written before these attributes were checked.
SofaLoadResult readPositionFrame(int file, int variable, PositionFrame& frame)
{
    char text[maxAttributeLength + 1] {};
    switch (readText(file, variable, "Type", text))
    {
        case Attribute::absent:
            break;
        case Attribute::unreadable:
            return SofaLoadResult::unknownPositionType;
        case Attribute::read:
            frame.cartesian = equalsIgnoringCase(text, "cartesian");
            if (!frame.cartesian && !equalsIgnoringCase(text, "spherical"))
                return SofaLoadResult::unknownPositionType;
            break;
    }
    switch (readText(file, variable, "Units", text))
    {
        case Attribute::absent:
            return SofaLoadResult::ok;
        case Attribute::unreadable:
            return SofaLoadResult::unknownPositionUnits;
        case Attribute::read:
            break;
    }
    return readUnits(text, frame) ? SofaLoadResult::ok : SofaLoadResult::unknownPositionUnits;
}

// Brings the positions, read into azimuth, elevation and radius as stored, to degrees and
// metres. False for a cartesian point at the listener's centre, which has no direction.
bool toSphericalDegrees(const PositionFrame& frame, HrirSet& set)
{
    for (std::size_t i = 0; i < set.azimuth.size(); ++i)
    {
        const double a = frame.factors[0] * set.azimuth[i];
        const double b = frame.factors[1] * set.elevation[i];
        const double c = frame.factors[2] * set.radius[i];
        if (!frame.cartesian)
        {
            set.azimuth[i] = static_cast<float>(a);
            set.elevation[i] = static_cast<float>(b);
            set.radius[i] = static_cast<float>(c);
            continue;
        }
        const double radius = std::sqrt(a * a + b * b + c * c);
        if (!(radius > 0.0))
            return false;
        set.azimuth[i] = static_cast<float>(degreesPerRadian * std::atan2(b, a));
        set.elevation[i] = static_cast<float>(degreesPerRadian * std::asin(std::clamp(c / radius, -1.0, 1.0)));
        set.radius[i] = static_cast<float>(radius);
    }
    return true;
}

// The lengths of a variable's dimensions; false when the variable is missing or its rank differs.
template <std::size_t rank>
bool variableShape(int file, const char* name, std::size_t (&lengths)[rank], int* variable = nullptr)
{
    int id = 0;
    int dims = 0;
    int dimIds[NC_MAX_VAR_DIMS] {};
    if (nc_inq_varid(file, name, &id) != NC_NOERR || nc_inq_varndims(file, id, &dims) != NC_NOERR
        || dims != static_cast<int>(rank) || nc_inq_vardimid(file, id, dimIds) != NC_NOERR)
        return false;
    for (std::size_t d = 0; d < rank; ++d)
        if (nc_inq_dimlen(file, dimIds[d], &lengths[d]) != NC_NOERR)
            return false;
    if (variable != nullptr)
        *variable = id;
    return true;
}

// One value > 0 that fits the set's int; a scalar or any shape holding exactly one value.
bool readSamplingRate(int file, int& rateHz)
{
    int id = 0;
    int dims = 0;
    int dimIds[NC_MAX_VAR_DIMS] {};
    if (nc_inq_varid(file, "Data.SamplingRate", &id) != NC_NOERR || nc_inq_varndims(file, id, &dims) != NC_NOERR
        || nc_inq_vardimid(file, id, dimIds) != NC_NOERR)
        return false;
    for (int d = 0; d < dims; ++d)
    {
        std::size_t length = 0;
        if (nc_inq_dimlen(file, dimIds[d], &length) != NC_NOERR || length != 1)
            return false;
    }
    unsigned int rate = 0;
    if (nc_get_var_uint(file, id, &rate) != NC_NOERR || rate == 0 || rate > static_cast<unsigned int>(INT_MAX))
        return false;
    rateHz = static_cast<int>(rate);
    return true;
}

// Fills result.delays ([M][2], zeros on entry). A file without "Data.Delay" keeps the zeros.
SofaLoadResult readDelays(int file, std::size_t m, HrirSet& result)
{
    int id = 0;
    int dims = 0;
    int dimIds[NC_MAX_VAR_DIMS] {};
    if (nc_inq_varid(file, "Data.Delay", &id) != NC_NOERR || nc_inq_varndims(file, id, &dims) != NC_NOERR
        || dims > NC_MAX_VAR_DIMS || nc_inq_vardimid(file, id, dimIds) != NC_NOERR)
        return SofaLoadResult::ok;
    if (dims != 2)
        return SofaLoadResult::badDelays;

    std::size_t rows = 0;
    std::size_t columns = 0;
    if (nc_inq_dimlen(file, dimIds[0], &rows) != NC_NOERR || nc_inq_dimlen(file, dimIds[1], &columns) != NC_NOERR
        || columns != 2)
        return SofaLoadResult::badDelays;

    // Dimensions are matched by id: names are never copied out of the file, as the library
    // would write a name of any length into the caller's buffer.
    const auto isDimension = [file](int dimId, const char* name) {
        int wanted = -1;
        return nc_inq_dimid(file, name, &wanted) == NC_NOERR && wanted == dimId;
    };
    if (isDimension(dimIds[0], "I") && rows == 1)
    {
        int pair[2] {};
        if (nc_get_var_int(file, id, pair) != NC_NOERR)
            return SofaLoadResult::badDelays;
        for (std::size_t i = 0; i < m; ++i)
            std::copy(pair, pair + 2, result.delays.begin() + static_cast<std::ptrdiff_t>(2 * i));
    }
    else if (isDimension(dimIds[0], "M") && rows == m)
    {
        if (nc_get_var_int(file, id, result.delays.data()) != NC_NOERR)
            return SofaLoadResult::badDelays;
    }
    else
    {
        return SofaLoadResult::badDelays;
    }

    // A negative delay would shift a response before its start.
    const bool anyNegative = std::any_of(result.delays.begin(), result.delays.end(), [](std::int32_t d) { return d < 0; });
    return anyNegative ? SofaLoadResult::badDelays : SofaLoadResult::ok;
}

SofaLoadResult readFile(const char* path, HrirSet& result)
{
    if (path == nullptr || path[0] == '\0')
        return SofaLoadResult::cannotOpen;

    // Only local files: the library would also open a network address, which a saved state
    // must not be able to make the plug-in fetch.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return SofaLoadResult::cannotOpen;

    NcFile file;
    if (nc_open(path, NC_NOWRITE, &file.id) != NC_NOERR)
        return SofaLoadResult::cannotOpen;
    file.isOpen = true;
    const int nc = file.id;

    const auto dimensionLength = [nc](const char* name) -> std::size_t {
        int id = -1;
        std::size_t length = 0;
        if (nc_inq_dimid(nc, name, &id) != NC_NOERR || nc_inq_dimlen(nc, id, &length) != NC_NOERR)
            return 0;
        return length;
    };
    const std::size_t m = dimensionLength("M");
    const std::size_t n = dimensionLength("N");
    if (m == 0 || n == 0)
        return SofaLoadResult::missingDimensions;

    char text[maxAttributeLength + 1] {};
    if (!readGlobalText(nc, "Conventions", text) || std::strncmp(text, "SOFA", 4) != 0)
        return SofaLoadResult::notSofa;
    if (!readGlobalText(nc, "SOFAConventions", text) || std::strcmp(text, "SimpleFreeFieldHRIR") != 0)
        return SofaLoadResult::wrongConvention;

    int rateHz = 0;
    if (!readSamplingRate(nc, rateHz))
        return SofaLoadResult::badSamplingRate;

    // Shapes first: nothing is allocated for a file that cannot be used.
    int irVariable = 0;
    std::size_t irShape[3] {};
    if (!variableShape(nc, "Data.IR", irShape, &irVariable) || irShape[0] != m || irShape[1] != 2 || irShape[2] != n)
        return SofaLoadResult::badImpulseResponses;
    int positionVariable = 0;
    std::size_t positionShape[2] {};
    if (!variableShape(nc, "SourcePosition", positionShape, &positionVariable) || positionShape[0] != m
        || positionShape[1] != 3)
        return SofaLoadResult::badPositions;
    PositionFrame frame;
    if (const auto framed = readPositionFrame(nc, positionVariable, frame); framed != SofaLoadResult::ok)
        return framed;
    // Dividing first keeps M x 2 x N from overflowing for absurd dimension lengths.
    const auto limit = static_cast<unsigned long long>(SofaReader::maxSamples);
    if (m > limit / 2 || n > limit / (2 * m))
        return SofaLoadResult::tooLarge;

    try
    {
        result.azimuth.resize(m);
        result.elevation.resize(m);
        result.radius.resize(m);
        result.delays.assign(2 * m, 0);
        result.ir.resize(2 * m * n);
    }
    catch (const std::bad_alloc&)
    {
        return SofaLoadResult::outOfMemory;
    }

    // netCDF converts the files' float64 samples to float. A non-finite sample would reach
    // the headphones as noise for ever, so such a set is refused.
    if (nc_get_var_float(nc, irVariable, result.ir.data()) != NC_NOERR
        || !std::all_of(result.ir.begin(), result.ir.end(), [](float x) { return std::isfinite(x); }))
        return SofaLoadResult::badImpulseResponses;

    float* const columns[3] = { result.azimuth.data(), result.elevation.data(), result.radius.data() };
    for (std::size_t c = 0; c < 3; ++c)
    {
        const std::size_t start[2] = { 0, c };
        const std::size_t count[2] = { m, 1 };
        if (nc_get_vara_float(nc, positionVariable, start, count, columns[c]) != NC_NOERR)
            return SofaLoadResult::badPositions;
    }
    if (!toSphericalDegrees(frame, result))
        return SofaLoadResult::badPositions;

    if (const auto delays = readDelays(nc, m, result); delays != SofaLoadResult::ok)
        return delays;

    // Sets are scaled only down: a quiet set keeps its level relative to the other sets.
    float peak = 0.0f;
    for (float sample : result.ir)
        peak = std::max(peak, std::fabs(sample));
    if (peak > 1.0f)
        for (float& sample : result.ir)
            sample /= peak;

    // Writers that count azimuth from -180 meet the 0..360 range of the nearest-direction search.
    for (float& azimuthDeg : result.azimuth)
        if (azimuthDeg < 0.0f)
            azimuthDeg += 360.0f;

    result.irLength = static_cast<int>(n);
    result.measurementCount = static_cast<int>(m);
    result.sampleRate = rateHz;
    result.loaded = true;
    return SofaLoadResult::ok;
}
} // namespace

SofaLoadResult SofaReader::load(const char* path, HrirSet& set)
{
    // netCDF-C keeps global state and is not thread-safe: one load at a time.
    static std::mutex netCdfMutex;
    const std::lock_guard<std::mutex> lock(netCdfMutex);

    set.clear();
    HrirSet result;
    const SofaLoadResult status = readFile(path, result);
    if (status == SofaLoadResult::ok)
        set = std::move(result);
    return status;
}
} // namespace vorlan
