#pragma once

namespace vorlan
{
/** The parametric renderer's state for one rate and one measured set. */
class ParametricCore
{
};
} // namespace vorlan
