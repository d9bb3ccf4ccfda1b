#pragma once

#include <array>
#include <vector>

namespace vorlan
{
/** The diffuse field in the engine's channel convention, and the spectral smoothing the
    equalisation works with. */
class DiffuseField
{
public:
    /** Mean power of each channel W, X, Y, Z over a unit diffuse field: W carries a plane wave
        at 1/sqrt(2) (FuMa), and x^2, y^2, z^2 each average 1/3 over the sphere; the channels
        are uncorrelated. */
    static constexpr std::array<double, 4> channelPower { 0.5, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0 };

    /** Power averaged over a third octave around every bin of a linear frequency grid (the
        band is relative, so the bin spacing does not matter); bins whose band holds no other
        bin, and bin 0, keep their own value. */
    static std::vector<double> thirdOctaveSmoothed(const std::vector<double>& power);
};
} // namespace vorlan
