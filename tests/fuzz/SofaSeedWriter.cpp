// Writes small SOFA-like files, valid and broken, as seeds for fuzz-sofa. The fuzzer learns
// far more from a few kilobytes of each file layout than from mutating megabyte-sized
// measurements, and the broken ones reach each of the reader's refusals.
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// One netCDF variable: its dimensions are named and looked up among the seed's dimensions when it
// is defined.
struct Variable
{
    std::string name;
    std::vector<std::string> dims;
    nc_type type = NC_DOUBLE;
    std::vector<double> values;  // empty: declared, never written (reads as fill values)
    std::vector<std::pair<std::string, std::string>> attributes {};  // text attributes of the variable
};

// `dims` may use `NC_UNLIMITED` as a length; `write` then writes an extent of 4 along it.
struct Seed
{
    std::string name;
    int format = NC_NETCDF4;  // or 0 for classic, NC_64BIT_OFFSET
    std::vector<std::pair<std::string, std::size_t>> dims;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Variable> variables;
};

// Prints netCDF's message for a failing status and returns whether the call succeeded.
bool ok(int status, const std::string& what)
{
    if (status != NC_NOERR)
        std::fprintf(stderr, "%s: %s\n", what.c_str(), nc_strerror(status));
    return status == NC_NOERR;
}

// Defines everything first (dimensions, global attributes, variables and their attributes), then
// leaves define mode and writes the values. Each `good && ok(...)` skips later calls after the
// first failure, but `nc_close` always runs. `NC_CLOBBER` overwrites an earlier seed of the same
// name.
bool write(const std::string& directory, const Seed& seed)
{
    const std::string path = directory + "/" + seed.name + ".sofa";
    int file = 0;
    if (!ok(nc_create(path.c_str(), seed.format | NC_CLOBBER, &file), seed.name))
        return false;
    bool good = true;
    for (const auto& [name, length] : seed.dims)
    {
        int id = 0;
        good = good && ok(nc_def_dim(file, name.c_str(), length, &id), seed.name + " " + name);
    }
    for (const auto& [name, text] : seed.attributes)
        good = good && ok(nc_put_att_text(file, NC_GLOBAL, name.c_str(), text.size(), text.data()), seed.name + " " + name);
    std::vector<int> ids;
    for (const auto& v : seed.variables)
    {
        std::vector<int> dimIds;
        for (const auto& d : v.dims)
        {
            dimIds.push_back(0);
            good = good && ok(nc_inq_dimid(file, d.c_str(), &dimIds.back()), seed.name + " " + d);
        }
        // `ids` gets one entry per variable, even when definition fails, so `ids[i]` stays aligned
        // with `seed.variables[i]`.
        ids.push_back(-1);
        good = good && ok(nc_def_var(file, v.name.c_str(), v.type, static_cast<int>(dimIds.size()), dimIds.data(), &ids.back()), seed.name + " " + v.name);
        for (const auto& [name, text] : v.attributes)
            good = good && ok(nc_put_att_text(file, ids.back(), name.c_str(), text.size(), text.data()), seed.name + " " + v.name + " " + name);
    }
    good = good && ok(nc_enddef(file), seed.name + " enddef");
    for (std::size_t i = 0; i < seed.variables.size() && good; ++i)
        if (!seed.variables[i].values.empty())
        {
            // Unlimited dimensions need an explicit extent; writing by count covers both cases.
            const auto& v = seed.variables[i];
            // The write starts at the origin, and `count` takes each dimension's length in the
            // variable's own order. For unlimited-m that count is 4, which matches its 4
            // measurements.
            std::vector<std::size_t> start(v.dims.size(), 0), count;
            for (const auto& d : v.dims)
                for (const auto& [name, length] : seed.dims)
                    if (name == d)
                        count.push_back(length != NC_UNLIMITED ? length : 4);
            // Float values go in as float: netCDF refuses to convert an infinite double.
            const std::vector<float> asFloat(v.values.begin(), v.values.end());
            good = ok(v.type == NC_FLOAT ? nc_put_vara_float(file, ids[i], start.data(), count.data(), asFloat.data())
                                         : nc_put_vara_double(file, ids[i], start.data(), count.data(), v.values.data()),
                      seed.name + " " + v.name);
        }
    return ok(nc_close(file), seed.name + " close") && good;
}

// M measurements of N samples; every value distinct so a misplaced read shows.
Seed valid(const std::string& name, std::size_t m, std::size_t n, int format = NC_NETCDF4)
{
    Seed s;
    s.name = name;
    s.format = format;
    s.dims = { { "I", 1 }, { "C", 3 }, { "R", 2 }, { "M", m }, { "N", n } };
    s.attributes = { { "Conventions", "SOFA" }, { "SOFAConventions", "SimpleFreeFieldHRIR" } };
    Variable rate { "Data.SamplingRate", { "I" }, NC_DOUBLE, { 48000.0 } };
    Variable ir { "Data.IR", { "M", "R", "N" }, NC_DOUBLE, {} };
    Variable positions { "SourcePosition", { "M", "C" }, NC_DOUBLE, {} };
    // `Data.IR` is stored in M, R, N order: 2n values per measurement, all within ±0.5. With m = 4
    // the azimuths are -180, -90, 0 and 90, all at elevation 10 and radius 1.2.
    for (std::size_t i = 0; i < m; ++i)
    {
        for (std::size_t k = 0; k < 2 * n; ++k)
            ir.values.push_back(0.5 * std::sin(1.0 + 7.0 * static_cast<double>(i) + 0.01 * static_cast<double>(k)));
        positions.values.insert(positions.values.end(), { 90.0 * static_cast<double>(i) - 180.0, 10.0, 1.2 });
    }
    Variable delay { "Data.Delay", { "I", "R" }, NC_DOUBLE, { 3.0, 5.0 } };
    s.variables = { rate, ir, positions, delay };
    return s;
}

// Returns a pointer into `s.variables`, or null if the name is absent. The callers below
// dereference it unchecked, so each name must exist, and the pointer lasts only until
// `s.variables` changes.
Variable* find(Seed& s, const std::string& name)
{
    for (auto& v : s.variables)
        if (v.name == name)
            return &v;
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    std::vector<Seed> seeds;

    seeds.push_back(valid("valid-netcdf4", 4, 8));
    seeds.push_back(valid("valid-classic", 4, 8, 0));
    seeds.push_back(valid("valid-64bit-offset", 2, 16, NC_64BIT_OFFSET));
    {
        auto s = valid("delay-per-measurement", 4, 8);
        *find(s, "Data.Delay") = { "Data.Delay", { "M", "R" }, NC_INT, { 0, 1, 2, 3, 4, 5, 6, 7 } };
        seeds.push_back(s);
    }
    {
        auto s = valid("delay-negative", 4, 8, 0);
        find(s, "Data.Delay")->values = { -1.0, 2.0 };
        seeds.push_back(s);
    }
    {
        // Stored as float, so netCDF has no conversion whose range check would refuse them.
        auto s = valid("samples-not-finite", 2, 4);
        find(s, "Data.IR")->type = NC_FLOAT;
        // With n = 4, values 1 and 5 are sample 1 of measurement 0 for the left and the right ear.
        find(s, "Data.IR")->values[1] = INFINITY;
        find(s, "Data.IR")->values[5] = NAN;
        seeds.push_back(s);
    }
    {
        auto s = valid("unlimited-m", 4, 8);
        // `dims[3]` is M.
        s.dims[3].second = NC_UNLIMITED;
        seeds.push_back(s);
    }
    {
        auto s = valid("rate-scalar-float", 2, 4, 0);
        *find(s, "Data.SamplingRate") = { "Data.SamplingRate", {}, NC_FLOAT, { 44100.0 } };
        seeds.push_back(s);
    }
    {
        auto s = valid("rate-huge", 2, 4, 0);
        find(s, "Data.SamplingRate")->values = { 1e300 };
        seeds.push_back(s);
    }
    {
        auto s = valid("ir-never-written", 3, 5);
        find(s, "Data.IR")->values.clear();
        seeds.push_back(s);
    }
    {
        auto s = valid("wrong-convention", 2, 4, 0);
        // `attributes[1]` is `SOFAConventions`.
        s.attributes[1].second = "GeneralFIR";
        seeds.push_back(s);
    }
    {
        auto s = valid("ir-wrong-shape", 2, 4, 0);
        // The value count is unchanged (2·4·2), so the write succeeds and only the layout is
        // wrong.
        find(s, "Data.IR")->dims = { "M", "N", "R" };
        seeds.push_back(s);
    }
    {
        // The same directions as valid-netcdf4, as x, y, z in millimetres.
        auto s = valid("positions-cartesian", 4, 8);
        auto* positions = find(s, "SourcePosition");
        positions->values = { -1181.8, 0.0, 208.4, 0.0, -1181.8, 208.4, 1181.8, 0.0, 208.4, 0.0, 1181.8, 208.4 };
        positions->attributes = { { "Type", "cartesian" }, { "Units", "millimetre" } };
        seeds.push_back(s);
    }
    {
        auto s = valid("positions-in-radians", 4, 8, 0);
        auto* positions = find(s, "SourcePosition");
        constexpr double radiansPerDegree = 3.14159265358979323846 / 180.0;
        // Only azimuth and elevation are converted; the radius at `i + 2` stays in metres.
        for (std::size_t i = 0; i < positions->values.size(); i += 3)
        {
            positions->values[i] *= radiansPerDegree;
            positions->values[i + 1] *= radiansPerDegree;
        }
        positions->attributes = { { "Type", "spherical" }, { "Units", "radian, radian, metre" } };
        seeds.push_back(s);
    }
    {
        auto s = valid("positions-unknown-type", 2, 4, 0);
        find(s, "SourcePosition")->attributes = { { "Type", "polar" } };
        seeds.push_back(s);
    }
    {
        auto s = valid("no-n", 2, 4, 0);
        s.dims.pop_back();
        // Only the sampling rate, on dimension I, is kept. The file therefore has neither an N
        // dimension nor `Data.IR`.
        s.variables = { s.variables[0] };
        seeds.push_back(s);
    }

    bool good = true;
    for (const auto& s : seeds)
        good = write(directory, s) && good;
    return good ? 0 : 1;
}
