/*
 * Creates one HostParameter per table entry and hands each to the processor, keeping raw pointers
 * for wait-free access by index. Controller changes are stored at once and marked in a bitmask,
 * which flushHostNotifications later drains on the message thread. fieldTransform converts the
 * angle values to turns for the renderer.
 */
#include "ParameterModel.h"

namespace vorlan
{
ParameterModel::ParameterModel(juce::AudioProcessor& processor)
{
    for (int i = 0; i < numParameters; ++i)
    {
        auto parameter = std::make_unique<HostParameter>(i, changed);
        parameters[static_cast<std::size_t>(i)] = parameter.get();
        // The raw pointer is stored before ownership passes to the processor, so it stays usable
        // only as long as that processor holds the parameter.
        processor.addParameter(parameter.release());
    }
}

float ParameterModel::get(int index) const noexcept
{
    return isParameterIndex(index) ? parameters[static_cast<std::size_t>(index)]->getValue() : 0.0f;
}

void ParameterModel::set(int index, float value) noexcept
{
    if (isParameterIndex(index))
        parameters[static_cast<std::size_t>(index)]->setValue(value);
}

void ParameterModel::setNotifyingHost(int index, float value)
{
    if (isParameterIndex(index))
        parameters[static_cast<std::size_t>(index)]->setValueNotifyingHost(value);
}

void ParameterModel::beginGesture(int index)
{
    if (isParameterIndex(index))
        parameters[static_cast<std::size_t>(index)]->beginChangeGesture();
}

void ParameterModel::endGesture(int index)
{
    if (isParameterIndex(index))
        parameters[static_cast<std::size_t>(index)]->endChangeGesture();
}

void ParameterModel::setFromController(int index, float value) noexcept
{
    if (!isParameterIndex(index))
        return;
    set(index, value);
    // Repeated changes to one parameter before a flush merge into a single bit, so the host hears
    // of it once.
    pendingHostNotifications.fetch_or(1u << index, std::memory_order_acq_rel);
}

void ParameterModel::notifyHostOfAllLater() noexcept
{
    // With five parameters, (1 << 5) - 1 = 31 sets all five bits.
    pendingHostNotifications.fetch_or((1u << numParameters) - 1, std::memory_order_acq_rel);
}

void ParameterModel::flushHostNotifications()
{
    // Exchange reads and clears in one step, so a change that arrives during the loop stays
    // pending for the next flush.
    const auto pending = pendingHostNotifications.exchange(0, std::memory_order_acq_rel);
    for (int i = 0; i < numParameters; ++i)
        if ((pending & (1u << i)) != 0)
            parameters[static_cast<std::size_t>(i)]->sendValueChangedMessageToListeners(get(i));
}

FieldTransform ParameterModel::fieldTransform() const noexcept
{
    // The renderer turns the sound field, which is the opposite way round from the head.
    return { static_cast<float>(-toTurns(yawIndex, get(yawIndex))),
             static_cast<float>(toTurns(pitchIndex, get(pitchIndex))),
             static_cast<float>(toTurns(rollIndex, get(rollIndex))),
             get(widthIndex) };
}
} // namespace vorlan
