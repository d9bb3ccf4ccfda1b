/*
 * Decodes the packed measured set behind a built-in preset into a shared immutable HrirSet.
 */
#include "BuiltinMeasuredSets.h"

#include "BuiltinHrtfBank.h"
#include "MeasuredSetCodec.h"

namespace vorlan
{
namespace
{
constexpr int kemarSource = 0;
constexpr int ku100Source = 1;
} // namespace

std::shared_ptr<const HrirSet> builtinMeasuredSet(int preset)
{
    if (preset < 0 || preset >= numBuiltinPresets)
        return nullptr;
    // Presets 1 and 2 both decode the KU 100 source.
    const auto packed = packedMeasuredSet(preset == 0 ? kemarSource : ku100Source);
    auto set = MeasuredSetCodec::decode(packed.bytes, packed.size);
    // A failed decode returns null, like an unknown preset.
    return set ? std::make_shared<const HrirSet>(std::move(*set)) : nullptr;
}
} // namespace vorlan
