#pragma once

#include "RenderConstants.h"

#include <cstddef>
#include <memory>

namespace vorlan
{
/** One spectrum of numBins complex values in split form: real parts, then imaginary parts,
    each padded to a multiple of eight floats so that the multiply-accumulate runs on whole
    SIMD vectors. */
struct SpectrumView
{
    float* re;
    float* im;
};

struct ConstSpectrumView
{
    const float* re;
    const float* im;
};

constexpr int paddedBins = (numBins + 7) / 8 * 8;

/** A fixed number of spectra in one 64-byte-aligned allocation, zeroed at construction.
    Which spectrum sits where is the owner's choice; the table only hands out views. */
class SpectrumTable
{
public:
    explicit SpectrumTable(int numSpectra);

    SpectrumView operator[](int index) noexcept;
    ConstSpectrumView operator[](int index) const noexcept;

    /** Sets every bin of one spectrum to zero. Wait-free. */
    void clear(int index) noexcept;

    /** Copies spectrum `from` of another table into spectrum `to` of this one. Wait-free. */
    void copyFrom(const SpectrumTable& source, int from, int to) noexcept;

    SpectrumTable(const SpectrumTable&) = delete;
    SpectrumTable& operator=(const SpectrumTable&) = delete;

private:
    struct AlignedFree
    {
        void operator()(float* p) const noexcept;
    };

    static constexpr std::size_t floatsPerSpectrum = 2 * paddedBins;

    int size;
    std::unique_ptr<float, AlignedFree> storage;
};
} // namespace vorlan
