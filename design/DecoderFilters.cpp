/*
 * Passes the contiguous tap array and per-filter length to FilterSpectra.
 */
#include "DecoderFilters.h"

namespace vorlan
{
std::unique_ptr<FilterSpectra> DecoderFilters::toSpectra() const
{
    return FilterSpectra::ofFilters(taps.data(), length);
}
} // namespace vorlan
