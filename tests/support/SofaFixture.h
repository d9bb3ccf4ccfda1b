#pragma once

#include <juce_core/juce_core.h>

#include <netcdf.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace vorlan::test
{
/** Writes a SOFA file of measurements at the given (azimuth, elevation, radius) positions
    whose responses come from tap(index in [M][2][N]). */
inline juce::File writeSofa(const juce::File& file, const std::vector<std::array<float, 3>>& positions, int irLength,
                            double sampleRate, const std::function<float(std::size_t)>& tap)
{
    int id = 0, m = 0, r = 0, n = 0, c = 0, i = 0, ir = 0, pos = 0, rate = 0;
    nc_create(file.getFullPathName().toRawUTF8(), NC_NETCDF4 | NC_CLOBBER, &id);
    nc_def_dim(id, "M", positions.size(), &m);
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
    nc_enddef(id);
    std::vector<float> data(positions.size() * 2 * static_cast<std::size_t>(irLength));
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = tap(k);
    std::vector<float> flatPositions;
    for (const auto& p : positions)
        flatPositions.insert(flatPositions.end(), p.begin(), p.end());
    nc_put_var_float(id, ir, data.data());
    nc_put_var_float(id, pos, flatPositions.data());
    nc_put_var_double(id, rate, &sampleRate);
    nc_close(id);
    return file;
}

/** Writes a SOFA file of four measurements at azimuths 0, 90, 180, 270 (elevation 0, 1 m)
    whose responses come from tap(index in [M][2][N]). */
inline juce::File writeFourMeasurementSofa(const juce::File& file, int irLength, double sampleRate,
                                           const std::function<float(std::size_t)>& tap)
{
    return writeSofa(file, { { 0, 0, 1 }, { 90, 0, 1 }, { 180, 0, 1 }, { 270, 0, 1 } }, irLength, sampleRate, tap);
}

} // namespace vorlan::test
