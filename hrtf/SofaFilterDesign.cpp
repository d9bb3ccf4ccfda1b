/*
 * Chooses how a playable set becomes filters and records the choice. A four-measurement set is
 * decoded directly as channel filters, and a loudspeakers choice is decoded the same way.
 * Otherwise DecoderDesign aims at the built-in diffuse-field level, and the loudspeaker decoding
 * is the fallback whenever its status is not designed.
 */
#include "SofaFilterDesign.h"

#include "BuiltinHrtfBank.h"
#include "engine/HrirSetDecoder.h"

namespace vorlan
{
namespace
{
constexpr int channelFilterMeasurements = 4;
} // namespace

SofaFilters SofaFilterDesign::prepare(const HrirSet& playable, int measuredRateHz, SofaDecoder decoder)
{
    SofaFilters out;
    if (playable.measurementCount == channelFilterMeasurements)
    {
        out.filters = HrirSetDecoder::decode(playable);
        out.decoding = SofaDecoding::channelFilters;
        return out;
    }
    if (decoder == SofaDecoder::loudspeakers)
    {
        out.filters = HrirSetDecoder::decode(playable);
        out.decoding = SofaDecoding::loudspeakers;
        return out;
    }
    const DesignTarget target { builtinDiffuseFieldPower, measuredRateHz };
    DesignResult designed = DecoderDesign::design(playable, target);
    out.designStatus = designed.status;
    if (designed.status != DesignStatus::designed)
    {
        out.filters = HrirSetDecoder::decode(playable);
        out.decoding = SofaDecoding::designFellBack;
        return out;
    }
    out.filters = designed.filters.toSpectra();
    out.decoding = SofaDecoding::designed;
    return out;
}
} // namespace vorlan
