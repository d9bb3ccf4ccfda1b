#pragma once

#include "SpectrumTable.h"

namespace vorlan
{
/** acc = 0 over all bins. Wait-free. */
void spectrumClear(SpectrumView acc) noexcept;

/** accLeft += input * filterLeft and accRight += input * filterRight, bin by bin
    (complex products). One pass serves both ears so that the input spectrum is read once:
    at long filters the convolution is bound by memory traffic, not arithmetic. Wait-free. */
void spectrumMultiplyAddBothEars(SpectrumView accLeft, SpectrumView accRight, ConstSpectrumView input,
                                 ConstSpectrumView filterLeft, ConstSpectrumView filterRight) noexcept;

/** acc += input * filter, bin by bin (complex products). Wait-free. */
void spectrumMultiplyAdd(SpectrumView acc, ConstSpectrumView input, ConstSpectrumView filter) noexcept;
} // namespace vorlan
