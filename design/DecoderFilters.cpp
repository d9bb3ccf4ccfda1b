#include "DecoderFilters.h"

namespace vorlan
{
std::unique_ptr<FilterSpectra> DecoderFilters::toSpectra() const
{
    auto spectra = std::make_unique<FilterSpectra>(length / partitionSize);
    RealFft fft;
    for (int e = 0; e < numEars; ++e)
        for (int c = 0; c < numAmbiChannels; ++c)
            spectra->transform(fft, filter(e, c), e, c);
    return spectra;
}
} // namespace vorlan
