/*
 * Allocates one zeroed, 64-byte-aligned block of split-form spectra and hands out views into it.
 * Each spectrum takes 2 * paddedBins floats, real parts first and imaginary parts right after, so
 * clear and copyFrom treat a whole spectrum as one contiguous run.
 */
#include "SpectrumTable.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vorlan
{
namespace
{
constexpr std::size_t cacheLineBytes = 64;
// With numBins 513, paddedBins is 520 and a spectrum takes 2 * 520 * 4 = 4160 bytes, 65 cache
// lines, so every spectrum after the aligned first one starts on a line too.
static_assert((2 * paddedBins * sizeof(float)) % cacheLineBytes == 0,
              "each spectrum must start on a cache line");
} // namespace

void SpectrumTable::AlignedFree::operator()(float* p) const noexcept
{
    // Memory from aligned_alloc is released with std::free, hence this deleter instead of delete.
    std::free(p);
}

SpectrumTable::SpectrumTable(int numSpectra) : size(numSpectra)
{
    // aligned_alloc needs the size to be a whole multiple of the alignment, which the
    // static_assert above ensures for any count.
    const auto bytes = static_cast<std::size_t>(numSpectra) * floatsPerSpectrum * sizeof(float);
    storage.reset(static_cast<float*>(std::aligned_alloc(cacheLineBytes, bytes)));
    if (storage == nullptr)
        throw std::bad_alloc();
    std::memset(storage.get(), 0, bytes);
}

SpectrumView SpectrumTable::operator[](int index) noexcept
{
    // Checked only in debug builds; release builds index unchecked.
    assert(index >= 0 && index < size);
    float* base = storage.get() + static_cast<std::size_t>(index) * floatsPerSpectrum;
    return { base, base + paddedBins };
}

ConstSpectrumView SpectrumTable::operator[](int index) const noexcept
{
    assert(index >= 0 && index < size);
    const float* base = storage.get() + static_cast<std::size_t>(index) * floatsPerSpectrum;
    return { base, base + paddedBins };
}

void SpectrumTable::clear(int index) noexcept
{
    auto s = (*this)[index];
    // One memset from re also clears im, which follows it directly.
    std::memset(s.re, 0, floatsPerSpectrum * sizeof(float));
}
void SpectrumTable::copyFrom(const SpectrumTable& source, int from, int to) noexcept
{
    // Both tables may differ in size; each index is checked against its own table.
    std::memcpy((*this)[to].re, source[from].re, floatsPerSpectrum * sizeof(float));
}
} // namespace vorlan
