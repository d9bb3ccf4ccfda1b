#pragma once

#include <juce_core/juce_core.h>

#include <netcdf.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vorlan::test
{
/** SourcePosition's attributes in a written file; an empty text leaves the attribute out. */
struct PositionFrame
{
    std::string type;  // "cartesian" writes x, y, z in metres; anything else azimuth, elevation, radius
    std::string units;
};

/** Writes a SOFA file of four measurements at azimuths 0, 90, 180, 270 (elevation 0, 1 m)
    whose responses come from tap(index in [M][2][N]), with the positions in the frame given. */
inline juce::File writeFourMeasurementSofa(const juce::File& file, int irLength, double sampleRate,
                                           const std::function<float(std::size_t)>& tap, const PositionFrame& frame = {})
{
    int id = 0, m = 0, r = 0, n = 0, c = 0, i = 0, ir = 0, pos = 0, rate = 0;
    nc_create(file.getFullPathName().toRawUTF8(), NC_NETCDF4 | NC_CLOBBER, &id);
    nc_def_dim(id, "M", 4, &m);
    nc_def_dim(id, "R", 2, &r);
    nc_def_dim(id, "N", static_cast<size_t>(irLength), &n);
    nc_def_dim(id, "C", 3, &c);
    nc_def_dim(id, "I", 1, &i);
    const std::string conventions = "SOFA", sofaConventions = "SimpleFreeFieldHRIR";
    nc_put_att_text(id, NC_GLOBAL, "Conventions", conventions.size(), conventions.c_str());
    nc_put_att_text(id, NC_GLOBAL, "SOFAConventions", sofaConventions.size(), sofaConventions.c_str());
    const int irDims[] = { m, r, n }, posDims[] = { m, c };
    nc_def_var(id, "Data.IR", NC_FLOAT, 3, irDims, &ir);
    nc_def_var(id, "SourcePosition", NC_FLOAT, 2, posDims, &pos);
    nc_def_var(id, "Data.SamplingRate", NC_DOUBLE, 1, &i, &rate);
    for (const auto& [name, text] : { std::pair { "Type", frame.type }, std::pair { "Units", frame.units } })
        if (!text.empty())
            nc_put_att_text(id, pos, name, text.size(), text.c_str());
    nc_enddef(id);
    std::vector<float> data(static_cast<std::size_t>(4 * 2 * irLength));
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = tap(k);
    const float spherical[] = { 0, 0, 1, 90, 0, 1, 180, 0, 1, 270, 0, 1 };
    const float cartesian[] = { 1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0 };
    const float* positions = frame.type == "cartesian" ? cartesian : spherical;
    nc_put_var_float(id, ir, data.data());
    nc_put_var_float(id, pos, positions);
    nc_put_var_double(id, rate, &sampleRate);
    nc_close(id);
    return file;
}
} // namespace vorlan::test
